/*
 * Tests rollback from reading a folder's rename history to the dialog that offers it and the
 * worker that undoes it. Helpers make real histories by running rename plans on a fixture clip,
 * then fix the timestamps so texts can be compared exactly. The intake tests go through add_job,
 * which either opens the dialog or starts the analysis; the dialog tests click its options and
 * buttons; the worker tests call rollback_to_point_worker directly and replay its events through
 * apply_event. A selected point is the index of the oldest run to undo, and an empty selection
 * keeps the folder as it is.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "components/rollback_dialog.hpp"
#include "components/sources.hpp"
#include "events.hpp"
#include "rollback_ops.hpp"
#include "support.hpp"

namespace zelk::gui {
namespace {

using test::ColumnHost;
using test::make_job;
using test::read_text;
using test::TempDatabase;
using test::TempDir;
using test::test_channel;
using test::write_text;
using webui::text_content;

// A real clip is needed because the tests analyse the folder again after a rollback and expect
// this file among the analysed ones, not among the failures.
const std::string kClip = "NEWS_D_0416_V01.00AB12CD34.mxf";

// Puts a real clip into `folder` under names[0] and renames it to each following name in place, one
// run per rename, through the engine's execution; run i is stamped "2026-01-0{i+1}T10:00:00Z".
void rename_chain(const fs::path& folder, const std::vector<std::string>& names) {
  // The ASSERT macros below need a void function, and a failure in one leaves only this helper,
  // not the calling test.
  fs::create_directories(folder);
  fs::copy_file(fs::path(ZELK_FIXTURES_DIR) / "ffmpeg" / kClip, folder / names.front());
  for (std::size_t i = 1; i < names.size(); ++i) {
    // Each pass renames the file left by the pass before, so the order of names matters. Four
    // names give three runs with one entry each.
    auto report = pipeline::execute_plan(
        {PlanItem{test::scanned(folder / names[i - 1], "NEWS", mxf::TrackKind::Video, 1), folder / names[i]}}, "move",
        folder, [](const FileProgress&) {});
    ASSERT_TRUE(report.ok()) << report.error().display();
  }
  // The engine stamps runs with the current time, so the stamps are replaced with fixed ones. The
  // pattern has room for one digit, which limits a chain to nine runs.
  auto history = rollback::load_history(folder);
  ASSERT_TRUE(history.ok());
  for (std::size_t i = 0; i < history->runs.size(); ++i) {
    history->runs[i].created_utc = fmt::format("2026-01-0{}T10:00:00Z", i + 1);
  }
  ASSERT_TRUE(rollback::save_history(folder, *history).ok());
}

// A folder whose history holds one run without entries, stamped "2026-01-01T10:00:00Z".
void empty_run(const fs::path& folder) {
  fs::create_directories(folder);
  // A plan without items still leaves a run in the history, and that is the case this helper
  // exists to produce.
  ASSERT_TRUE(pipeline::execute_plan({}, "copy", folder, [](const FileProgress&) {}).ok());
  auto history = rollback::load_history(folder);
  ASSERT_TRUE(history.ok());
  history->runs.at(0).created_utc = "2026-01-01T10:00:00Z";
  ASSERT_TRUE(rollback::save_history(folder, *history).ok());
}

// The standard chain: run 0 renames the clip to b.mxf, run 1 to c.mxf, run 2 to d.mxf.
void three_runs(const fs::path& folder) { rename_chain(folder, {kClip, "b.mxf", "c.mxf", "d.mxf"}); }

// Directory iteration has no defined order, so the names are sorted before tests compare them. The
// extension filter leaves out the history files beside the clips.
std::vector<std::string> mxf_names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) {
    if (e.path().extension() == ".mxf") names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string summary(const std::optional<RollbackFolderView>& view) {
  if (!view) return "none";
  std::string out = view->selected ? std::to_string(*view->selected) : "-";
  for (const RenamePointView& p : view->points) {
    out += fmt::format(";{} {} {}>{} {}/{}", p.created_utc, p.operation, p.sample_original, p.sample_current,
                       p.undoable, p.files);
  }
  return out;
}

TEST(RollbackFolderView, PointsFromTheFoldersHistory) {
  TempDir dir;
  struct Case {
    std::string name;
    std::function<fs::path()> folder;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"three runs, oldest first, first run selected",
       [&] {
         three_runs(dir / "three");
         return dir / "three";
       },
       "0;2026-01-01T10:00:00Z move " + kClip +
           ">b.mxf 1/1;2026-01-02T10:00:00Z move b.mxf>c.mxf 1/1;"
           "2026-01-03T10:00:00Z move c.mxf>d.mxf 1/1"},
      {"run without entries",
       [&] {
         empty_run(dir / "empty-run");
         return dir / "empty-run";
       },
       "0;2026-01-01T10:00:00Z copy > 0/0"},
      {"old per-run record without operation, part undone",
       [&] {
         // The record has no operation, so "rename" is shown. Its first entry is already rolled
         // back, which leaves 1 of 2 undoable, yet that entry still supplies the sample names.
         write_text(dir / "old" / "rollback-1.zelk",
                    R"({"created_utc": "T0", "entries": [)"
                    R"({"original_path": "/x/a.mxf", "new_path": "/x/b.mxf", "status": "RolledBack"},)"
                    R"({"original_path": "/x/c.mxf", "new_path": "/x/d.mxf", "status": "Done"}]})");
         return dir / "old";
       },
       "0;T0 rename a.mxf>b.mxf 1/2"},
      {"no history file",
       [&] {
         fs::create_directories(dir / "plain");
         return dir / "plain";
       },
       "none"},
      {"history without runs",
       [&] {
         // A history that parses but lists no runs offers no point to choose, so it gives no view,
         // just like a missing file.
         write_text(dir / "no-runs" / "rollback.zelk", R"({"runs": []})");
         return dir / "no-runs";
       },
       "none"},
      {"unreadable history",
       [&] {
         // Here an unreadable history looks the same as none. The difference is reported at
         // intake, as a message on the job.
         write_text(dir / "broken" / "rollback.zelk", "{not json");
         return dir / "broken";
       },
       "none"},
      {"folder that does not exist", [&] { return dir / "gone"; }, "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(summary(rollback_folder_view(c.folder())), c.expected);
  }
}

// ---- job intake ----

TEST(RollbackIntake, FolderWithHistoryOffersTheDialogInsteadOfAnalysing) {
  struct Case {
    std::optional<std::string> project;
    std::string key;
  };
  // Without a current project the folders are recorded under "_default", so the whole flow runs
  // once for each key.
  for (const Case& c : {Case{std::nullopt, "_default"}, Case{"Show", "Show"}}) {
    SCOPED_TRACE(c.key);
    TempDatabase db;
    TempDir dir;
    three_runs(dir / "card");
    fs::create_directories(dir / "plain");
    AppState initial;
    initial.current_project = c.project;
    ColumnHost col(RollbackDialogModal, initial);

    // One job takes both folders. A single folder with history is enough to hold back the analysis
    // of the entire job.
    add_job(col.state(), col.sender(), {dir / "plain", dir / "card"});
    col.host().settle();
    const AppState& s = col.peek();
    ASSERT_EQ(s.jobs.size(), 1u);
    EXPECT_TRUE(s.jobs[0].state.is<JobState::RollbackFound>());
    EXPECT_FALSE(s.offer_project_dialog);
    ASSERT_TRUE(s.rollback_dialog);
    EXPECT_EQ(s.rollback_dialog->job_id, 0u);
    ASSERT_EQ(s.rollback_dialog->folders.size(), 1u);  // the folder without history has no row
    EXPECT_EQ(s.rollback_dialog->folders[0].folder, dir / "card");
    EXPECT_TRUE(col.host().exists(".modal-overlay .rollback-folder"));

    auto store = MemoryStore::open();
    ASSERT_TRUE(store.ok());
    auto recorded = store->list_folders(c.key);
    ASSERT_TRUE(recorded.ok());
    // Recording does not depend on history: both folders of the job are stored while the dialog is
    // still open.
    EXPECT_NE(std::find(recorded->begin(), recorded->end(), dir / "card"), recorded->end());
    EXPECT_NE(std::find(recorded->begin(), recorded->end(), dir / "plain"), recorded->end());

    // A second folder with history waits behind the first; one without history is analysed at once.
    three_runs(dir / "card2");
    add_job(col.state(), col.sender(), {dir / "card2"});
    add_job(col.state(), col.sender(), {dir / "plain"});
    col.host().settle();
    // The open dialog stays with job 0, and job 1 is appended to its queue instead of replacing
    // it.
    EXPECT_EQ(col.peek().rollback_dialog->job_id, 0u);
    EXPECT_EQ(col.peek().rollback_dialog->queue, std::vector<JobId>{1});
    EXPECT_EQ(text_content(col.host().find(".modal-note")),
              "1 more job(s) with rename history after this one — each gets the same choice.");
    // Job 2 reaches Ready while the other two still wait, so an open dialog does not block the
    // analysis of unrelated jobs.
    ASSERT_TRUE(col.pump_until([](const AppState& w) { return w.jobs[2].state.is<JobState::Ready>(); }));
    EXPECT_TRUE(col.peek().jobs[0].state.is<JobState::RollbackFound>());
    EXPECT_TRUE(col.peek().jobs[1].state.is<JobState::RollbackFound>());
    // Offering the dialog changes nothing on disk; the clip still has its newest name.
    EXPECT_EQ(mxf_names(dir / "card"), std::vector<std::string>{"d.mxf"});
  }
}

// A history that cannot be read is not taken for a folder never renamed: the job says so, and the
// folder is analysed as it is.
TEST(RollbackIntake, UnreadableHistoryIsSaidOnTheJob) {
  TempDatabase db;
  TempDir dir;
  fs::create_directories(dir / "card");
  // Two kinds of damage are covered: text that is not JSON in the current history file, and a byte
  // that is never valid UTF-8 in an older per-run record.
  write_text(dir / "card" / "rollback.zelk", "{\"runs\": [oops]}");
  write_text(dir / "other" / "rollback-1.zelk", "\xff");
  ColumnHost col(RollbackDialogModal);
  add_job(col.state(), col.sender(), {dir / "card", dir / "other"});
  col.host().settle();
  const AppState& s = col.peek();
  ASSERT_EQ(s.jobs.size(), 1u);
  EXPECT_FALSE(s.rollback_dialog);
  EXPECT_TRUE(s.jobs[0].state.is<JobState::Analyzing>());
  // Each unreadable folder gets its own line, in the order the folders were added, and names the
  // exact file that failed.
  EXPECT_EQ(s.jobs[0].rollback_message,
            "rollback history " + (dir / "card" / "rollback.zelk").string() +
                " cannot be read: " + rollback::load_history(dir / "card").error().display() + "\n" +
                "rollback history " + (dir / "other" / "rollback-1.zelk").string() +
                " cannot be read: IO error: stream did not contain valid UTF-8");
  // The wait ends on any state other than Analyzing, because the test does not care how the
  // analysis turns out.
  ASSERT_TRUE(col.pump_until([](const AppState& w) { return !w.jobs[0].state.is<JobState::Analyzing>(); }));
}

// ---- the two buttons and the queue ----

TEST(RollbackDialog, EachButtonMovesToTheNextJob) {
  TempDatabase db;
  TempDir dir;
  three_runs(dir / "a");
  three_runs(dir / "b");
  // Kept as text so that the end of the test can show that Continue left the history file
  // unchanged byte for byte.
  const std::string history_a = read_text(dir / "a" / "rollback.zelk");
  ColumnHost col(RollbackDialogModal);
  add_job(col.state(), col.sender(), {dir / "a"});
  add_job(col.state(), col.sender(), {dir / "b"});
  auto& host = col.host();
  host.settle();

  // Continue ignores the chosen point and leaves the history alone.
  host.click(host.find_text(".slash-option",
                            "Before 2026-01-03T10:00:00Z"
                            "1 files (move, 1 undoable) · "
                            "restores e.g. c.mxf (currently d.mxf)"));
  // The newest run is listed first but has index 2. The selection stores the run's index, not its
  // row.
  EXPECT_EQ(col.peek().rollback_dialog->folders[0].selected, std::optional<std::uint64_t>(2));
  host.click(host.find_text("button", "Continue"));
  // Continue starts the analysis of job 0 and hands the dialog to job 1 in the same step, leaving
  // the queue empty and the note gone.
  EXPECT_TRUE(col.peek().jobs[0].state.is<JobState::Analyzing>());
  ASSERT_TRUE(col.peek().rollback_dialog);
  EXPECT_EQ(col.peek().rollback_dialog->job_id, 1u);
  EXPECT_TRUE(col.peek().rollback_dialog->queue.empty());
  EXPECT_FALSE(host.exists(".modal-note"));
  EXPECT_EQ(text_content(host.find(".rollback-folder-dir")), (dir / "b").string());

  // Roll Back on the second job closes the dialog and restores its first names.
  host.click(host.find_text("button", "Roll Back"));
  EXPECT_FALSE(host.exists(".modal-overlay"));
  // Both jobs must become Ready: job 0 after its plain analysis, job 1 after the rollback and the
  // analysis that follows it.
  ASSERT_TRUE(col.pump_until([](const AppState& w) {
    return w.jobs[0].state.is<JobState::Ready>() && w.jobs[1].state.is<JobState::Ready>();
  }));
  // The count is of renames undone, not of files: one clip taken back through three runs gives 3.
  EXPECT_EQ(col.peek().jobs[1].rollback_message, "Rollback complete: 3 restored, 0 failed");
  EXPECT_EQ(mxf_names(dir / "b"), std::vector<std::string>{kClip});
  EXPECT_EQ(col.peek().jobs[1].analysis->files.at(0).path, dir / "b" / kClip);
  EXPECT_EQ(read_text(dir / "a" / "rollback.zelk"), history_a);
  EXPECT_EQ(mxf_names(dir / "a"), std::vector<std::string>{"d.mxf"});
  // Continue is not a rollback, so it leaves no message on the job.
  EXPECT_FALSE(col.peek().jobs[0].rollback_message);
}

TEST(RollbackDialog, QueuedJobsThatWereRemovedOrLostTheirHistory) {
  TempDir dir;
  three_runs(dir / "kept");
  fs::create_directories(dir / "cleared");
  AppState s;
  // Ids 0, 2 and 3 sit at positions 0, 1 and 2, so a lookup that mistook an id for a position
  // would pick the wrong job.
  for (JobId id : {0, 2, 3}) s.jobs.push_back(make_job(id, JobState::RollbackFound{}));
  s.jobs[1].folders = {dir / "cleared"};
  s.jobs[2].folders = {dir / "kept"};
  // The fields are the folder views, the queue of waiting jobs and the job now shown. Job 0 is
  // shown and the other three ids wait, of which 1 has no job behind it.
  s.rollback_dialog = RollbackDialog{{}, {1, 2, 3}, 0};

  // Job 1 was removed: passed over. Job 2's history is gone: it still gets its dialog to end its wait.
  auto first = take_rollback_dialog(s);
  // Taking returns the dialog that was open and puts the next listed job's dialog in its place.
  ASSERT_TRUE(first);
  EXPECT_EQ(first->job_id, 0u);
  ASSERT_TRUE(s.rollback_dialog);
  EXPECT_EQ(s.rollback_dialog->job_id, 2u);
  // The dialog opens with no rows at all. Skipping job 2 instead would leave it in RollbackFound
  // with nothing to move it on.
  EXPECT_TRUE(s.rollback_dialog->folders.empty());
  EXPECT_EQ(s.rollback_dialog->queue, std::vector<JobId>{3});

  EXPECT_EQ(take_rollback_dialog(s)->job_id, 2u);
  ASSERT_TRUE(s.rollback_dialog);
  EXPECT_EQ(s.rollback_dialog->job_id, 3u);
  // The views of a queued job are read when its turn comes. Job 3 therefore arrives with its
  // history loaded and the oldest run selected, although the queue held only its id.
  EXPECT_EQ(summary(s.rollback_dialog->folders.at(0)).substr(0, 2), "0;");
  EXPECT_TRUE(s.rollback_dialog->queue.empty());

  // Taking the last dialog closes it, and taking once more yields nothing, so callers have to
  // check the result.
  EXPECT_EQ(take_rollback_dialog(s)->job_id, 3u);
  EXPECT_FALSE(s.rollback_dialog);
  EXPECT_FALSE(take_rollback_dialog(s));
}

// ---- the rollback-to-point thread ----

TEST(RollbackToPoint, OutcomeTextsAndFilesOnDisk) {
  struct Case {
    std::string name;
    // Prepares the folders and gives the dialog's views with their selections.
    std::function<std::vector<RollbackFolderView>(const TempDir&)> setup;
    // A function rather than a string, because the failure text contains the path of a temporary
    // folder that exists only once the case runs.
    std::function<std::string(const TempDir&)> text;
    std::vector<std::string> names_in_a;  // the MXF files in folder "a" afterwards
  };
  // The view is read before the case changes anything else on disk. Later changes make it out of
  // date, as when a folder is altered while the dialog is open.
  auto chain_with_point = [](const TempDir& d, std::optional<std::uint64_t> point) {
    three_runs(d / "a");
    auto view = rollback_folder_view(d / "a");
    view->selected = point;
    return std::vector<RollbackFolderView>{*view};
  };
  const std::vector<Case> cases = {
      {"default point restores the names from before the first run",
       [&](const TempDir& d) { return chain_with_point(d, 0); },
       [](const TempDir&) { return std::string("Rollback complete: 3 restored, 0 failed"); },
       {kClip}},
      {"newest point undoes only the newest run",
       [&](const TempDir& d) { return chain_with_point(d, 2); },
       [](const TempDir&) { return std::string("Rollback complete: 1 restored, 0 failed"); },
       {"c.mxf"}},
      {"every folder kept",
       [&](const TempDir& d) { return chain_with_point(d, std::nullopt); },
       [](const TempDir&) { return std::string("No rollback — keeping current names"); },
       {"d.mxf"}},
      {"no views at all",
       [&](const TempDir& d) {
         // The folder does have history, but without a view for it the worker has no selection to
         // act on and leaves it alone.
         three_runs(d / "a");
         return std::vector<RollbackFolderView>{};
       },
       [](const TempDir&) { return std::string("No rollback — keeping current names"); },
       {"d.mxf"}},
      {"point already undone",
       [&](const TempDir& d) {
         auto views = chain_with_point(d, 2);
         // The run is undone behind the view's back, so the view still calls it undoable. The
         // worker finds nothing left to restore and gives the same text as for a kept folder.
         EXPECT_TRUE(rollback::execute_from(d / "a", 2).ok());
         return views;
       },
       [](const TempDir&) { return std::string("No rollback — keeping current names"); },
       {"c.mxf"}},
      {"original name taken by another file",
       [&](const TempDir& d) {
         auto views = chain_with_point(d, 2);
         // The rename back to c.mxf would overwrite this file. It is counted as failed instead,
         // and both files stay where they are.
         write_text(d / "a" / "c.mxf", "someone else's");
         return views;
       },
       [](const TempDir&) { return std::string("Rollback complete: 0 restored, 1 failed"); },
       {"c.mxf", "d.mxf"}},
      {"history unreadable by the time of the rollback",
       [&](const TempDir& d) {
         auto views = chain_with_point(d, 0);
         // The view was read while the history was still good, so the worker meets the damage only
         // when it loads the file itself. The clip keeps its newest name.
         write_text(d / "a" / "rollback.zelk", "{not json");
         return views;
       },
       [](const TempDir& d) {
         return fmt::format("Rollback failed: {}: {}", (d / "a").string(),
                            rollback::load_history(d / "a").error().display());
       },
       {"d.mxf"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir d;
    auto views = c.setup(d);
    auto [sender, events] = test_channel();
    rollback_to_point_worker(views, {d / "a"}, sender, 4);
    const auto got = events();
    ASSERT_GE(got.size(), 2u);
    // The rollback report has to come first, since the events after it belong to the new analysis
    // and move the job on from there.
    auto* finished = std::get_if<JobEvent::RollbackFinished>(&got.front().v);
    ASSERT_TRUE(finished);
    EXPECT_EQ(finished->job_id, 4u);
    // Even a failed rollback arrives as a success value with the failure in its text. An error
    // value would get a second "Rollback failed: " from the reducer.
    ASSERT_TRUE(finished->result.ok());
    EXPECT_EQ(finished->result->text, c.text(d));
    EXPECT_EQ(mxf_names(d / "a"), c.names_in_a);

    // The job is analysed again after the report, and its analysis sees the names now on disk.
    AppState s;
    s.jobs.push_back(make_job(4, JobState::RollbackFound{}, {d / "a"}));
    // The events are replayed in the order sent, and the message must survive the analysis events
    // that follow it.
    for (auto e : got) apply_event(s, std::move(e));
    EXPECT_TRUE(s.jobs[0].state.is<JobState::Ready>());
    EXPECT_EQ(s.jobs[0].rollback_message, c.text(d));
    ASSERT_TRUE(s.jobs[0].analysis);
    std::vector<std::string> seen;
    for (const auto& f : s.jobs[0].analysis->files) seen.push_back(f.path.filename().string());
    // Failures are collected too, because the plain text file named c.mxf in one case is no
    // readable clip and would be missing from the analysed files.
    for (const auto& f : s.jobs[0].analysis->failures) seen.push_back(f.first.filename().string());
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, c.names_in_a);
  }
}

TEST(RollbackToPoint, FolderWhoseHistoryCannotBeSavedFailsTheWholeTextButOthersRollBack) {
  TempDir d;
  three_runs(d / "good");
  // An older per-run history loads, but rollback.zelk cannot replace the folder that stands in its place.
  rename_chain(d / "stuck", {kClip, "b.mxf"});
  // The run is turned back into a per-run record, so the folder has history only in the older form
  // once rollback.zelk is removed.
  auto record = rollback::to_json(rollback::load_history(d / "stuck")->runs.at(0));
  ASSERT_TRUE(record.ok());
  write_text(d / "stuck" / "rollback-1.zelk", *record);
  fs::remove(d / "stuck" / "rollback.zelk");
  // The view has to exist for the worker to try this folder at all, so its absence would make the
  // rest of the test meaningless.
  auto stuck = rollback_folder_view(d / "stuck");
  ASSERT_TRUE(stuck);
  // Writing a file below rollback.zelk makes that name a directory, which a saved history file
  // cannot replace.
  write_text(d / "stuck" / "rollback.zelk" / "keep", "");
  // The folder that fails comes first, so the good one is rolled back only if the worker carries
  // on after a failure.
  std::vector<RollbackFolderView> views{*stuck, *rollback_folder_view(d / "good")};

  auto [sender, events] = test_channel();
  rollback_to_point_worker(views, {d / "stuck", d / "good"}, sender, 1);
  const auto got = events();
  auto* finished = std::get_if<JobEvent::RollbackFinished>(&got.front().v);
  ASSERT_TRUE(finished);
  ASSERT_TRUE(finished->result.ok());
  const std::string text = finished->result->text;
  const std::string prefix = fmt::format("Rollback failed: {}: ", (d / "stuck").string());
  EXPECT_EQ(text.substr(0, prefix.size()), prefix);
  // Some cause must follow the prefix, but its wording depends on the system and is not compared.
  EXPECT_GT(text.size(), prefix.size());
  EXPECT_EQ(mxf_names(d / "good"), std::vector<std::string>{kClip});
  // The last event is a successful analysis: one folder's failed rollback does not keep the job
  // from being analysed again.
  EXPECT_TRUE(std::get<JobEvent::AnalysisFinished>(got.back().v).result.ok());
}

// ---- the dialog's elements ----

void collect(const webui::El& el, std::string_view cls, std::vector<const webui::El*>& out) {
  // An element is added before its children, so matches come out in document order, top to bottom,
  // which the position arguments of the helpers below rely on.
  if (el.has_class(cls)) out.push_back(&el);
  for (const webui::El& kid : el.kids()) collect(kid, cls, out);
}

// The texts of the elements with class `cls` inside folder row `row` of the dialog.
std::vector<std::string> row_texts(ColumnHost& col, std::size_t row, std::string_view cls) {
  std::vector<const webui::El*> found;
  // A row that does not exist throws here, which fails the test instead of reading past the end.
  collect(*col.host().find_all(".rollback-folder").at(row), cls, found);
  std::vector<std::string> out;
  out.reserve(found.size());
  for (const webui::El* el : found) out.push_back(text_content(*el));
  return out;
}

// The option of folder row `row` at position `option`, top to bottom.
const webui::El& row_option(ColumnHost& col, std::size_t row, std::size_t option) {
  std::vector<const webui::El*> found;
  collect(*col.host().find_all(".rollback-folder").at(row), "slash-option", found);
  // The reference points into the host's current tree, so callers use it at once and ask again
  // after each click.
  return *found.at(option);
}

TEST(RollbackDialogView, PointsNewestFirstWithOneSelectedOptionPerFolder) {
  TempDir dir;
  three_runs(dir / "three");
  rename_chain(dir / "one", {kClip, "x.mxf"});
  empty_run(dir / "none");
  AppState s;
  // No jobs with ids 7 and 8 exist. The note counts the queue entries as they are, which gives the
  // 2 expected below.
  s.rollback_dialog = RollbackDialog{rollback_folder_views({dir / "three", dir / "one", dir / "none"}), {7, 8}, 0};
  ColumnHost col(RollbackDialogModal, s);
  auto& host = col.host();

  EXPECT_EQ(text_content(host.find(".modal-title")), "Zelk rename history found");
  EXPECT_EQ(col.texts(".rollback-folder-dir"),
            (std::vector<std::string>{(dir / "three").string(), (dir / "one").string(), (dir / "none").string()}));
  // Rows run from the newest run to the oldest, then the keep option. Only run 0 is marked as
  // giving the original names, since undoing from there undoes every run.
  EXPECT_EQ(row_texts(col, 0, "rollback-point-label"),
            (std::vector<std::string>{"Before 2026-01-03T10:00:00Z", "Before 2026-01-02T10:00:00Z",
                                      "Before 2026-01-01T10:00:00Z — original names", "Don't roll back"}));
  EXPECT_EQ(row_texts(col, 0, "rollback-point-sub"),
            (std::vector<std::string>{"1 files (move, 1 undoable) · restores e.g. c.mxf (currently d.mxf)",
                                      "1 files (move, 1 undoable) · restores e.g. b.mxf (currently c.mxf)",
                                      "1 files (move, 1 undoable) · restores e.g. " + kClip + " (currently b.mxf)",
                                      "Keep the current names"}));
  EXPECT_EQ(row_texts(col, 1, "rollback-point-label"),
            (std::vector<std::string>{"Before 2026-01-01T10:00:00Z — original names", "Don't roll back"}));
  // A run without entries has no sample names, so the text has two spaces after "e.g." and nothing
  // after "currently".
  EXPECT_EQ(row_texts(col, 2, "rollback-point-sub").front(),
            "0 files (copy, 0 undoable) · restores e.g.  (currently )");
  // Every folder starts on its oldest run.
  EXPECT_EQ(col.texts(".slash-option.selected .rollback-point-label").size(), 3u);
  EXPECT_EQ(text_content(host.find(".modal-note")),
            "2 more job(s) with rename history after this one — each gets the same choice.");

  // Choosing a point or the keep option changes only that folder.
  host.click(row_option(col, 0, 1));
  // This folder has a single run, so its option 1 is already the keep option; in the first folder
  // option 1 is run 1.
  host.click(row_option(col, 1, 1));
  const auto& folders = col.peek().rollback_dialog->folders;
  EXPECT_EQ(folders[0].selected, std::optional<std::uint64_t>(1));
  EXPECT_EQ(folders[1].selected, std::nullopt);
  EXPECT_EQ(folders[2].selected, std::optional<std::uint64_t>(0));
  EXPECT_EQ(col.texts(".slash-option.selected .rollback-point-label"),
            (std::vector<std::string>{"Before 2026-01-02T10:00:00Z", "Don't roll back",
                                      "Before 2026-01-01T10:00:00Z — original names"}));
}

// A folder view of `points` runs without entries, run i stamped "T{i}".
RollbackFolderView numbered_points(const fs::path& folder, std::size_t points) {
  // Built in memory without touching the disk, which keeps a history of 200,000 runs cheap enough
  // to test.
  RollbackFolderView view;
  view.selected = 0;
  view.folder = folder;
  for (std::size_t i = 0; i < points; ++i) view.points.push_back({fmt::format("T{}", i), "move", "", "", 0, 0});
  return view;
}

TEST(RollbackDialogView, LongHistoryListsTheNewestPointsThenPointZero) {
  // The limit applies to the newest points, and point 0 is listed in addition to them. A folder
  // therefore shows up to kListed + 1 point rows before anything is left out.
  constexpr std::size_t kListed = kListedRenamePoints;
  struct Case {
    std::size_t points;
    std::vector<std::size_t> listed;  // the point rows, top to bottom
    std::string note;                 // between the newest points and point 0; "" for none
  };
  auto newest_then_zero = [&](std::size_t n) {
    std::vector<std::size_t> v;
    // The index is compared before it is lowered, so the loop gives n - 1 down to n - kListed.
    // With n = kListed + 2 it stops at 2, and adding 0 leaves out only point 1. A count below
    // kListed would wrap around, since the type is unsigned.
    for (std::size_t i = n; i-- > n - kListed;) v.push_back(i);
    v.push_back(0);
    return v;
  };
  auto all = [](std::size_t n) {
    std::vector<std::size_t> v;
    // Comparing before lowering lets the unsigned index reach 0 and then stop without wrapping
    // into use.
    for (std::size_t i = n; i-- > 0;) v.push_back(i);
    return v;
  };
  const std::vector<Case> cases = {
      {kListed + 1, all(kListed + 1), ""},
      {kListed + 2, newest_then_zero(kListed + 2), "1 older rename points not listed"},
      {200'000, newest_then_zero(200'000), "199899 older rename points not listed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.points);
    AppState s;
    // The second folder has only two points and must be listed in full, which shows that the limit
    // counts per folder and not over the dialog.
    s.rollback_dialog =
        RollbackDialog{{numbered_points("/cards/long", c.points), numbered_points("/cards/short", 2)}, {}, 0};
    ColumnHost col(RollbackDialogModal, s);
    std::vector<std::string> labels;
    for (std::size_t i : c.listed)
      labels.push_back(i == 0 ? "Before T0 — original names" : fmt::format("Before T{}", i));
    labels.push_back("Don't roll back");
    EXPECT_EQ(row_texts(col, 0, "rollback-point-label"), labels);
    EXPECT_EQ(row_texts(col, 1, "rollback-point-label"),
              (std::vector<std::string>{"Before T1", "Before T0 — original names", "Don't roll back"}));
    const auto& row = col.host().find_all(".rollback-folder").at(0)->kids();
    // The third case works out as 200,000 points less the 100 newest and point 0, so 199,899 are
    // not listed.
    if (c.note.empty()) {
      EXPECT_FALSE(col.host().exists(".rollback-folder .modal-note"));
    } else {
      // Just above point 0, the row before the keep option.
      ASSERT_GE(row.size(), 3u);
      // Counted from the end, the row's children are the keep option, point 0 and then the note,
      // hence the offset of 3.
      EXPECT_EQ(row[row.size() - 3].attr_value("class"), "modal-note");
      EXPECT_EQ(text_content(row[row.size() - 3]), c.note);
    }
    EXPECT_EQ(col.texts(".slash-option.selected .rollback-point-label"),
              (std::vector<std::string>{"Before T0 — original names", "Before T0 — original names"}));

    // A listed point chooses its own index; point 0 stays choosable below the note.
    col.host().click(row_option(col, 0, 1));
    // Row 1 stands for the second newest run, so the selection must be that run's index and not
    // the row number.
    EXPECT_EQ(col.peek().rollback_dialog->folders[0].selected, std::optional<std::uint64_t>(c.listed[1]));
    EXPECT_EQ(col.peek().rollback_dialog->folders[1].selected, std::optional<std::uint64_t>(0));
    // Point 0 is the last entry in the list, so its position is the size less one; the keep option
    // follows it.
    col.host().click(row_option(col, 0, c.listed.size() - 1));
    EXPECT_EQ(col.peek().rollback_dialog->folders[0].selected, std::optional<std::uint64_t>(0));
    // After two clicks the host's markup must still equal its element tree written out afresh.
    EXPECT_EQ(col.host().html(), webui::to_html(col.host().tree()));
  }
}

TEST(RollbackDialogView, RollBackWithEveryFolderKeptTouchesNothingAndAnalysesAgain) {
  TempDatabase db;
  TempDir dir;
  three_runs(dir / "card");
  // Saved before the dialog opens, to be compared with the file once Roll Back has run with
  // nothing selected.
  const std::string history = read_text(dir / "card" / "rollback.zelk");
  ColumnHost col(RollbackDialogModal);
  add_job(col.state(), col.sender(), {dir / "card"});
  auto& host = col.host();
  host.settle();
  // An option's text is its label and its subtitle joined without a space, so the search string
  // runs the two together.
  host.click(host.find_text(".slash-option", "Don't roll backKeep the current names"));
  EXPECT_FALSE(host.exists(".modal-note"));
  host.click(host.find_text("button", "Roll Back"));
  EXPECT_FALSE(host.exists(".modal-overlay"));
  // Roll Back still starts the worker when every folder is kept, because the job needs its
  // analysis to leave the waiting state.
  ASSERT_TRUE(col.pump_until([](const AppState& w) { return w.jobs[0].state.is<JobState::Ready>(); }));
  EXPECT_EQ(col.peek().jobs[0].rollback_message, "No rollback — keeping current names");
  EXPECT_EQ(mxf_names(dir / "card"), std::vector<std::string>{"d.mxf"});
  EXPECT_EQ(read_text(dir / "card" / "rollback.zelk"), history);
}

TEST(RollbackDialogView, NothingWhileClosedAndMarkupInPathsShowsAsText) {
  ColumnHost closed(RollbackDialogModal);
  EXPECT_FALSE(closed.host().exists(".modal-overlay"));

  TempDir dir;
  // Both the folder and the renamed clip carry markup, as the dialog prints paths from both.
  // Neither name has a slash, so each stays a single path component.
  const fs::path hostile = dir / "<img src=x onerror=alert(1)>";
  rename_chain(hostile, {kClip, "<img src=y onerror=alert(2)>.mxf"});
  // History paths are UTF-8 by format, but the folder holding the history need not be.
  const fs::path bad = dir / "bad\xff";
  // The byte 0xff never occurs in valid UTF-8, so the dialog has to replace it before it can show
  // the path. The history itself is valid and gives the folder a row.
  write_text(bad / "rollback.zelk", R"({"runs": [{"created_utc": "T", "operation": "move", "entries": []}]})");
  AppState s;
  s.rollback_dialog = RollbackDialog{rollback_folder_views({hostile, bad}), {}, 0};
  ColumnHost col(RollbackDialogModal, s);
  auto& host = col.host();
  EXPECT_EQ(col.texts(".rollback-folder-dir"),
            (std::vector<std::string>{hostile.string(), dir.path().string() + "/bad\uFFFD"}));
  // The tags are expected as literal text in the subtitle, with nothing stripped.
  EXPECT_NE(col.texts(".rollback-point-sub").front().find("(currently <img src=y onerror=alert(2)>.mxf)"),
            std::string::npos);
  // No element may come from a path. The escaped form in the page's markup confirms that the name
  // was written out and not dropped.
  EXPECT_FALSE(host.exists("img"));
  EXPECT_FALSE(host.exists("script"));
  EXPECT_NE(host.html().find("&lt;img src=x onerror=alert(1)&gt;"), std::string::npos);
}

}  // namespace
}  // namespace zelk::gui
