// The rollback dialog in the real window: a card renamed twice in place is dropped again, the dialog
// lists its two rename points, and rolling back to the newest undoes only the second rename; the
// outcome, with the files it could not restore, stays on the job after its new analysis.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>
#include <string>

#include "window_support.hpp"

namespace {

namespace fs = std::filesystem;
using zelk::gui::AppState;
using zelk::gui::JobState;

using zelk::gui::test::mxf_names;
using zelk::gui::test::rename_all;

// Each test builds a real rename history on disk with the engine, then drops the folder on the
// window and answers the dialog that follows. The fixture gives every test its own folder, holding
// both the card and the memory database, so nothing carries over between runs. Results are checked
// in three places: the files in the folder, the job in the state signal, and the text on the page.
class RollbackDialogWindow : public zelk::gui::test::AppWindowTest {
 protected:
  // ZELK_MEMORY_DB is set here because a test's later open() starts the application, which must
  // find the temporary database by then.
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
  }

  // The window goes first, so the application is gone before its database and card are deleted.
  // The error_code form of remove_all does not throw, so a failed clean-up does not fail the test.
  void TearDown() override {
    window_.reset();
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  fs::path root_, media_;
};

TEST_F(RollbackDialogWindow, DroppedCardWithHistoryRollsBackToTheChosenPoint) {
  // Order matters: rename_all stamps the newest run, and the second call works on the names the
  // first one left. NEWS_D_0416_V01.00AB12CD34.mxf becomes ..._one.mxf and then ..._one_two.mxf.
  // The fixed stamps reappear in the dialog's labels.
  rename_all(media_, "_one", "2026-01-01T10:00:00Z");
  rename_all(media_, "_two", "2026-01-02T10:00:00Z");
  const std::set<std::string> after_first = {"NEWS_D_0416_A01.00AB12CD35_one.mxf",
                                             "NEWS_D_0416_V01.00AB12CD34_one.mxf"};
  open();
  EXPECT_TRUE(drop_folder(media_));
  ASSERT_TRUE(wait_for([](const AppState& s) { return s.rollback_dialog.has_value(); }, std::chrono::seconds(30)));
  ASSERT_EQ(state_.peek().jobs.size(), 1u);
  EXPECT_TRUE(state_.peek().jobs[0].state.is<JobState::RollbackFound>());

  auto dom = window_->dump_dom();
  ASSERT_TRUE(dom.has_value());
  EXPECT_TRUE(*dom == webui::to_dom_json(window_->runtime().tree()));
  EXPECT_EQ(texts(".modal-title"), json::array({"Zelk rename history found"}));
  EXPECT_EQ(texts(".rollback-folder-dir"), json::array({media_.string()}));
  EXPECT_EQ(
      texts(".rollback-point-label"),
      json::array({"Before 2026-01-02T10:00:00Z", "Before 2026-01-01T10:00:00Z — original names", "Don't roll back"}));
  // The oldest point is preselected, so pressing the primary button now would undo both renames.
  EXPECT_EQ(texts(".slash-option.selected .rollback-point-label"),
            json::array({"Before 2026-01-01T10:00:00Z — original names"}));
  screenshot("rollback-dialog-1-offered");

  // Option 0 is the newest point. The settle after the click lets its handler run before the
  // selection is read.
  click(".rollback-folder .slash-option", 0);
  ASSERT_TRUE(window_->settle());
  EXPECT_EQ(texts(".slash-option.selected .rollback-point-label"), json::array({"Before 2026-01-02T10:00:00Z"}));
  click(".modal-actions .btn.primary");
  // Ready alone could describe a job that was never rolled back, so the message must be there too.
  ASSERT_TRUE(wait_for([](const AppState& s) {
    return s.jobs[0].state.is<JobState::Ready>() && s.jobs[0].rollback_message.has_value();
  }));
  EXPECT_EQ(eval("document.querySelectorAll('.modal-overlay').length"), json(0));
  EXPECT_EQ(state_.peek().jobs[0].rollback_message, "Rollback complete: 2 restored, 0 failed");
  EXPECT_EQ(mxf_names(media_), after_first);
  // The analysis must list the restored names; results left from before the rollback would still
  // end in _one_two.
  std::set<std::string> analysed;
  for (const auto& f : state_.peek().jobs[0].analysis->files) analysed.insert(f.path.filename().string());
  EXPECT_EQ(analysed, after_first);
  screenshot("rollback-dialog-2-rolled-back");
  EXPECT_EQ(texts(".job-card .summary-line"), json::array({"Rollback complete: 2 restored, 0 failed"}));
}

TEST_F(RollbackDialogWindow, OutcomeAndFailuresShowOnTheJobAfterTheNewAnalysis) {
  rename_all(media_, "_one", "2026-01-01T10:00:00Z");
  // Someone put a file where one original was: that one cannot be restored.
  const fs::path taken = media_ / "NEWS_D_0416_A01.00AB12CD35.mxf";
  // The card now holds three MXF files: the two renamed ones and this copy under an original name.
  fs::copy_file(media_ / "NEWS_D_0416_A01.00AB12CD35_one.mxf", taken);
  open();
  EXPECT_TRUE(drop_folder(media_));
  ASSERT_TRUE(wait_for([](const AppState& s) { return s.rollback_dialog.has_value(); }, std::chrono::seconds(30)));
  click(".modal-actions .btn.primary");
  ASSERT_TRUE(wait_for([](const AppState& s) {
    return s.jobs[0].state.is<JobState::Ready>() && s.jobs[0].rollback_message.has_value();
  }));
  ASSERT_TRUE(window_->settle());
  // The failure does not stop the run: V01 gets its original name back while A01 keeps its _one
  // name.
  EXPECT_EQ(texts(".job-card .summary-line"), json::array({"Rollback complete: 1 restored, 1 failed"}));
  const std::string failed = (media_ / "NEWS_D_0416_A01.00AB12CD35_one.mxf").string();
  EXPECT_EQ(texts(".job-card .result-row .path"),
            json::array({failed + ": original " + taken.string() + " already exists, refusing to overwrite"}));
  EXPECT_EQ(eval("document.querySelectorAll('.job-card .result-row .mark.err').length"), json(1));
  screenshot("rollback-dialog-3-outcome-with-failure");
}

}  // namespace
