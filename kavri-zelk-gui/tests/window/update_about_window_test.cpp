// The About page and the update window in a real window, saved as screenshots.
#include <gtest/gtest.h>

#include <webkit2/webkit2.h>

#include "window_support.hpp"

namespace {

using namespace std::chrono_literals;

// The update tests write a status straight into the update manager's signal, and the window
// redraws from it, so no release is looked up or downloaded. The page is then checked twice: its
// DOM against the rendered tree, and its layout by scripts that measure boxes in the live page.
// The second fixture reuses these helpers at the smallest window size. Fonts must be loaded before
// anything is measured, so both fixtures wait for them while setting up.
class UpdateAboutWindow : public zelk::gui::test::AppWindowTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(webui::gtk::init_test_display()) << "no X display (run under xvfb-run)";
    open();
    // Text drawn before the fonts arrive has other widths and line breaks, which would upset the
    // measurements and the screenshots.
    ASSERT_TRUE(window_->wait_until([&] { return eval("document.fonts.status") == "loaded"; }, 10s));
  }

  // Compares the live DOM with the tree the runtime holds. On a mismatch the message carries their
  // JSON diff, cut to 2000 characters to keep the log readable.
  void expect_same_as_render() {
    auto dom = window_->dump_dom();
    ASSERT_TRUE(dom.has_value());
    EXPECT_TRUE(*dom == webui::to_dom_json(window_->runtime().tree()))
        << nlohmann::json::diff(*dom, webui::to_dom_json(window_->runtime().tree())).dump().substr(0, 2000);
  }

  // Gives false if nothing matches within 5 seconds; otherwise settles the window, so that later
  // reads see a finished page. The selector is placed between single quotes in the script, so it
  // must not contain one.
  bool shown(const std::string& selector) {
    return window_->wait_until([&] { return eval("!!document.querySelector('" + selector + "')") == true; }, 5s) &&
           window_->settle();
  }
};

TEST_F(UpdateAboutWindow, AboutPageFromTheHeader) {
  click("button.icon-btn");
  ASSERT_TRUE(shown(".about-overlay"));
  expect_same_as_render();
  // The About page's 1001 places it above the update window, whose overlay has 998.
  EXPECT_EQ(eval("getComputedStyle(document.querySelector('.about-overlay')).zIndex"), "1001");
  EXPECT_EQ(eval("document.querySelector('.about-dialog').getBoundingClientRect().width"), 560);
  // An image that failed to load has a naturalWidth of 0, so this shows the picture was decoded
  // and not merely placed.
  EXPECT_EQ(eval("document.querySelector('.about-dialog img').naturalWidth > 0"), true);
  screenshot("about-page");

  // Its links leave for the default browser (as the page resolves them); the page stays.
  eval("[...document.querySelectorAll('.about-dialog a')].forEach(a => a.click()); true");
  // Waits for at least three links, and the exact comparison that follows would also catch a
  // fourth.
  ASSERT_TRUE(window_->wait_until([&] { return window_->opened_links().size() >= 3; }, 5s));
  EXPECT_EQ(window_->opened_links(),
            (std::vector<std::string>{"https://kavrion.example/", "https://kavrion.example/privacy",
                                      "https://kavrion.example/eula"}));
  // The view still has its starting address, so none of the clicks navigated it.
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
  // With pre-wrap the newline between the two sentences of the notes shows as a line break; normal
  // white space would fold it into a space.
  EXPECT_EQ(eval("getComputedStyle(document.querySelector('.update-manager-window p:nth-of-type(4)')).whiteSpace"),
            "pre-wrap");
  screenshot("update-window");

  updates_.update([](vantle::GuiUpdateManager& m) {
    // The first and third values are bytes received and bytes in total, with the phase between
    // them. 3u << 20 is 3145728 bytes, which the label gives as 3.0 MB.
    m.manager.status = {vantle::UpdateStatus::Installing{vantle::UpdateProgress{3u << 20, 1, 8u << 20, 2s}}};
  });
  // The overlay is already open, so settling is enough to bring in the new status.
  ASSERT_TRUE(window_->settle());
  expect_same_as_render();
  EXPECT_EQ(texts(".update-manager-window span"), nlohmann::json::array({"3.0 MB / 8.0 MB"}));
  screenshot("update-window-installing");
}

}  // namespace

// At the smallest window, release notes of any length scroll inside the panel; the buttons stay
// in view and take clicks, so the window can always be closed.
class UpdateWindowAtMinimumSize : public UpdateAboutWindow {
 protected:
  // Replaces the parent's SetUp without calling it, since that would open the window at the
  // default size. 1100 by 700 is the minimum that open() gives to the window.
  void SetUp() override {
    ASSERT_TRUE(webui::gtk::init_test_display()) << "no X display (run under xvfb-run)";
    open(1100, 700);
    ASSERT_TRUE(window_->wait_until([&] { return eval("document.fonts.status") == "loaded"; }, 10s));
  }
  // Can be called again while the window is up: the overlay is then found at once, and the settle
  // inside shown() brings in the new status.
  void show(vantle::UpdateStatus status) {
    updates_.update([&](vantle::GuiUpdateManager& m) {
      m.manager.status = std::move(status);
      m.manager.window_visible = true;
      m.manager.startup_check_pending = false;  // the start-up check must not replace this status
      m.manager.check_rx.reset();
    });
    ASSERT_TRUE(shown(".update-manager-overlay"));
  }
};

TEST_F(UpdateWindowAtMinimumSize, LongNotesScrollAndTheButtonsStayInView) {
  std::string notes;
  // With the closing line this makes 81 lines, far more than a 700 pixel window can show.
  for (int i = 1; i <= 80; ++i) notes += "Line " + std::to_string(i) + " of the release notes\n";
  notes += "The last line";
  show({vantle::UpdateStatus::Available{
      vantle::UpdateInfo{appimage_update::Release{}, "0.2.0", "2026-12-01 9:30:00.0 +00:00:00", notes}}});
  expect_same_as_render();
  // The checks below mean something only if the page really got the smallest size.
  EXPECT_EQ(eval("[innerWidth, innerHeight]"), nlohmann::json::array({1100, 700}));
  // Each button lies inside the window and is what a click at its centre reaches.
  const auto reachable = eval(R"((function(){
      return [...document.querySelectorAll('.update-manager-window button')].map(b => {
        const r = b.getBoundingClientRect();
        const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
        return [b.textContent, r.top >= 0 && r.bottom <= innerHeight && r.right <= innerWidth, hit === b];
      }); })())");
  // elementFromPoint gives the topmost element, so a button covered by the notes would fail its
  // last value. This order also makes Close index 2 for the click further down.
  EXPECT_EQ(reachable, nlohmann::json::parse(
                           R"([["Check Now", true, true], ["Install Update", true, true], ["Close", true, true]])"));
  // The margin of 100 pixels demands a real overflow, not one that rounding could produce.
  const auto panel = eval(R"((function(){
      const p = document.querySelector('.update-manager-window').getBoundingClientRect();
      const s = document.querySelector('.update-manager-status');
      return [p.top >= 0, p.bottom <= innerHeight, s.scrollHeight > s.clientHeight + 100]; })())");
  EXPECT_EQ(panel, nlohmann::json::array({true, true, true})) << "inside the window, with a scrolling status";
  screenshot("update-window-long-notes");

  // Scrolled to its end, the status shows the last line; the title is still there.
  const auto end = eval(R"((function(){
      const s = document.querySelector('.update-manager-status');
      s.scrollTop = s.scrollHeight;
      const notes = s.querySelector('p:last-of-type');
      const range = document.createRange();
      range.selectNodeContents(notes);
      const rects = range.getClientRects();
      const last = rects[rects.length - 1], box = s.getBoundingClientRect();
      const title = document.querySelector('.update-manager-window h3').getBoundingClientRect();
      return [last.bottom <= box.bottom + 1, last.top >= box.top, title.top >= 0]; })())");
  EXPECT_EQ(end, nlohmann::json::array({true, true, true}));
  screenshot("update-window-long-notes-scrolled");

  click(".update-manager-window button", 2);
  // The state changes first and the page follows, so each is waited for in turn.
  ASSERT_TRUE(window_->wait_until([&] { return !updates_.peek().manager.window_visible; }, 5s));
  ASSERT_TRUE(
      window_->wait_until([&] { return eval("!!document.querySelector('.update-manager-overlay')") == false; }, 5s));
}

// The bar's label is centred over the whole track on one line, whatever the fill's width.
TEST_F(UpdateWindowAtMinimumSize, BarLabelIsWholeInEveryPhase) {
  struct Case {
    const char* name;
    vantle::UpdateProgress progress;
    const char* label;
  };
  // Byte counts appear only in phase 1: zero bytes read as "0 B", and without a total the label
  // says "downloaded". Phases 0, 2 and 3 show fixed text, even when counts are given.
  const Case cases[] = {
      {"phase-0", {0, 0, std::nullopt, std::nullopt}, "Preparing download..."},
      {"phase-1-empty", {0, 1, 8u << 20, 0s}, "0 B / 8.0 MB"},
      {"phase-1-unknown-length", {3u << 20, 1, std::nullopt, 2s}, "3.0 MB downloaded"},
      {"phase-1-half", {4u << 20, 1, 8u << 20, 2s}, "4.0 MB / 8.0 MB"},
      {"phase-2", {8u << 20, 2, 8u << 20, 3s}, "Verifying package..."},
      {"phase-3", {8u << 20, 3, 8u << 20, 3s}, "Installing files..."},
  };
  // One window serves all the cases, so each label must also replace the one before it.
  for (const auto& c : cases) {
    show({vantle::UpdateStatus::Installing{c.progress}});
    expect_same_as_render();
    // Measures the text itself through a range, as the span's box could be wider. With a track
    // from 100 to 500 and text from 250 to 350, both centres are 300 and the difference is 0.
    // Centred in a half-width fill instead, the text would sit around 200, giving -100 and failing
    // the one pixel limit.
    const auto got = eval(R"((function(){
        const span = document.querySelector('.update-manager-window span');
        const track = span.parentElement.getBoundingClientRect();
        const range = document.createRange();
        range.selectNodeContents(span);
        const lines = range.getClientRects(), text = range.getBoundingClientRect();
        const centre = (text.left + text.right) / 2 - (track.left + track.right) / 2;
        return [span.textContent, lines.length, Math.abs(centre) <= 1, text.left >= track.left,
                text.right <= track.right, text.top >= track.top, text.bottom <= track.bottom]; })())");
    // The 1 is the number of line rectangles, so a wrapped label fails even if it still fits
    // inside the track.
    EXPECT_EQ(got, nlohmann::json::array({c.label, 1, true, true, true, true, true})) << c.name;
    screenshot(std::string("update-bar-") + c.name);
  }
}
