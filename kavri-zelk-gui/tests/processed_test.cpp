/*
 * Renders the processed column in a test page and checks its job cards, progress, results,
 * rollback button and run history through CSS selectors and text. A test changes the state with
 * col.update or a click, then reads the page through host and the state through peek. Loading the
 * history and rolling back finish later than the click that starts them, so those tests wait with
 * pump_until before they check the outcome. The tests that reach the project database set up a
 * TempDatabase before the column is made.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "components/processed.hpp"
#include "support.hpp"

namespace zelk::gui {
namespace {

using test::ColumnHost;
using test::make_job;
using test::TempDatabase;
using test::TempDir;
using test::write_text;
using webui::text_content;

// Numbers the files from 0 so that rows can be told apart: report(60, 2) completes F0 to F59 and
// fails X0 and X1. The paths are plain text; nothing is written to disk.
ExecutionReport report(std::size_t completed, std::size_t failed = 0) {
  ExecutionReport r;
  r.rollback_file = "/dest/rollback.zelk";
  r.operation = "copy";
  for (std::size_t i = 0; i < completed; ++i) {
    r.completed.push_back({"/src/F" + std::to_string(i) + ".mxf", "/dest/G" + std::to_string(i) + ".mxf"});
  }
  for (std::size_t i = 0; i < failed; ++i)
    r.failures.push_back({"/src/X" + std::to_string(i) + ".mxf", "IO error: full"});
  return r;
}

// The job takes id 0, so next_job_id moves to 1 to keep ids unique.
AppState one_job(JobState state) {
  AppState s;
  s.jobs.push_back(make_job(0, std::move(state)));
  s.next_job_id = 1;
  return s;
}

TEST(ProcessedColumn, CardsOnlyForProcessedStates) {
  AppState s;
  JobId id = 0;
  for (const JobState& st :
       {JobState(JobState::Analyzing{}), JobState(JobState::Ready{}), JobState(JobState::RollbackFound{}),
        JobState(JobState::Processing{1, 2}), JobState(JobState::Done{}), JobState(JobState::RolledBack{}),
        JobState(JobState::Failed{"IO error: gone"})}) {
    // Each job needs its own id, since the column holds all seven at once.
    s.jobs.push_back(make_job(id++, st));
  }
  auto items = processed_items(s);
  // Analyzing, Ready and RollbackFound give no card, so the four left are Processing, Done,
  // RolledBack and Failed, in job order; index 3 is the failed one.
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0].chip_label, "Processing 1/2");
  EXPECT_EQ(items[3].error, std::optional<std::string>("IO error: gone"));

  ColumnHost col(ProcessedColumn, s);
  EXPECT_EQ(col.texts(".job-card .chip"),
            (std::vector<std::string>{"Processing 1/2", "Done", "Rolled back", "Failed"}));
  EXPECT_FALSE(col.host().exists(".processed-empty"));
  // A failed analysis shows only its error.
  const auto cards = col.host().find_all("div.job-card");
  EXPECT_EQ(cards[3]->attr_value("class"), "job-card failed");
  EXPECT_EQ(text_content(col.host().find(".job-card.failed .banner.red")), "IO error: gone");
}

TEST(ProcessedColumn, ProgressWidthAndCounts) {
  struct Case {
    std::uint64_t done, total;
    std::string style;
  };
  // 0 of 0 must give 0% rather than a division by zero. The thirds pin rounding to the nearest
  // percent: 33.3 becomes 33 and 66.7 becomes 67, where cutting off would give 66.
  const Case cases[] = {{0, 0, "width: 0%;"}, {1, 3, "width: 33%;"}, {2, 3, "width: 67%;"}, {3, 3, "width: 100%;"}};
  for (const auto& c : cases) {
    EXPECT_EQ(progress_width(c.done, c.total), c.style);
    // The same numbers go through the whole column, so the helper and the style the page really
    // carries are both checked.
    ColumnHost col(ProcessedColumn, one_job(JobState::Processing{c.done, c.total}));
    EXPECT_EQ(col.host().find(".progress-track .progress-fill").attr_value("style"), c.style);
    EXPECT_EQ(text_content(col.host().find(".job-card .summary-line")),
              std::to_string(c.done) + " / " + std::to_string(c.total) + " files");
  }
}

TEST(ProcessedColumn, ResultsRollbackFileAndButton) {
  AppState s = one_job(JobState::Done{});
  // 60 completed files are more than the card lists, which separates the count in the summary from
  // the number of rows.
  s.jobs[0].report = report(60, 2);
  s.jobs[0].report->warnings = {"missing target: /dest/G1.mxf"};
  ColumnHost col(ProcessedColumn, s);
  auto& host = col.host();
  EXPECT_EQ(text_content(host.find(".job-card .summary-line")), "60 succeeded · 2 failed");
  // The summary counts all 60, but the rows for completed files stop at 50. The failures are
  // listed in addition and are not pushed out by that limit.
  EXPECT_EQ(host.find_all(".result-row .mark.ok").size(), 50u);
  EXPECT_EQ(host.find_all(".result-row .mark.err").size(), 2u);
  EXPECT_EQ(text_content(host.find(".result-row .path")), "F0.mxf → G0.mxf");
  // Rows 0 to 49 are the completed files, so index 50 is the first failure. A failure shows the
  // full source path with its error, while a completed row shows file names alone.
  EXPECT_EQ(text_content(*host.find_all(".result-row")[50]), "✗/src/X0.mxf: IO error: full");
  EXPECT_EQ(col.texts(".banner.amber li"), std::vector<std::string>{"missing target: /dest/G1.mxf"});
  EXPECT_EQ(text_content(host.find(".rollback-path")), "Rollback file: /dest/rollback.zelk");
  EXPECT_EQ(text_content(host.find(".result-actions .btn.danger")), "Rollback");

  // Rolled back: results and file stay, the button goes and the message shows.
  col.update([](AppState& w) {
    w.jobs[0].state = JobState::RolledBack{};
    w.jobs[0].rollback_message = "Rollback complete: 60 restored, 0 failed";
  });
  EXPECT_TRUE(host.exists(".rollback-path"));
  EXPECT_FALSE(host.exists(".result-actions"));
  // The rollback message is the last summary line of the card; the line with the counts still
  // comes before it.
  EXPECT_EQ(col.texts(".job-card .summary-line").back(), "Rollback complete: 60 restored, 0 failed");

  // A failed rollback keeps the button.
  col.update([](AppState& w) {
    // The state decides about the button: back in Done it shows again, even though a rollback
    // message is set.
    w.jobs[0].state = JobState::Done{};
    w.jobs[0].rollback_message = "Rollback failed: IO error: denied";
  });
  EXPECT_TRUE(host.exists(".result-actions .btn.danger"));
}

// The rollback dialog's undo is followed by a new analysis: its outcome stays on the job's card,
// with every file it could not restore, as does a history that could not be read.
TEST(ProcessedColumn, RollbackOutcomeStaysInViewAfterTheNewAnalysis) {
  // A Ready job has no card by its state alone, as the check before the update confirms. The card
  // below therefore comes from the rollback message.
  AppState s = one_job(JobState::Ready{});
  ColumnHost col(ProcessedColumn, s);
  auto& host = col.host();
  EXPECT_FALSE(host.exists(".job-card"));
  col.update([](AppState& w) {
    w.jobs[0].rollback_message = "Rollback complete: 6 restored, 2 failed";
    // The first failure repeats its path inside the error, and the row keeps both. The second path
    // holds angle brackets, which must come out as literal text.
    w.jobs[0].rollback_failures = {{"/card/a_new.mxf", "/card/a_new.mxf does not exist"},
                                   {"/card/<b>.mxf", "original /card/b.mxf already exists, refusing to overwrite"}};
  });
  ASSERT_TRUE(host.exists(".job-card"));
  EXPECT_EQ(col.texts(".job-card .summary-line"), std::vector<std::string>{"Rollback complete: 6 restored, 2 failed"});
  EXPECT_EQ(col.texts(".result-row .path"),
            (std::vector<std::string>{"/card/a_new.mxf: /card/a_new.mxf does not exist",
                                      "/card/<b>.mxf: original /card/b.mxf already exists, refusing to overwrite"}));
  EXPECT_EQ(host.find_all(".result-row .mark.err").size(), 2u);
  // There is nothing to roll back from a Ready job, so the card reports the outcome without
  // offering the button.
  EXPECT_FALSE(host.exists(".result-actions"));
}

TEST(ProcessedColumn, FoldedCardShowsTitleToggleAndChipOnly) {
  AppState s = one_job(JobState::Done{});
  s.jobs[0].report = report(1);
  ColumnHost col(ProcessedColumn, s);
  auto& host = col.host();
  const webui::El& toggle = host.find(".job-card .collapse-toggle");
  EXPECT_EQ(toggle.attr_value("title"), "Collapse");
  host.click(toggle);
  const webui::El& card = host.find("div.job-card");
  // Stops the test before kids()[1] could be read out of range, and at the same time proves that
  // results, rollback path and actions are gone from the folded card.
  ASSERT_EQ(card.kids().size(), 2u);
  // The toggle sits inside the title element, so its arrow is part of the title's text.
  EXPECT_EQ(text_content(card.kids()[0]), "card▸");
  EXPECT_EQ(host.find(".job-card .collapse-toggle").attr_value("title"), "Expand");
  EXPECT_EQ(text_content(card.kids()[1]), "Done");
  host.click(host.find(".job-card .collapse-toggle"));
  // The second click brings back the details, which shows that folding hides the report without
  // dropping it.
  EXPECT_TRUE(host.exists(".rollback-path"));
}

TEST(ProcessedColumn, HistoryStartsFoldedAndLoadsOnlyForAProject) {
  TempDatabase db;
  // Without a state argument no project is chosen, which is the case this test is about.
  ColumnHost col(ProcessedColumn);
  auto& host = col.host();
  EXPECT_EQ(text_content(host.find(".history-header .summary-line")), "");
  EXPECT_EQ(host.find(".history-header .collapse-toggle").attr_value("title"), "Expand");
  EXPECT_FALSE(host.exists(".history-list"));
  EXPECT_EQ(text_content(host.find(".processed-empty")),
            "Nothing processed yet.\nAnalyse a job, then hit Process — progress and results land here.");

  // The default project loads nothing.
  host.click(host.find(".history-header .collapse-toggle"));
  // Unfolding starts no load when no project is chosen, so the text for an empty history is there
  // at once and nothing has to be waited for.
  EXPECT_FALSE(col.peek().history_loading);
  EXPECT_EQ(text_content(host.find(".history-list")), "No processed runs for this project.");
}

TEST(ProcessedColumn, HistoryOfTheProjectNewestFirst) {
  TempDatabase db;
  // Two folders of one project, each with its own rollback file; the history has to merge their
  // runs.
  TempDir a, b;
  // One entry done and one failed: the run is summed up as "1 succeeded · 1 failed" and its chip
  // reads Failed.
  write_text(a / "rollback.zelk",
             R"({"runs": [{"created_utc": "2024-01-01T00:00:00Z", "operation": "copy", "entries": [)"
             R"({"original_path": "/s/1", "new_path": "/d/1", "status": "Done"},)"
             R"({"original_path": "/s/2", "new_path": "/d/2", "status": "Failed", "error": "x"}]}]})");
  // The single entry is rolled back, so it counts neither as succeeded nor as failed, and the
  // run's line ends after "1 files".
  write_text(b / "rollback.zelk",
             R"({"runs": [{"created_utc": "2024-02-01T00:00:00Z", "operation": "move", "entries": [)"
             R"({"original_path": "/s/3", "new_path": "/d/3", "status": "RolledBack"}]}]})");
  {
    // The inner block closes this store before the column opens the database for its own load.
    auto store = MemoryStore::open();
    ASSERT_TRUE(store.ok());
    // The folder with the older run is recorded first, so "newest first" cannot come out right by
    // merely keeping the order of recording.
    ASSERT_TRUE(store->record_folder("Show", a.path()).ok());
    ASSERT_TRUE(store->record_folder("Show", b.path()).ok());
  }
  AppState s;
  s.current_project = "Show";
  ColumnHost col(ProcessedColumn, s);
  auto& host = col.host();
  EXPECT_FALSE(col.peek().history_loading);  // folded: nothing loads

  host.click(host.find(".history-header .collapse-toggle"));
  EXPECT_TRUE(col.peek().history_loading);
  EXPECT_EQ(text_content(host.find(".history-list")), "Loading…");
  // Folding and unfolding while it loads starts no second load.
  host.click(host.find(".history-header .collapse-toggle"));
  host.click(host.find(".history-header .collapse-toggle"));

  // The load finishes only while the host is pumped; without this wait the list would still read
  // "Loading…".
  ASSERT_TRUE(col.pump_until([](const AppState& w) { return !w.history_loading; }));
  // An assertion that stops the test, because the checks below index into the rows.
  ASSERT_TRUE(col.peek().history);
  EXPECT_EQ(text_content(host.find(".history-header .summary-line")), "2 runs");
  EXPECT_EQ(col.texts(".history-entry-meta"),
            (std::vector<std::string>{"2024-02-01T00:00:00Z · move · 1 files",
                                      "2024-01-01T00:00:00Z · copy · 2 files · 1 succeeded · 1 failed"}));
  EXPECT_EQ(col.texts(".history-entry .chip"), (std::vector<std::string>{"RolledBack", "Failed"}));
  const auto chips = host.find_all(".history-entry .chip");
  // The class is the status in lower case, while the chip's text keeps its capitals.
  EXPECT_EQ(chips[0]->attr_value("class"), "chip rolledback");
  const webui::El& path = host.find(".history-entry .path");
  // The row shows just the folder's name; the full path is kept in the title.
  EXPECT_EQ(path.attr_value("title"), b.path().string());
  EXPECT_EQ(text_content(path), file_name_text(b.path()));
  // The list key joins folder and time, so two runs of the same folder stay apart as long as their
  // times differ.
  EXPECT_EQ(host.find_all(".history-entry")[0]->list_key(),
            std::optional<std::string>(b.path().string() + "|2024-02-01T00:00:00Z"));

  // A finished run of the project drops the history, and the open section loads it again.
  col.update([](AppState& w) { w.history.reset(); });
  // The load starts within the update that dropped the history, with no further click, because the
  // section is still unfolded.
  EXPECT_TRUE(col.peek().history_loading);
  ASSERT_TRUE(col.pump_until([](const AppState& w) { return !w.history_loading; }));
  EXPECT_EQ(host.find_all(".history-entry").size(), 2u);
}

// A crafted history: any number of runs, all with the same folder and time (so the same list key).
ProjectHistory crafted_history(std::size_t runs, const std::string& operation) {
  ProjectHistory history{"Show", {}};
  for (std::size_t i = 0; i < runs; ++i) {
    // The loop index goes in as the run's file count, so each row's text tells its position
    // although folder and time are the same.
    history.entries.push_back({"/cards/C003", "", operation, "RolledBack", i, 0, 0});
  }
  return history;
}

TEST(ProcessedColumn, LongHistoryListsTheNewestRunsAndCountsTheRest) {
  struct Case {
    std::size_t runs;
    std::size_t rows;
    std::string note;  // "" when every run is listed
  };
  // The cases sit on both sides of the limit: exactly at it there is no note, one more gives a
  // note for 1 run. The last case, 20,000 runs with 19,900 left out, fixes the limit at 100.
  const std::vector<Case> cases = {{1, 1, ""},
                                   {kListedHistoryEntries, kListedHistoryEntries, ""},
                                   {kListedHistoryEntries + 1, kListedHistoryEntries, "1 older runs not listed"},
                                   {20'000, kListedHistoryEntries, "19900 older runs not listed"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.runs);
    AppState s;
    s.current_project = "Show";
    s.history = crafted_history(c.runs, "copy");
    ColumnHost col(ProcessedColumn, s);
    auto& host = col.host();
    // The history is already in the state, so unfolding shows it without a load and the test needs
    // neither a database nor pumping.
    host.click(host.find(".history-header .collapse-toggle"));
    EXPECT_EQ(text_content(host.find(".history-header .summary-line")), fmt::format("{} runs", c.runs));
    const auto rows = host.find_all(".history-entry");
    ASSERT_EQ(rows.size(), c.rows);
    // The history's first entries (its newest), in its order.
    EXPECT_EQ(col.texts(".history-entry-meta").back(), fmt::format(" · copy · {} files", c.rows - 1));
    const auto lines = col.texts(".history-list .summary-line");
    EXPECT_EQ(lines, c.note.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.note});
    if (!c.note.empty()) {
      // The note belongs after the rows, as the last child of the list.
      EXPECT_EQ(host.find(".history-list").kids().back().attr_value("class"), "summary-line");
    }
    // Every row carries the same key; a reload with other runs still shows each row once, in order,
    // in the page as in the tree.
    col.update([&](AppState& w) { w.history = crafted_history(c.runs + 3, "move"); });
    EXPECT_EQ(host.html(), webui::to_html(host.tree()));
    EXPECT_EQ(col.texts(".history-entry-meta").front(), " · move · 0 files");
    // One run grows to four rows; the other cases are at the limit already and stay there.
    EXPECT_EQ(host.find_all(".history-entry").size(), std::min(c.runs + 3, kListedHistoryEntries));
  }
}

TEST(ProcessedColumn, RollbackButtonStartsTheRollbackThread) {
  TempDatabase db;
  TempDir src, dest;
  write_text(src / "a.mxf", "original");
  // A real copy is made, so that the report names a rollback file that exists and the button has
  // something to undo. The progress callback can be empty because progress is not checked here.
  auto outcome =
      pipeline::execute_plan({PlanItem{test::scanned(src / "a.mxf", "P", mxf::TrackKind::Video, 1), dest / "b.mxf"}},
                             "copy", dest.path(), [](const FileProgress&) {});
  // Has to stop the test on failure, since the outcome is dereferenced for the job's report below.
  ASSERT_TRUE(outcome.ok());
  AppState s = one_job(JobState::Done{});
  s.jobs[0].report = *outcome;
  ColumnHost col(ProcessedColumn, s);
  col.host().click(col.host().find(".result-actions .btn.danger"));
  // The click returns before the files are restored; the state turns to RolledBack once the work
  // has finished.
  ASSERT_TRUE(col.pump_until([](const AppState& w) { return w.jobs[0].state.is<JobState::RolledBack>(); }));
  EXPECT_EQ(col.peek().jobs[0].rollback_message, "Rollback complete: 1 restored, 0 failed");
  // Undoing a copy removes the new file and leaves the source, which was never moved.
  EXPECT_FALSE(fs::exists(dest / "b.mxf"));
  EXPECT_TRUE(fs::exists(src / "a.mxf"));
}

TEST(ProcessedColumn, HostileNamesShowAsText) {
  AppState s = one_job(JobState::Failed{"<img src=x onerror=alert(1)>"});
  // Starts from an empty report and adds a single pair, so the first result row is the one with
  // the markup.
  s.jobs[0].report = report(0, 0);
  // Neither name contains a slash of its own, so the file name part shown in the row keeps the
  // whole markup.
  s.jobs[0].report->completed.push_back({"/s/<script>alert(1).mxf", "/d/<img src=x onerror=alert(1)>"});
  ColumnHost col(ProcessedColumn, s);
  // If the text had been taken as markup, these elements would exist in the page; the checks below
  // then confirm that the same characters are shown unchanged.
  EXPECT_FALSE(col.host().exists("img"));
  EXPECT_FALSE(col.host().exists("script"));
  EXPECT_EQ(text_content(col.host().find(".banner.red")), "<img src=x onerror=alert(1)>");
  EXPECT_EQ(text_content(col.host().find(".result-row .path")), "<script>alert(1).mxf → <img src=x onerror=alert(1)>");
}

}  // namespace
}  // namespace zelk::gui
