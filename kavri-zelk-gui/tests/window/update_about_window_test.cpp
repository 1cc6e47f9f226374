// The About page and the update window in a real window, saved as screenshots.
#include <gtest/gtest.h>

#include <webkit2/webkit2.h>

#include "window_support.hpp"

namespace {

using namespace std::chrono_literals;

class UpdateAboutWindow : public zelk::gui::test::AppWindowTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(webui::gtk::init_test_display()) << "no X display (run under xvfb-run)";
    open();
    ASSERT_TRUE(window_->wait_until([&] { return eval("document.fonts.status") == "loaded"; }, 10s));
  }

  void expect_same_as_render() {
    auto dom = window_->dump_dom();
    ASSERT_TRUE(dom.has_value());
    EXPECT_TRUE(*dom == webui::to_dom_json(window_->runtime().tree()))
        << nlohmann::json::diff(*dom, webui::to_dom_json(window_->runtime().tree())).dump().substr(0, 2000);
  }

  bool shown(const std::string& selector) {
    return window_->wait_until([&] { return eval("!!document.querySelector('" + selector + "')") == true; }, 5s) &&
           window_->settle();
  }
};

TEST_F(UpdateAboutWindow, AboutPageFromTheHeader) {
  click("button.icon-btn");
  ASSERT_TRUE(shown(".about-overlay"));
  expect_same_as_render();
  EXPECT_EQ(eval("getComputedStyle(document.querySelector('.about-overlay')).zIndex"), "1001");
  EXPECT_EQ(eval("document.querySelector('.about-dialog').getBoundingClientRect().width"), 560);
  EXPECT_EQ(eval("document.querySelector('.about-dialog img').naturalWidth > 0"), true);
  screenshot("about-page");

  // Its links leave for the default browser (as the page resolves them); the page stays.
  eval("[...document.querySelectorAll('.about-dialog a')].forEach(a => a.click()); true");
  ASSERT_TRUE(window_->wait_until([&] { return window_->opened_links().size() >= 3; }, 5s));
  EXPECT_EQ(window_->opened_links(),
            (std::vector<std::string>{"https://kavrion.example/", "https://kavrion.example/privacy",
                                      "https://kavrion.example/eula"}));
  EXPECT_STREQ(webkit_web_view_get_uri(window_->web_view()), "about:blank");

  eval("[...document.querySelectorAll('.about-dialog button')].find(b => b.textContent === 'OK').click(); true");
  ASSERT_TRUE(window_->wait_until([&] { return eval("!!document.querySelector('.about-overlay')") == false; }, 5s));
}

TEST_F(UpdateAboutWindow, UpdateWindowWithAReleaseAndThenItsDownload) {
  updates_.update([](vantle::GuiUpdateManager& m) {
    m.manager.status = {vantle::UpdateStatus::Available{
        vantle::UpdateInfo{appimage_update::Release{}, "0.2.0", "2026-12-01 9:30:00.0 +00:00:00",
                           "Faster analysis of large cards.\nRollback keeps folder dates."}}};
    m.manager.window_visible = true;
    m.manager.startup_check_pending = false;  // the start-up check must not replace this status
    m.manager.check_rx.reset();
  });
  ASSERT_TRUE(shown(".update-manager-overlay"));
  expect_same_as_render();
  EXPECT_EQ(eval("getComputedStyle(document.querySelector('.update-manager-overlay')).zIndex"), "998");
  EXPECT_EQ(eval("document.querySelector('.update-manager-window').getBoundingClientRect().width"), 420);
  EXPECT_EQ(eval("getComputedStyle(document.querySelector('.update-manager-window p:nth-of-type(4)')).whiteSpace"),
            "pre-wrap");
  screenshot("update-window");

  updates_.update([](vantle::GuiUpdateManager& m) {
    m.manager.status = {vantle::UpdateStatus::Installing{vantle::UpdateProgress{3u << 20, 1, 8u << 20, 2s}}};
  });
  ASSERT_TRUE(window_->settle());
  expect_same_as_render();
  EXPECT_EQ(texts(".update-manager-window span"), nlohmann::json::array({"3.0 MB / 8.0 MB"}));
  screenshot("update-window-installing");
}

}  // namespace
