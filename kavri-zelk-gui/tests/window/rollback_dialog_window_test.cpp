// The rollback dialog in the real window: a card renamed twice in place is dropped again, the dialog
// lists its two rename points, and rolling back to the newest undoes only the second rename.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>
#include <string>

#include <nlohmann/json.hpp>
#include <webui/gtk/testing.hpp>
#include <webui/gtk/window.hpp>
#include <webui/runtime.hpp>
#include <zelk/ui_assets.hpp>

#include "app.hpp"
#include "state.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using zelk::gui::AppState;
using zelk::gui::JobState;

std::set<std::string> mxf_names(const fs::path& folder) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) {
    if (e.path().extension() == ".mxf") out.insert(e.path().filename().string());
  }
  return out;
}

// Renames every MXF file of the folder in place, adding `suffix` before the extension: one run.
void rename_all(const fs::path& folder, const std::string& suffix, const std::string& stamp) {
  std::vector<zelk::pipeline::PlanItem> plan;
  for (const std::string& name : mxf_names(folder)) {
    zelk::pipeline::PlanItem item;
    item.file.path = folder / name;
    item.file.file_name = name;
    item.target = folder / (fs::path(name).stem().string() + suffix + ".mxf");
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

class RollbackDialogWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(webui::gtk::init_test_display()) << "no X display (run under xvfb-run)";
    std::random_device rd;
    root_ = fs::temp_directory_path() / ("zelk-rollback-window-" + std::to_string(rd()));
    media_ = root_ / "Card B002";
    fs::create_directories(media_);
    const fs::path fixtures = fs::path(ZELK_FIXTURES_DIR) / "ffmpeg";
    for (const char* name : {"NEWS_D_0416_V01.00AB12CD34.mxf", "NEWS_D_0416_A01.00AB12CD35.mxf"}) {
      fs::copy_file(fixtures / name, media_ / name);
    }
    ::setenv("ZELK_MEMORY_DB", (root_ / "zelk.db").c_str(), 1);
    fs::create_directories(ZELK_ARTIFACTS_DIR);
  }

  void TearDown() override {
    window_.reset();
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  void open() {
    webui::gtk::WindowOptions options{"Kavri | Zelk", 1440, 900, 1100, 700,
                                      webui::gtk::Icon::decode(zelk::assets::icon_png()), false};
    state_ = webui::Signal<AppState>(zelk::gui::initial_state());
    auto config = zelk::gui::default_app_config();
    config.state = state_;
    window_ = std::make_unique<webui::gtk::Window>(std::move(options),
                                                   [config] { return webui::component(zelk::gui::App, config); });
    gtk_window_move(GTK_WINDOW(window_->gtk_window()), 0, 0);
    window_->show();
    ASSERT_TRUE(window_->settle());
  }

  bool wait_for(const std::function<bool(const AppState&)>& pred, std::chrono::milliseconds timeout = 120s) {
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

  void click_nth(const std::string& selector, int n) {
    eval("(function(){ document.querySelectorAll(" + json(selector).dump() + ")[" + std::to_string(n) +
         "].click(); return true; })()");
    ASSERT_TRUE(window_->settle());
  }

  void screenshot(const std::string& name) {
    window_->wait_until([] { return false; }, 300ms);  // let the page paint
    EXPECT_TRUE(window_->snapshot_png(std::string(ZELK_ARTIFACTS_DIR) + "/rollback-dialog-" + name + ".png"));
  }

  fs::path root_, media_;
  webui::Signal<AppState> state_;
  std::unique_ptr<webui::gtk::Window> window_;
};

TEST_F(RollbackDialogWindow, DroppedCardWithHistoryRollsBackToTheChosenPoint) {
  rename_all(media_, "_one", "2026-01-01T10:00:00Z");
  rename_all(media_, "_two", "2026-01-02T10:00:00Z");
  const std::set<std::string> after_first = {"NEWS_D_0416_A01.00AB12CD35_one.mxf",
                                             "NEWS_D_0416_V01.00AB12CD34_one.mxf"};
  open();

  gchar* uri = g_filename_to_uri(media_.c_str(), nullptr, nullptr);
  window_->deliver_uri_list({uri});
  g_free(uri);
  eval("(function(){ var z = document.querySelector('.dropzone');"
       "z.dispatchEvent(new DragEvent('dragenter', {bubbles: true}));"
       "z.dispatchEvent(new DragEvent('drop', {bubbles: true, cancelable: true})); return true; })()");
  ASSERT_TRUE(wait_for([](const AppState& s) { return s.rollback_dialog.has_value(); }, 30s));
  ASSERT_EQ(state_.peek().jobs.size(), 1u);
  EXPECT_TRUE(state_.peek().jobs[0].state.is<JobState::RollbackFound>());

  auto dom = window_->dump_dom();
  ASSERT_TRUE(dom.has_value());
  EXPECT_TRUE(*dom == webui::to_dom_json(window_->runtime().tree()));
  EXPECT_EQ(texts(".modal-title"), json::array({"Zelk rename history found"}));
  EXPECT_EQ(texts(".rollback-folder-dir"), json::array({media_.string()}));
  EXPECT_EQ(texts(".rollback-point-label"),
            json::array({"Before 2026-01-02T10:00:00Z", "Before 2026-01-01T10:00:00Z — original names",
                         "Don't roll back"}));
  EXPECT_EQ(texts(".slash-option.selected .rollback-point-label"),
            json::array({"Before 2026-01-01T10:00:00Z — original names"}));
  screenshot("1-offered");

  click_nth(".rollback-folder .slash-option", 0);
  EXPECT_EQ(texts(".slash-option.selected .rollback-point-label"), json::array({"Before 2026-01-02T10:00:00Z"}));
  click_nth(".modal-actions .btn.primary", 0);
  ASSERT_TRUE(wait_for([](const AppState& s) {
    return s.jobs[0].state.is<JobState::Ready>() && s.jobs[0].rollback_message.has_value();
  }));
  EXPECT_EQ(eval("document.querySelectorAll('.modal-overlay').length"), json(0));
  EXPECT_EQ(state_.peek().jobs[0].rollback_message, "Rollback complete: 2 restored, 0 failed");
  EXPECT_EQ(mxf_names(media_), after_first);
  std::set<std::string> analysed;
  for (const auto& f : state_.peek().jobs[0].analysis->files) analysed.insert(f.path.filename().string());
  EXPECT_EQ(analysed, after_first);
  screenshot("2-rolled-back");
}

}  // namespace
