// The About page and the update window in a real window, saved as screenshots.
#include <gtest/gtest.h>

#include <webkit2/webkit2.h>

#include <filesystem>

#include <webui/gtk/testing.hpp>
#include <webui/gtk/window.hpp>
#include <webui/runtime.hpp>
#include <zelk/ui_assets.hpp>

#include "app.hpp"
#include "quiet_updates.hpp"

namespace {

using namespace std::chrono_literals;

TEST(UpdateAboutWindow, AboutPageAndUpdateWindowDrawn) {
  ASSERT_TRUE(webui::gtk::init_test_display()) << "no X display (run under xvfb-run)";
  webui::gtk::WindowOptions options{
      "Kavri | Zelk", 1440, 900, 1100, 700, webui::gtk::Icon::decode(zelk::assets::icon_png()), false};
  webui::Signal<zelk::gui::AppState> state;
  auto manager = zelk::gui::test::quiet_update_manager();
  auto config = zelk::gui::default_app_config();
  config.state = state;
  config.update_manager = manager;
  webui::gtk::Window window(std::move(options), [config] { return webui::component(zelk::gui::App, config); });
  gtk_window_move(GTK_WINDOW(window.gtk_window()), 0, 0);
  window.show();
  ASSERT_TRUE(window.settle());
  ASSERT_TRUE(window.wait_until(
      [&] { return window.eval_for_test("document.fonts.status").value_or("") == "\"loaded\""; }, 10s));
  std::filesystem::create_directories(ZELK_ARTIFACTS_DIR);
  auto same_as_render = [&] {
    auto dom = window.dump_dom();
    ASSERT_TRUE(dom.has_value());
    EXPECT_TRUE(*dom == webui::to_dom_json(window.runtime().tree()))
        << nlohmann::json::diff(*dom, webui::to_dom_json(window.runtime().tree())).dump().substr(0, 2000);
  };

  // The header's About button, clicked in the page.
  ASSERT_TRUE(window.eval_for_test("document.querySelector('button.icon-btn').click(); true").has_value());
  ASSERT_TRUE(window.wait_until(
      [&] { return window.eval_for_test("!!document.querySelector('.about-overlay')").value_or("") == "true"; }, 5s));
  ASSERT_TRUE(window.settle());
  same_as_render();
  EXPECT_EQ(window.eval_for_test("getComputedStyle(document.querySelector('.about-overlay')).zIndex").value_or(""),
            "\"1001\"");
  EXPECT_EQ(window.eval_for_test("document.querySelector('.about-dialog').getBoundingClientRect().width").value_or(""),
            "560");
  EXPECT_EQ(window.eval_for_test("document.querySelector('.about-dialog img').naturalWidth > 0").value_or(""), "true");
  window.wait_until([] { return false; }, 300ms);
  EXPECT_TRUE(window.snapshot_png(std::string(ZELK_ARTIFACTS_DIR) + "/about-page.png"));

  // Its links leave for the default browser (as the page resolves them); the page stays.
  ASSERT_TRUE(window.eval_for_test("[...document.querySelectorAll('.about-dialog a')].forEach(a => a.click()); true"));
  ASSERT_TRUE(window.wait_until([&] { return window.opened_links().size() >= 3; }, 5s));
  EXPECT_EQ(window.opened_links(),
            (std::vector<std::string>{"https://kavrion.example/", "https://kavrion.example/privacy",
                                      "https://kavrion.example/eula"}));
  EXPECT_STREQ(webkit_web_view_get_uri(window.web_view()), "about:blank");

  // Closed from its OK button; then the update window with an available release.
  ASSERT_TRUE(window.eval_for_test(
      "[...document.querySelectorAll('.about-dialog button')].find(b => b.textContent === 'OK').click(); true"));
  ASSERT_TRUE(window.wait_until(
      [&] { return window.eval_for_test("!!document.querySelector('.about-overlay')").value_or("") == "false"; }, 5s));
  manager.update([](vantle::GuiUpdateManager& m) {
    m.manager.status = {vantle::UpdateStatus::Available{
        vantle::UpdateInfo{appimage_update::Release{}, "0.2.0", "2026-12-01 9:30:00.0 +00:00:00",
                           "Faster analysis of large cards.\nRollback keeps folder dates."}}};
    m.manager.window_visible = true;
    m.manager.startup_check_pending = false;  // the start-up check must not replace this status
    m.manager.check_rx.reset();
  });
  ASSERT_TRUE(window.settle());
  same_as_render();
  EXPECT_EQ(
      window.eval_for_test("getComputedStyle(document.querySelector('.update-manager-overlay')).zIndex").value_or(""),
      "\"998\"");
  EXPECT_EQ(window.eval_for_test("document.querySelector('.update-manager-window').getBoundingClientRect().width")
                .value_or(""),
            "420");
  window.wait_until([] { return false; }, 300ms);
  EXPECT_TRUE(window.snapshot_png(std::string(ZELK_ARTIFACTS_DIR) + "/update-window.png"));

  manager.update([](vantle::GuiUpdateManager& m) {
    m.manager.status = {vantle::UpdateStatus::Installing{vantle::UpdateProgress{3u << 20, 1, 8u << 20, 2s}}};
  });
  ASSERT_TRUE(window.settle());
  same_as_render();
  window.wait_until([] { return false; }, 300ms);
  EXPECT_TRUE(window.snapshot_png(std::string(ZELK_ARTIFACTS_DIR) + "/update-window-installing.png"));
}

}  // namespace
