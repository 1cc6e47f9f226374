// A folder whose history holds a crafted number of runs (a card from anywhere): the rollback dialog
// lists the newest rename points and the first one, and says how many it leaves out; the processed
// column's History does the same. Real mouse and keys throughout.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>

#include <fmt/format.h>

#include "window_support.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zelk::gui::AppState;
using zelk::gui::JobState;
using zelk::gui::test::at;
using zelk::gui::test::write_empty_runs;

constexpr std::size_t kRuns = 200'000;

std::string numbered(std::size_t i) { return fmt::format("2026-01-01T00:00:00Z#{:06}", i); }

class LongHistoryWindow : public zelk::gui::test::AppWindowTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(webui::gtk::init_test_display()) << "no X display (run under xvfb-run)";
    std::random_device rd;
    root_ = fs::temp_directory_path() / ("zelk-long-history-" + std::to_string(rd()));
    media_ = root_ / "Card C003";
    zelk::gui::test::copy_two_clips(media_);
    if (const char* db = std::getenv("ZELK_MEMORY_DB")) old_db_ = db;
    ::setenv("ZELK_MEMORY_DB", (root_ / "zelk.db").c_str(), 1);
  }

  void TearDown() override {
    window_.reset();
    std::error_code ec;
    fs::remove_all(root_, ec);
    if (old_db_) {
      ::setenv("ZELK_MEMORY_DB", old_db_->c_str(), 1);
    } else {
      ::unsetenv("ZELK_MEMORY_DB");
    }
  }

  // A user's click with the mouse on the n-th match, scrolled into sight first, once the dialog
  // has been in sight for a while.
  bool user_click(const std::string& selector, int n = 0) {
    eval("(function(){ document.querySelectorAll(" + json(selector).dump() + ")[" + std::to_string(n) +
         "].scrollIntoView({block: 'center'}); return true; })()");
    window_->wait_until([] { return false; }, 600ms);
    return xdotool("mousemove " + at(screen_point(selector, n)) + " sleep 0.1 click 1");
  }

  // Drops the card and waits for its rollback dialog.
  void drop_and_wait_for_dialog() {
    EXPECT_TRUE(drop_folder(media_));
    ASSERT_TRUE(window_->wait_until([&] { return state_.peek().rollback_dialog.has_value(); }, 300s));
    ASSERT_TRUE(window_->settle(300s));
  }

  fs::path root_, media_;
  std::optional<std::string> old_db_;
};

TEST_F(LongHistoryWindow, RollbackDialogListsTheNewestPointsAndTheFirst) {
  write_empty_runs(media_, kRuns, numbered);
  open();
  drop_and_wait_for_dialog();
  ASSERT_EQ(state_.peek().rollback_dialog->folders.at(0).points.size(), kRuns);

  const json labels = texts(".rollback-point-label");
  ASSERT_EQ(labels.size(), 102u);  // 100 newest, point 0, the keep option
  EXPECT_EQ(labels[0], "Before " + numbered(kRuns - 1));
  EXPECT_EQ(labels[99], "Before " + numbered(kRuns - 100));
  EXPECT_EQ(labels[100], "Before " + numbered(0) + " — original names");
  EXPECT_EQ(labels[101], "Don't roll back");
  EXPECT_EQ(texts(".rollback-folder .modal-note"), json::array({"199899 older rename points not listed"}));
  // The note stands between the newest points and point 0.
  EXPECT_EQ(eval("document.querySelector('.rollback-folder .modal-note').nextElementSibling"
                 ".querySelector('.rollback-point-label').textContent"),
            "Before " + numbered(0) + " — original names");
  EXPECT_EQ(texts(".slash-option.selected .rollback-point-label"),
            json::array({"Before " + numbered(0) + " — original names"}));
  eval(
      "(function(){ document.querySelector('.rollback-folder .modal-note').scrollIntoView({block: 'center'});"
      " return true; })()");
  screenshot("long-history-1-rollback-dialog");

  // The second newest point, with the mouse; then back to point 0 with the keyboard.
  ASSERT_TRUE(user_click(".rollback-folder .slash-option", 1));
  ASSERT_TRUE(window_->settle());
  EXPECT_EQ(state_.peek().rollback_dialog->folders.at(0).selected, kRuns - 2);
  EXPECT_EQ(texts(".slash-option.selected .rollback-point-label"), json::array({"Before " + numbered(kRuns - 2)}));
  eval("(function(){ document.querySelectorAll('.rollback-folder .slash-option')[100].focus(); return true; })()");
  ASSERT_TRUE(xdotool("key Return"));
  ASSERT_TRUE(window_->settle());
  EXPECT_EQ(state_.peek().rollback_dialog->folders.at(0).selected, 0u);
  ASSERT_TRUE(user_click(".rollback-folder .slash-option", 0));
  ASSERT_TRUE(window_->settle());
  EXPECT_EQ(state_.peek().rollback_dialog->folders.at(0).selected, kRuns - 1);

  // Roll Back undoes the newest run alone, which renamed nothing.
  ASSERT_TRUE(user_click(".modal-actions .btn.primary"));
  ASSERT_TRUE(wait_for([](const AppState& s) {
    return s.jobs[0].state.is<JobState::Ready>() && s.jobs[0].rollback_message.has_value();
  }));
  EXPECT_EQ(eval("document.querySelectorAll('.modal-overlay').length"), json(0));
  EXPECT_EQ(state_.peek().jobs[0].rollback_message, "No rollback — keeping current names");
  EXPECT_EQ(state_.peek().jobs[0].analysis->files.size(), 2u);
}

// The keyboard alone, at the smallest window: the focus starts on Continue, Shift+Tab walks back
// over the keep option and point 0, Enter picks them, and Escape continues with the names as they are.
TEST_F(LongHistoryWindow, TheKeyboardAloneChoosesAndLeavesTheLongDialogAtTheSmallestWindow) {
  write_empty_runs(media_, kRuns, numbered);
  open(1100, 700);
  // The pointer rests over the window, so that X gives it the keys; it clicks nothing.
  ASSERT_TRUE(xdotool("mousemove " + at(screen_point(".status-bar")) + " sleep 0.1"));
  drop_and_wait_for_dialog();
  const auto press = [&](const std::string& keys) {
    EXPECT_TRUE(xdotool("key --delay 60 " + keys));
    EXPECT_TRUE(window_->settle());
  };
  const auto focused = [&] { return eval("document.activeElement.textContent").get<std::string>(); };
  EXPECT_EQ(focused(), "Continue");
  press("shift+Tab");
  EXPECT_EQ(focused(), "Don't roll backKeep the current names");
  press("Return");
  EXPECT_FALSE(state_.peek().rollback_dialog->folders.at(0).selected.has_value());
  press("shift+Tab");
  EXPECT_TRUE(focused().starts_with("Before " + numbered(0) + " — original names")) << focused();
  press("Return");
  EXPECT_EQ(state_.peek().rollback_dialog->folders.at(0).selected, 0u);
  // The point the focus is on is scrolled into the dialog's view.
  EXPECT_EQ(eval("(function(){ var r = document.activeElement.getBoundingClientRect();"
                 " return r.top >= 0 && r.bottom <= window.innerHeight; })()"),
            json(true));
  screenshot("long-history-3-keyboard-1100x700");
  press("Tab Tab Tab");
  EXPECT_EQ(focused(), "Roll Back");
  press("Tab");
  // Round to the dialog's first stop, the newest point.
  EXPECT_TRUE(focused().starts_with("Before " + numbered(kRuns - 1))) << focused();
  press("Escape");
  ASSERT_TRUE(wait_for([](const AppState& s) { return s.jobs[0].state.is<JobState::Ready>(); }));
  EXPECT_FALSE(state_.peek().rollback_dialog.has_value());
  EXPECT_FALSE(state_.peek().jobs[0].rollback_message.has_value());
  EXPECT_EQ(state_.peek().jobs[0].analysis->files.size(), 2u);
}

// The crafted card itself: every run stamped alike, so that the History's rows share one list key.
TEST_F(LongHistoryWindow, ContinueThenTheProjectsHistoryOfALongHistory) {
  write_empty_runs(media_, kRuns, [](std::size_t) { return std::string(); });
  open();
  state_.update([](AppState& w) { w.current_project = "Show"; });
  drop_and_wait_for_dialog();
  EXPECT_EQ(texts(".rollback-folder .modal-note"), json::array({"199899 older rename points not listed"}));
  EXPECT_EQ(texts(".slash-option.selected .rollback-point-label"), json::array({"Before  — original names"}));
  ASSERT_TRUE(user_click(".modal-actions .btn.option"));
  ASSERT_TRUE(wait_for([](const AppState& s) { return s.jobs[0].state.is<JobState::Ready>(); }));
  EXPECT_EQ(eval("document.querySelectorAll('.modal-overlay').length"), json(0));
  EXPECT_FALSE(state_.peek().jobs[0].rollback_message.has_value());

  // The folder was recorded for the project when it was added: its runs make the History.
  ASSERT_TRUE(user_click(".history-header .collapse-toggle"));
  ASSERT_TRUE(wait_for([](const AppState& w) { return w.history.has_value() && !w.history_loading; }, 120s));
  ASSERT_EQ(state_.peek().history->entries.size(), kRuns);
  EXPECT_EQ(texts(".history-header .summary-line"), json::array({"200000 runs"}));
  EXPECT_EQ(eval("document.querySelectorAll('.history-entry').length"), json(100));
  EXPECT_EQ(eval("document.querySelector('.history-list').lastElementChild.textContent"),
            "199900 older runs not listed");
  EXPECT_EQ(texts(".history-entry .path").at(0), "Card C003");
  EXPECT_EQ(texts(".history-entry-meta").at(99), " · move · 0 files");
  auto dom = window_->dump_dom();
  ASSERT_TRUE(dom.has_value());
  EXPECT_TRUE(*dom == webui::to_dom_json(window_->runtime().tree()));
  screenshot("long-history-2-processed-history");

  // Folded and unfolded again with the keyboard: the same rows, once each.
  eval("(function(){ document.querySelector('.history-header .collapse-toggle').focus(); return true; })()");
  ASSERT_TRUE(xdotool("key Return"));
  ASSERT_TRUE(window_->settle());
  EXPECT_EQ(eval("document.querySelectorAll('.history-entry').length"), json(0));
  ASSERT_TRUE(xdotool("key Return"));
  ASSERT_TRUE(window_->settle());
  EXPECT_EQ(eval("document.querySelectorAll('.history-entry').length"), json(100));
}

}  // namespace
