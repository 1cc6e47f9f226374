/*
 * Renders the jobs column headless and checks both what it shows and what clicks, drops and
 * chooser answers do to the AppState behind it. Hand-built jobs serve for display, selection and
 * removal, while the tests that start an analysis run it over temporary folders with a temporary
 * project database. Worker events reach the state when pump_until applies them, so checks placed
 * before that call see the state just as the click or drop left it. The dialog table at the end
 * calls remove_job on a plain AppState, without a column.
 */
#include <gtest/gtest.h>

#include <functional>

#include "components/sources.hpp"
#include "support.hpp"

namespace zelk::gui {
namespace {

using test::ColumnHost;
using test::make_job;
using test::TempDatabase;
using test::TempDir;
using webui::text_content;

// The next id comes from the last job in the list, so pass jobs with the highest id last: ids 0,
// 10, 1000 give 1001, and an empty list gives 0.
AppState with_jobs(std::vector<Job> jobs, std::optional<JobId> selected = std::nullopt) {
  AppState s;
  s.jobs = std::move(jobs);
  s.selected_job = selected;
  s.next_job_id = s.jobs.empty() ? 0 : s.jobs.back().id + 1;
  return s;
}

// True for an empty list as well, so tests also check the job count. A job that ends in Failed
// keeps this false, and pump_until then runs to its timeout.
bool all_analysed(const AppState& s) {
  for (const Job& j : s.jobs) {
    if (!j.state.is<JobState::Ready>()) return false;
  }
  return true;
}

TEST(SourcesColumn, EmptyStateStandsBelowTheDropZone) {
  ColumnHost col(SourcesColumn);
  auto& host = col.host();
  EXPECT_EQ(text_content(host.find("h2")), "Jobs");
  EXPECT_EQ(text_content(host.find(".dropzone .big")), "Drop folders here");
  EXPECT_EQ(text_content(host.find(".dropzone .small")), "or click to browse — e.g. Avid MediaFiles/MXF/1");
  EXPECT_EQ(text_content(host.find(".column-body .analysis-empty")),
            "No jobs yet.\nDrop a folder of MXF media to get started.");
  EXPECT_FALSE(host.exists(".job-card"));
}

TEST(SourcesColumn, CardsShowNumberSubLineChipAndRemoveButton) {
  // Keeps make_job's default folder, /media/card, which is where the title "card" below comes
  // from.
  Job analysing = make_job(0, JobState::Analyzing{2, 5});
  Job ready = make_job(10, JobState::Ready{}, {"/media/A", "/media/B"});
  ready.analysis = Analysis{};
  // Three blank file records are enough, as the sub-line shows just their count.
  ready.analysis->files.resize(3);
  Job processing = make_job(1000, JobState::Processing{1, 4}, {"/"});
  ColumnHost col(SourcesColumn, with_jobs({analysing, ready, processing}, 10));
  auto& host = col.host();

  // Ids are padded to three digits but not cut, so 1000 keeps its four. The file count is 0 for
  // the jobs without an analysis, and the folder count shows up for the job with two folders but
  // not for those with one.
  EXPECT_EQ(col.texts(".job-sub"),
            (std::vector<std::string>{"JOB:000 · 0 files", "JOB:010 · 3 files · 2 folders", "JOB:1000 · 0 files"}));
  // Each title is the last component of the job's first folder: /media/A gives "A", and the root,
  // which has none, falls back to "Job".
  EXPECT_EQ(col.texts(".job-title"), (std::vector<std::string>{"card", "A", "Job"}));
  EXPECT_EQ(col.texts(".job-card .chip"), (std::vector<std::string>{"Analyzing 2/5", "Ready", "Processing 1/4"}));
  auto cards = host.find_all(".job-card");
  ASSERT_EQ(cards.size(), 3u);
  EXPECT_EQ(cards[0]->attr_value("class"), "job-card selectable analyzing");
  EXPECT_EQ(cards[1]->attr_value("class"), "job-card selectable ready selected");
  EXPECT_EQ(cards[2]->attr_value("class"), "job-card selectable processing");
  // The list key is the job id, 10, and not the card's position, 1, so it still names the same job
  // when an earlier card goes away.
  EXPECT_EQ(cards[1]->list_key(), std::optional<std::string>("10"));
  // A processing job cannot be removed.
  EXPECT_EQ(host.find_all(".job-remove").size(), 2u);
  EXPECT_EQ(host.find(".job-remove").attr_value("title"), "Remove job");
  EXPECT_FALSE(host.exists(".analysis-empty"));

  // The same job gets its button back once it leaves Processing, which shows that the state
  // decides and not the job's position.
  col.update([](AppState& s) { s.jobs[2].state = JobState::Done{}; });
  EXPECT_EQ(host.find_all(".job-remove").size(), 3u);
}

TEST(SourcesColumn, RemovingAndSelecting) {
  struct Case {
    std::string name;
    std::optional<JobId> selected;
    JobId removed;
    std::optional<JobId> selected_after;
  };
  // Each case removes job 1 out of 0, 1 and 2. In the last one nothing is selected beforehand, so
  // a click that also reached the card would show up as a selection of job 1.
  const Case cases[] = {
      {"removing the selected job clears the selection", 1, 1, std::nullopt},
      {"removing another job keeps it", 0, 1, 0},
      {"the remove click does not select the job", std::nullopt, 1, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ColumnHost col(SourcesColumn, with_jobs({make_job(0, JobState::Ready{}), make_job(1, JobState::Done{}),
                                             make_job(2, JobState::Ready{})},
                                            c.selected));
    auto buttons = col.host().find_all(".job-remove");
    ASSERT_EQ(buttons.size(), 3u);
    // The id serves as an index here. That works because ids 0, 1, 2 match the positions and none
    // of the three states hides its button.
    col.host().click(*buttons[c.removed]);
    ASSERT_EQ(col.peek().jobs.size(), 2u);
    // The remaining jobs keep their ids 0 and 2; nothing is renumbered to close the gap.
    EXPECT_EQ(col.peek().jobs[0].id, 0u);
    EXPECT_EQ(col.peek().jobs[1].id, 2u);
    EXPECT_EQ(col.peek().selected_job, c.selected_after);
  }
  // The counterpart of the last case: a click on the card itself does select its job.
  ColumnHost col(SourcesColumn, with_jobs({make_job(0, JobState::Ready{}), make_job(1, JobState::Ready{})}));
  col.host().click(*col.host().find_all(".job-card")[1]);
  EXPECT_EQ(col.peek().selected_job, std::optional<JobId>(1));
}

TEST(SourcesColumn, DroppingTwoFoldersMakesTwoJobsAndSelectsTheSecond) {
  // Declared before the column so that the database variable is set when the column is built and
  // is restored after the column is gone.
  TempDatabase db;
  TempDir a, b;
  ColumnHost col(SourcesColumn);
  auto& host = col.host();
  const webui::El& zone = host.find(".dropzone");
  host.drag(zone, "dragenter");
  // The zone is looked up anew after each event, because the reference taken earlier dates from
  // before the render that changed its class.
  EXPECT_EQ(host.find(".dropzone").attr_value("class"), "dropzone dragging");
  EXPECT_TRUE(host.drag(host.find(".dropzone"), "dragover"));  // the web view accepts the drop
  EXPECT_TRUE(host.drop(host.find(".dropzone"), {a.path().string(), b.path().string()}));
  EXPECT_EQ(host.find(".dropzone").attr_value("class"), "dropzone");

  // No worker event has been applied yet, so the jobs, the selection and the dialog offer checked
  // here come from the drop itself and not from the analysis.
  const AppState& s = col.peek();
  ASSERT_EQ(s.jobs.size(), 2u);
  EXPECT_EQ(s.jobs[0].folders, std::vector<fs::path>{a.path()});
  EXPECT_EQ(s.jobs[1].folders, std::vector<fs::path>{b.path()});
  EXPECT_EQ(s.jobs[0].id, 0u);
  EXPECT_EQ(s.jobs[1].id, 1u);
  EXPECT_EQ(s.selected_job, std::optional<JobId>(1));
  EXPECT_EQ(s.next_job_id, 2u);
  // No project is current: the project dialog is offered after the analysis.
  EXPECT_TRUE(s.offer_project_dialog);
  // Waits for both analyses while the folders and the database still exist; they go out of scope
  // right after this.
  EXPECT_TRUE(col.pump_until(all_analysed));
}

TEST(SourcesColumn, ChooserAddsEachFolderAndCancelAddsNone) {
  TempDatabase db;
  TempDir a, b, c;
  ColumnHost col(SourcesColumn);
  auto& host = col.host();
  // The answer has to be queued before the click, since the click is what opens the chooser.
  host.platform().answer({a.path().string(), b.path().string(), c.path().string()});
  host.click(host.find(".dropzone"));
  ASSERT_EQ(host.platform().requests.size(), 1u);
  EXPECT_EQ(host.platform().requests[0].kind, webui::ChooserRequest::Kind::Folders);
  ASSERT_EQ(col.peek().jobs.size(), 3u);
  // Ids 0, 1 and 2 are handed out in the order of the answer, and the last job added ends up
  // selected.
  EXPECT_EQ(col.peek().selected_job, std::optional<JobId>(2));
  EXPECT_TRUE(col.pump_until(all_analysed));

  // A cancelled chooser leaves the three jobs from the first answer as they were.
  host.platform().answer_cancel();
  host.click(host.find(".dropzone"));
  EXPECT_EQ(col.peek().jobs.size(), 3u);
}

TEST(AddJob, ProjectOfferOnlyUnderTheDefaultProjectAndEmptyListDoesNothing) {
  TempDatabase db;
  TempDir a;
  AppState initial;
  initial.current_project = "Show";
  ColumnHost col(SourcesColumn, initial);
  // An empty folder list uses up no id either: the next job would still get 0.
  add_job(col.state(), col.sender(), {});
  EXPECT_TRUE(col.peek().jobs.empty());
  EXPECT_EQ(col.peek().next_job_id, 0u);

  add_job(col.state(), col.sender(), {a.path()});
  ASSERT_EQ(col.peek().jobs.size(), 1u);
  // Still Analyzing however fast the worker is, because its events wait in the channel until
  // pump_until takes them.
  EXPECT_TRUE(col.peek().jobs[0].state.is<JobState::Analyzing>());
  EXPECT_FALSE(col.peek().offer_project_dialog);
  EXPECT_TRUE(col.pump_until(all_analysed));
}

TEST(AddJob, RemovedWhileAnalysingChangesNothing) {
  TempDatabase db;
  TempDir a;
  ColumnHost col(SourcesColumn);
  add_job(col.state(), col.sender(), {a.path()});
  // Job 0 goes away while its events may still be on their way; they share the channel with those
  // of the job added next.
  col.update([](AppState& s) { remove_job(s, 0); });
  add_job(col.state(), col.sender(), {a.path()});
  ASSERT_TRUE(col.pump_until(all_analysed));
  ASSERT_EQ(col.peek().jobs.size(), 1u);
  // The second job gets id 1 although the list was empty when it was added. Reusing 0 would make
  // late events of the removed job look like its own.
  EXPECT_EQ(col.peek().jobs[0].id, 1u);
  EXPECT_FALSE(col.peek().slash_dialog);
  EXPECT_FALSE(col.peek().essence_dialog);
  EXPECT_FALSE(col.peek().wizard_dialog);
}

TEST(SourcesColumn, HostileFolderNameShowsAsText) {
  // The name has no slash in it, so the whole tag is the last path component and becomes the
  // title.
  ColumnHost col(SourcesColumn, with_jobs({make_job(0, JobState::Ready{}, {"/m/<img src=x onerror=alert(1)>"})}));
  EXPECT_EQ(text_content(col.host().find(".job-title")), "<img src=x onerror=alert(1)>");
  EXPECT_FALSE(col.host().exists("img"));
  // The text check reads the tag back unescaped, while the produced HTML must hold it with its
  // angle brackets escaped.
  EXPECT_NE(col.host().html().find("&lt;img src=x onerror=alert(1)&gt;"), std::string::npos);
}

// A dialog that asks about a job closes with the job, or goes on to the next job waiting for it;
// a dialog about another job stays as it was.
TEST(RemoveJob, DialogsAboutTheRemovedJobCloseOrMoveOn) {
  struct Case {
    const char* name;
    std::function<void(AppState&)> open;
    std::function<bool(const AppState&)> after;  // once job 1 is removed
  };
  auto slash = [](JobId id) {
    SlashDialog d;
    d.package_name = "A/B";
    d.job_id = id;
    return d;
  };
  auto rollback = [](JobId id, std::vector<JobId> queue) {
    RollbackDialog d;
    d.job_id = id;
    d.queue = std::move(queue);
    return d;
  };
  // The entries capture the two helpers above by reference, so the helpers must be declared first
  // and outlive the table.
  const Case cases[] = {
      {"slash about it", [&](AppState& s) { s.slash_dialog = slash(1); },
       [](const AppState& s) { return !s.slash_dialog; }},
      {"slash about another", [&](AppState& s) { s.slash_dialog = slash(2); },
       [](const AppState& s) { return s.slash_dialog && s.slash_dialog->job_id == 2; }},
      {"incomplete packages about it, another waiting",
       [](AppState& s) {
         // Job 1 is being asked about and 2 and 3 wait. Removing 1 moves the front of the queue
         // up: current becomes 2 and the queue {3}.
         s.essence_dialog = EssenceDialog{1, {2, 3}};
       },
       [](const AppState& s) {
         return s.essence_dialog && s.essence_dialog->current == 2 && s.essence_dialog->queue == std::vector<JobId>{3};
       }},
      {"incomplete packages about it alone",
       [](AppState& s) {
         s.essence_dialog = EssenceDialog{1, {}};
       },
       [](const AppState& s) { return !s.essence_dialog; }},
      {"incomplete packages with it waiting",
       [](AppState& s) {
         // Here job 1 merely waits, so it leaves the queue, {1, 3} becoming {3}, while the
         // question about job 2 stays open.
         s.essence_dialog = EssenceDialog{2, {1, 3}};
       },
       [](const AppState& s) {
         return s.essence_dialog && s.essence_dialog->current == 2 && s.essence_dialog->queue == std::vector<JobId>{3};
       }},
      {"rollback about it, another waiting", [&](AppState& s) { s.rollback_dialog = rollback(1, {3}); },
       [](const AppState& s) {
         return s.rollback_dialog && s.rollback_dialog->job_id == 3 && s.rollback_dialog->queue.empty();
       }},
      {"rollback about it alone", [&](AppState& s) { s.rollback_dialog = rollback(1, {}); },
       [](const AppState& s) { return !s.rollback_dialog; }},
      {"rollback with it waiting",
       [&](AppState& s) {
         // The same rule for rollback: the open question about job 2 stays and just the waiting
         // entry for job 1 is dropped.
         s.rollback_dialog = rollback(2, {1, 3});
       },
       [](const AppState& s) {
         return s.rollback_dialog && s.rollback_dialog->job_id == 2 &&
                s.rollback_dialog->queue == std::vector<JobId>{3};
       }},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppState s = with_jobs({make_job(1, JobState::Ready{}, {dir.path()}), make_job(2, JobState::Ready{}, {dir.path()}),
                            make_job(3, JobState::Ready{}, {dir.path()})},
                           1);
    // Gives each job an incomplete package, so the dialog still has something to ask about
    // whichever job it moves on to.
    for (Job& j : s.jobs) j.essence_gaps = {{"Clip", "HiRes", 1, 2}};
    c.open(s);
    remove_job(s, 1);
    EXPECT_TRUE(c.after(s));
    EXPECT_EQ(s.jobs.size(), 2u);
  }
}

}  // namespace
}  // namespace zelk::gui
