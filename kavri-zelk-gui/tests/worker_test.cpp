/*
 * Runs the analysis, processing, rollback and history workers and compares the events they send
 * through a test channel. Most tests call the worker directly, so its events can be read as soon
 * as it returns; the launcher test uses real threads and has to wait. Some tests also pass the
 * events to the reducer, where the event's job id must match a job in the state, to see what
 * becomes of the job and the project dialog.
 */
#include <gtest/gtest.h>

#include "events.hpp"
#include "support.hpp"
#include "worker.hpp"

namespace zelk::gui {
namespace {

using test::TempDatabase;
using test::TempDir;
using test::test_channel;
using test::write_text;

// Picks out the events of one type as copies, in the order they were sent. Events of other types
// are skipped, so a test that cares about the total has to check the full list too.
template <class T>
std::vector<T> only(const std::vector<JobEvent>& events) {
  std::vector<T> out;
  for (const auto& e : events) {
    if (auto* v = std::get_if<T>(&e.v)) out.push_back(*v);
  }
  return out;
}

TEST(AnalysisWorker, ProgressAfterEveryFileThenOneResult) {
  TempDir media;
  const fs::path fixtures = fs::path(ZELK_FIXTURES_DIR) / "ffmpeg";
  fs::copy_file(fixtures / "NEWS_D_0416_V01.00AB12CD34.mxf", media / "NEWS_D_0416_V01.00AB12CD34.mxf");
  // This file sits in a subfolder and has no MXF content, so it tests both the search below the
  // folder and the handling of a file that cannot be read.
  write_text(media / "sub" / "broken.mxf", "not mxf");
  auto [sender, events] = test_channel();
  analysis_worker(sender, 7, {media.path()});
  const auto got = events();
  // Two files give two progress events, and the result is the third.
  ASSERT_EQ(got.size(), 3u);
  const auto progress = only<JobEvent::AnalysisProgress>(got);
  ASSERT_EQ(progress.size(), 2u);
  EXPECT_EQ(progress[0].job_id, 7u);
  EXPECT_EQ(progress[0].done, 1u);
  EXPECT_EQ(progress[1].done, 2u);
  EXPECT_EQ(progress[1].total, 2u);
  auto* finished = std::get_if<JobEvent::AnalysisFinished>(&got.back().v);
  ASSERT_TRUE(finished);
  ASSERT_TRUE(finished->result.ok());
  const auto& analysis = *finished->result;
  EXPECT_EQ(analysis.files.size(), 1u);
  // The broken file counts towards progress and is listed as a failure, but the analysis as a
  // whole still succeeds.
  EXPECT_EQ(analysis.failures.size(), 1u);
}

// The road of a job from its folder through the worker and the reducer, under the default project
// with a signature of other media stored: a folder that is not there fails the job with its path,
// and an empty one opens the project dialog without the note about different media.
TEST(AnalysisWorker, MissingAndEmptyFoldersSayWhatHappened) {
  TempDatabase db;
  // The stored signature gives the ready case something to differ from. Without it the missing
  // note about other media would prove nothing.
  ASSERT_TRUE(MemoryStore::open()->set_media_signature(kDefaultProject, "OTHER|A").ok());
  TempDir media;
  fs::create_directories(media / "empty");
  write_text(media / "notes.txt", "not media");
  const std::string m = media.path().string();
  struct Case {
    const char* name;
    std::vector<fs::path> folders;
    std::string chip;
    std::string error;  // the Failed text, empty when the job is ready
  };
  // One missing folder is enough to fail the job, even beside one that exists. Several missing
  // folders are all named, one per line, in the order given.
  const Case cases[] = {
      {"mistyped folder", {media / "emtpy"}, "Failed", "folder not found: " + m + "/emtpy"},
      {"a file's name as a folder", {media / "notes.txt" / "x"}, "Failed", "folder not found: " + m + "/notes.txt/x"},
      {"one of two folders missing", {media / "empty", media / "gone"}, "Failed", "folder not found: " + m + "/gone"},
      {"two missing",
       {media / "a", media / "b"},
       "Failed",
       "folder not found: " + m + "/a\nfolder not found: " + m + "/b"},
      {"empty folder", {media / "empty"}, "Ready", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto [sender, events] = test_channel();
    analysis_worker(sender, 4, c.folders);
    const auto got = events();
    ASSERT_EQ(got.size(), 1u);  // no file, so no progress
    AppState state;
    state.offer_project_dialog = true;
    // The id 4 is the one passed to the worker, so the reducer can find this job.
    state.jobs.push_back(test::make_job(4, JobState::Analyzing{0, 0}, c.folders));
    apply_event(state, JobEvent(got.front()));
    EXPECT_EQ(state.jobs[0].state.chip().label, c.chip);
    if (!c.error.empty()) {
      const auto* failed = state.jobs[0].state.get<JobState::Failed>();
      ASSERT_TRUE(failed);
      EXPECT_EQ(failed->error, c.error);
      EXPECT_FALSE(state.project_dialog);
      // A failed job does not use up the offer, so a later analysis can still open the dialog.
      EXPECT_TRUE(state.offer_project_dialog);
    } else {
      ASSERT_TRUE(state.project_dialog);
      // An empty folder has no media to compare, so it must not count as different from the stored
      // signature.
      EXPECT_FALSE(state.project_dialog->media_mismatch);
    }
  }
}

TEST(ProcessingWorker, EngineErrorBecomesTheJobsFailureText) {
  TempDir src, dest;
  write_text(src / "a.mxf", "a");
  PlanItem item{test::scanned(src / "a.mxf", "P", mxf::TrackKind::Video, 1), dest / "b.mxf"};
  auto [sender, events] = test_channel();
  // The method "teleport" is not one the engine knows. The plan itself is usable, so the error
  // comes from the method.
  processing_worker(sender, 3, {item}, "teleport", dest.path());
  const auto got = events();
  ASSERT_FALSE(got.empty());
  auto* finished = std::get_if<JobEvent::ProcessingFinished>(&got.back().v);
  ASSERT_TRUE(finished);
  ASSERT_FALSE(finished->result.ok());
  // Only the presence of a text is checked, so the engine's wording can change without breaking
  // this test.
  EXPECT_FALSE(finished->result.error().text.empty());
  EXPECT_FALSE(fs::exists(dest / "b.mxf"));

  AppState state;
  state.jobs.push_back(test::make_job(3, JobState::Processing{0, 0}));
  // The events are replayed in the order they were sent. Each is copied first, because got is
  // const and apply_event is handed something it may move from.
  for (auto e : got) apply_event(state, std::move(e));
  EXPECT_EQ(state.jobs[0].state.chip().label, "Failed");
}

TEST(ProcessingWorker, ProgressCountsPlanItems) {
  TempDir src, dest;
  std::vector<PlanItem> plan;
  for (int i = 0; i < 3; ++i) {
    const fs::path f = src / ("f" + std::to_string(i) + ".mxf");
    write_text(f, std::to_string(i));
    // Tracks run from 1 to 3, one per file. The cast is needed because i + 1 is an int.
    plan.push_back({test::scanned(f, "P", mxf::TrackKind::Audio, static_cast<std::uint8_t>(i + 1)),
                    dest / ("g" + std::to_string(i) + ".mxf")});
  }
  auto [sender, events] = test_channel();
  processing_worker(sender, 1, plan, "copy", dest.path());
  const auto got = events();
  const auto progress = only<JobEvent::ProcessingProgress>(got);
  // One event per plan item, with done reaching the total of 3 at the last.
  ASSERT_EQ(progress.size(), 3u);
  EXPECT_EQ(progress[2].done, 3u);
  EXPECT_EQ(progress[2].total, 3u);
  const auto& finished = std::get<JobEvent::ProcessingFinished>(got.back().v).result;
  ASSERT_TRUE(finished.ok());
  const auto& report = *finished;
  EXPECT_EQ(report.completed.size(), 3u);
  // The rollback file is written into the folder passed as the last argument, beside the copied
  // files.
  EXPECT_EQ(report.rollback_file, dest / "rollback.zelk");
}

TEST(RollbackWorker, OutcomeTexts) {
  TempDir dir;
  struct Case {
    std::string name;
    // A function and not a path, so that each case writes its files only when it runs.
    std::function<fs::path()> history;
    bool ok;
    std::string text;
    std::vector<std::pair<std::string, std::string>> failures = {};
  };
  // No case creates this file, so undoing its move has to fail.
  const fs::path gone = dir / "some" / "gone.mxf";
  const std::vector<Case> cases = {
      {"nothing left to undo",
       [&] {
         write_text(dir / "empty" / "rollback.zelk", R"({"runs": []})");
         return dir / "empty" / "rollback.zelk";
       },
       true, "Rollback complete: 0 restored, 0 failed"},
      {"each file not restored is listed",
       [&] {
         // The file is put where the recorded move would have left it, so this entry can be undone
         // and the other cannot: 1 restored, 1 failed.
         write_text(dir / "some" / "back.mxf", "b");
         write_text(dir / "some" / "rollback.zelk",
                    *rollback::to_json(rollback::RollbackHistory{
                        {{"t",
                          "move",
                          {{dir / "some" / "a.mxf", gone, EntryStatus::Done, {}},
                           {dir / "some" / "b.mxf", dir / "some" / "back.mxf", EntryStatus::Done, {}}}}}}));
         return dir / "some" / "rollback.zelk";
       },
       true,
       "Rollback complete: 1 restored, 1 failed",
       {{gone.string(), gone.string() + " does not exist"}}},
      {"unreadable history", [&] { return dir / "missing" / "rollback.zelk"; }, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto [sender, events] = test_channel();
    rollback_worker(sender, 4, c.history());
    const auto got = events();
    // A rollback sends one event and no progress.
    ASSERT_EQ(got.size(), 1u);
    const auto& finished = std::get<JobEvent::RollbackFinished>(got[0].v);
    EXPECT_EQ(finished.job_id, 4u);
    // A file that could not be restored does not make the result an error. Only a history that
    // cannot be read does that.
    ASSERT_EQ(finished.result.ok(), c.ok);
    EXPECT_EQ(finished.failures, c.failures);
    if (c.ok) {
      EXPECT_EQ(finished.result->text, c.text);
    } else {
      EXPECT_FALSE(finished.result.error().text.empty());
    }
  }
}

TEST(HistoryWorker, UnopenableStoreGivesNoRuns) {
  TempDatabase db;
  ::setenv("ZELK_MEMORY_DB", "/proc/no-such-dir/zelk.db", 1);
  auto [sender, events] = test_channel();
  history_worker("Show", sender);
  const auto got = events();
  ASSERT_EQ(got.size(), 1u);
  const auto& loaded = std::get<JobEvent::HistoryLoaded>(got[0].v);
  EXPECT_EQ(loaded.project, "Show");
  // The failure arrives as an empty list under the project's name, so whoever waits for the
  // history still gets an answer.
  EXPECT_TRUE(loaded.entries.empty());
}

TEST(Launchers, ThreadsAnswerThroughTheChannelEvenAfterTheReceiverIsGone) {
  TempDir media;
  {
    auto [tx, rx] = webui::channel<JobEvent>();
    // Both threads may still be running when this block ends and the channel's local ends are
    // destroyed.
    start_analysis(tx, 0, {media.path()});
    start_rollback(tx, 0, media / "rollback.zelk");
  }  // the receiving end is gone: the threads' sends are dropped, nothing crashes
  auto [sender, events] = test_channel();
  start_analysis(sender, 9, {media.path()});
  std::vector<JobEvent> got;
  // The thread answers in its own time, so the test asks up to 2000 times with 5 ms between, about
  // 10 seconds, and stops at the first event.
  for (int i = 0; i < 2000 && got.empty(); ++i) {
    got = events();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The folder holds no media, so there is no progress event and the result is the only one. Its
  // id 9 also tells it apart from the earlier threads, which used 0.
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(std::get<JobEvent::AnalysisFinished>(got[0].v).job_id, 9u);
}

}  // namespace
}  // namespace zelk::gui
