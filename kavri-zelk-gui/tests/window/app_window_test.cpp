// The application window under X: what the user sees at start, saved as a screenshot.
#include <gtest/gtest.h>

#include <filesystem>

#include <webui/gtk/testing.hpp>
#include <webui/gtk/window.hpp>
#include <webui/runtime.hpp>
#include <zelk/ui_assets.hpp>

#include "app.hpp"

namespace {

using namespace std::chrono_literals;

TEST(AppWindow, OpensStyledAndMatchesTheRender) {
  ASSERT_TRUE(webui::gtk::init_test_display()) << "no X display (run under xvfb-run)";
  webui::gtk::WindowOptions options{"Kavri | Zelk", 1440, 900, 1100, 700,
                                    webui::gtk::Icon::decode(zelk::assets::icon_png()), false};
  ASSERT_TRUE(options.icon.has_value());
  webui::Signal<zelk::gui::AppState> state;
  auto config = zelk::gui::default_app_config();
  config.state = state;
  webui::gtk::Window window(std::move(options), [config] { return webui::component(zelk::gui::App, config); });
  gtk_window_move(GTK_WINDOW(window.gtk_window()), 0, 0);
  window.show();
  ASSERT_TRUE(window.settle());

  auto dom = window.dump_dom();
  ASSERT_TRUE(dom.has_value());
  EXPECT_TRUE(*dom == webui::to_dom_json(window.runtime().tree()))
      << nlohmann::json::diff(*dom, webui::to_dom_json(window.runtime().tree())).dump().substr(0, 2000);

  // The embedded fonts are in use without any network.
  ASSERT_TRUE(window.wait_until(
      [&] { return window.eval_for_test("document.fonts.status").value_or("") == "\"loaded\""; }, 10s));
  EXPECT_EQ(window.eval_for_test("document.fonts.check('14px Outfit') && document.fonts.check('18px \"Material Icons\"')")
                .value_or(""),
            "true");
  EXPECT_EQ(window.eval_for_test("getComputedStyle(document.querySelector('.header-btn')).opacity").value_or(""),
            "\"0.4\"");
  EXPECT_EQ(window.eval_for_test("getComputedStyle(document.body).backgroundColor").value_or(""),
            "\"rgb(26, 26, 26)\"");
  EXPECT_EQ(window.eval_for_test("document.querySelectorAll('.columns > .column').length").value_or(""), "3");
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(window.gtk_window())), "Kavri | Zelk");
  EXPECT_NE(gtk_window_get_icon(GTK_WINDOW(window.gtk_window())), nullptr);

  // A dialog mounts over the page.
  state.update([](zelk::gui::AppState& s) { s.project_dialog.emplace(); });
  ASSERT_TRUE(window.settle());
  EXPECT_EQ(window.eval_for_test("document.querySelectorAll('.modal-overlay').length").value_or(""), "1");
  state.update([](zelk::gui::AppState& s) { s.project_dialog.reset(); });
  ASSERT_TRUE(window.settle());

  window.wait_until([] { return false; }, 300ms);  // let the fonts paint
  std::filesystem::create_directories(ZELK_ARTIFACTS_DIR);
  const std::string shot = std::string(ZELK_ARTIFACTS_DIR) + "/kavri-zelk-window.png";
  EXPECT_TRUE(window.snapshot_png(shot));
  EXPECT_TRUE(std::filesystem::exists(shot));
}

}  // namespace
