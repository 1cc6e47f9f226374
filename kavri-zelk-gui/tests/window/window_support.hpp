// The application in a real window for the window tests: opening it on a state signal the test
// keeps, waiting on that state, reading and clicking the page, and screenshots.
#pragma once

#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include <nlohmann/json.hpp>

#include "app.hpp"
#include "crafted_history.hpp"
#include "project_ops.hpp"
#include "quiet_updates.hpp"
#include "state.hpp"
#include "webui/gtk/testing.hpp"
#include "webui/gtk/window.hpp"
#include "webui/runtime.hpp"
#include "zelk/ui_assets.hpp"

namespace zelk::gui::test {

// The MXF file names directly in a folder.
inline std::set<std::string> mxf_names(const std::filesystem::path& folder) {
  std::set<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    if (e.path().extension() == ".mxf") out.insert(e.path().filename().string());
  }
  return out;
}

// Renames every MXF file of the folder in place, adding `suffix` before the extension: one run.
inline void rename_all(const std::filesystem::path& folder, const std::string& suffix, const std::string& stamp) {
  std::vector<zelk::pipeline::PlanItem> plan;
  for (const std::string& name : mxf_names(folder)) {
    zelk::pipeline::PlanItem item;
    item.file.path = folder / name;
    item.file.file_name = name;
    item.target = folder / (std::filesystem::path(name).stem().string() + suffix + ".mxf");
    plan.push_back(std::move(item));
  }
  auto report = zelk::pipeline::execute_plan(plan, "move", folder, [](const zelk::pipeline::FileProgress&) {});
  ASSERT_TRUE(report.ok()) << report.error().display();
  ASSERT_TRUE(report->failures.empty());
  auto history = zelk::rollback::load_history(folder);
  ASSERT_TRUE(history.ok());
  history->runs.back().created_utc = stamp;
  ASSERT_TRUE(zelk::rollback::save_history(folder, *history).ok());
}

// A card renamed once in place by the engine: the folder has a history with one run.
inline void card_with_one_run(const std::filesystem::path& folder) {
  copy_two_clips(folder);
  zelk::gui::test::rename_all(folder, "_run", "2026-01-01T10:00:00Z");
}

// A screen point as xdotool's mousemove takes it.
inline std::string at(std::pair<int, int> p) { return std::to_string(p.first) + " " + std::to_string(p.second); }

class AppWindowTest : public ::testing::Test {
 protected:
  using json = nlohmann::json;

  // The window over initial_state(), as the program opens it (or at another inner size).
  void open(int width = 1440, int height = 900) {
    webui::gtk::WindowOptions options{
        "Kavri | Zelk", width, height, 1100, 700, webui::gtk::Icon::decode(zelk::assets::icon_png()), false};
    state_ = webui::Signal<AppState>(initial_state());
    auto config = default_app_config();
    config.state = state_;
    config.update_manager = updates_;
    window_ =
        std::make_unique<webui::gtk::Window>(std::move(options), [config] { return webui::component(App, config); });
    gtk_window_move(GTK_WINDOW(window_->gtk_window()), 0, 0);
    window_->show();
    ASSERT_TRUE(window_->settle());
  }

  bool wait_for(const std::function<bool(const AppState&)>& pred,
                std::chrono::milliseconds timeout = std::chrono::seconds(120)) {
    return window_->wait_until([&] { return pred(state_.peek()); }, timeout) && window_->settle();
  }

  json eval(const std::string& script) {
    auto r = window_->eval_for_test(script);
    EXPECT_TRUE(r.has_value()) << script;
    return json::parse(r.value_or("null"));
  }

  json texts(const std::string& selector) {
    return eval("Array.from(document.querySelectorAll(" + json(selector).dump() + ")).map(e => e.textContent)");
  }

  // Clicks the n-th match in the page, as a user would; the handlers run on the next settle.
  void click(const std::string& selector, int n = 0) {
    eval("(function(){ document.querySelectorAll(" + json(selector).dump() + ")[" + std::to_string(n) +
         "].click(); return true; })()");
  }

  // The drop zone's road: GTK's drag data (a uri-list), then the page's drop event. Gives whether
  // the page prevented the drop's default action.
  bool drop_folder(const std::filesystem::path& folder) {
    gchar* uri = g_filename_to_uri(folder.c_str(), nullptr, nullptr);
    window_->deliver_uri_list({uri});
    g_free(uri);
    return eval(
               "(function(){ var z = document.querySelector('.dropzone');"
               "z.dispatchEvent(new DragEvent('dragenter', {bubbles: true}));"
               "var ev = new DragEvent('drop', {bubbles: true, cancelable: true}); z.dispatchEvent(ev);"
               "return ev.defaultPrevented; })()") == json(true);
  }

  // Runs xdotool with these arguments while the main loop keeps running.
  bool xdotool(const std::string& args) {
    std::atomic<bool> done{false};
    std::atomic<int> status{-1};
    std::thread t([&] {
      status = std::system(("xdotool " + args).c_str());
      done = true;
    });
    window_->wait_until([&] { return done.load(); }, std::chrono::seconds(60));
    t.join();
    return status == 0;
  }

  // Screen point of the n-th match: its centre, or `across` of its width from its left edge.
  std::pair<int, int> screen_point(const std::string& selector, int n = 0, double across = 0.5) {
    auto xy = eval("(function(){ var r = document.querySelectorAll(" + json(selector).dump() + ")[" +
                   std::to_string(n) + "].getBoundingClientRect(); return [r.left + r.width * " +
                   std::to_string(across) + ", r.top + r.height / 2]; })()");
    int ox = 0, oy = 0;
    gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(window_->web_view())), &ox, &oy);
    return {ox + static_cast<int>(xy[0].get<double>()), oy + static_cast<int>(xy[1].get<double>())};
  }

  // Saves the window as ZELK_ARTIFACTS_DIR/{name}.png.
  void screenshot(const std::string& name) {
    window_->wait_until([] { return false; }, std::chrono::milliseconds(300));  // let the page paint
    std::filesystem::create_directories(ZELK_ARTIFACTS_DIR);
    EXPECT_TRUE(window_->snapshot_png(std::string(ZELK_ARTIFACTS_DIR) + "/" + name + ".png"));
  }

  webui::Signal<AppState> state_;
  // Its checks start no thread: the window tests make no network request.
  webui::Signal<vantle::GuiUpdateManager> updates_ = quiet_update_manager();
  std::unique_ptr<webui::gtk::Window> window_;
};

}  // namespace zelk::gui::test
