/*
 * Exercises the code that turns worker events into application state, and the database writes that
 * go with it. Most tests build an AppState by hand, pass one JobEvent to apply_event and compare
 * the jobs, the shown history or the project store afterwards. A TempDatabase stands at the top of
 * the tests that touch the store, since MemoryStore::open takes no path and the reducer and the
 * test have to meet in the same database. The last test sends events through a channel into
 * job_event_task instead, to check how they are batched per frame.
 */
#include <gtest/gtest.h>

#include <functional>

#include "events.hpp"
#include "support.hpp"
#include "webui/runtime.hpp"
#include "webui/test_host.hpp"

namespace zelk::gui {
namespace {

using mxf::TrackKind;
using test::scanned;
using test::TempDatabase;
using test::TempDir;

// The B clip is pushed before the A clip so that the sorted names in the signature
// "A_CLIP,B_CLIP|A,B" prove an ordering step. Video tracks 1 and 2 give the letters A and B; the
// audio track adds none.
Analysis two_clip_analysis() {
  Analysis a;
  a.files.push_back(scanned("/m/B_CLIPV01.mxf", "B_CLIP", TrackKind::Video, 1));
  a.files.push_back(scanned("/m/B_CLIPA01.mxf", "B_CLIP", TrackKind::Audio, 1));
  a.files.push_back(scanned("/m/A_CLIPV02.mxf", "A_CLIP", TrackKind::Video, 2));
  return a;
}

// The folder that holds the rollback file is the one the tests expect to find recorded for the
// project, so callers pass the destination here.
ExecutionReport report_in(const fs::path& folder) {
  ExecutionReport r;
  r.rollback_file = folder / "rollback.zelk";
  r.operation = "copy";
  r.completed = {{"/src/a.mxf", folder / "b.mxf"}};
  return r;
}

// What an event may change on a job, in one comparable line.
std::string summary(const Job& job) {
  Chip chip = job.state.chip();
  return chip.cls + "|" + chip.label + "|" + job.rollback_message.value_or("-") + "|" +
         (job.analysis ? "analysis" : "-") + "|" + (job.report ? "report" : "-");
}

// Ids equal positions here, so a test may index jobs by id. Ids 0 and 1 are listed, and with
// next_job_id at 3 an event for job 2 names one that was handed out and is gone.
AppState two_jobs() {
  AppState state;
  for (JobId id : {0u, 1u}) {
    Job job;
    job.id = id;
    job.folders = {"/media/card" + std::to_string(id)};
    job.state = JobState::Ready{};
    state.jobs.push_back(job);
  }
  state.next_job_id = 3;  // job 2 was removed
  return state;
}

TEST(Reducer, EachEventOnAListedAndOnARemovedJob) {
  // The successful processing event writes to the project database, so the whole table runs
  // against a temporary one.
  TempDatabase db;
  TempDir dest;
  struct Case {
    std::string name;
    std::function<JobEvent(JobId)> event;
    std::string listed_after;  // summary of job 1 after the event
  };
  const std::vector<Case> cases = {
      {"analysis progress",
       [](JobId id) {
         return JobEvent::AnalysisProgress{id, 2, 5};
       },
       "analyzing|Analyzing 2/5|-|-|-"},
      {"analysis finished",
       [](JobId id) {
         return JobEvent::AnalysisFinished{id, two_clip_analysis()};
       },
       "ready|Ready|-|analysis|-"},
      {"analysis failed",
       [](JobId id) {
         return JobEvent::AnalysisFinished{id, ErrorText{"IO error: x"}};
       },
       "failed|Failed|-|-|-"},
      {"processing progress",
       [](JobId id) {
         return JobEvent::ProcessingProgress{id, 1, 3};
       },
       "processing|Processing 1/3|-|-|-"},
      {"processing finished",
       [&](JobId id) {
         return JobEvent::ProcessingFinished{id, report_in(dest.path())};
       },
       "done|Done|-|-|report"},
      {"processing failed",
       [](JobId id) {
         return JobEvent::ProcessingFinished{id, ErrorText{"Invalid operation"}};
       },
       "failed|Failed|-|-|-"},
      {"rollback done",
       [](JobId id) {
         return JobEvent::RollbackFinished{id, SuccessText{"Rollback complete: 2 restored, 0 failed"}};
       },
       "rolledback|Rolled back|Rollback complete: 2 restored, 0 failed|-|-"},
      {"rollback failed",
       [](JobId id) {
         // A failed rollback leaves the job's state as it was, hence Ready, and only sets the
         // message with "Rollback failed: " put before the error text.
         return JobEvent::RollbackFinished{id, ErrorText{"IO error: denied"}};
       },
       "ready|Ready|Rollback failed: IO error: denied|-|-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AppState listed = two_jobs();
    // Each case gets a fresh state, so no event builds on an earlier one. Job 0 is the bystander
    // and must keep its starting summary.
    apply_event(listed, c.event(1));
    EXPECT_EQ(summary(listed.jobs[0]), "ready|Ready|-|-|-");
    EXPECT_EQ(summary(listed.jobs[1]), c.listed_after);

    // A late result for a removed job must neither bring the job back nor land on a neighbour.
    AppState removed = two_jobs();
    apply_event(removed, c.event(2));
    ASSERT_EQ(removed.jobs.size(), 2u);
    for (const Job& job : removed.jobs) EXPECT_EQ(summary(job), "ready|Ready|-|-|-");
  }
}

TEST(Reducer, FailedRollbackKeepsTheDoneChip) {
  AppState state = two_jobs();
  state.jobs[1].state = JobState::Done{};
  apply_event(state, JobEvent::RollbackFinished{1, ErrorText{"JSON parsing error: eof"}});
  EXPECT_EQ(state.jobs[1].state.chip().label, "Done");
  EXPECT_EQ(state.jobs[1].rollback_message, "Rollback failed: JSON parsing error: eof");
}

TEST(Reducer, ProcessingUnderTheDefaultProjectRecordsFolderAndSignature) {
  TempDatabase db;
  TempDir dest;
  AppState state = two_jobs();
  state.jobs[1].analysis = two_clip_analysis();
  // The history carries the default key while current_project stays unset, which is how the
  // reducer sees work done outside a named project.
  state.history = ProjectHistory{"_default", {}};
  apply_event(state, JobEvent::ProcessingFinished{1, report_in(dest.path())});

  auto store = MemoryStore::open();
  ASSERT_TRUE(store.ok());
  auto folders = store->list_folders("_default");
  ASSERT_TRUE(folders.ok());
  EXPECT_EQ(*folders, std::vector<fs::path>{dest.path()});
  auto signature = store->media_signature("_default");
  ASSERT_TRUE(signature.ok());
  EXPECT_EQ(*signature, std::optional<std::string>("A_CLIP,B_CLIP|A,B"));
  // Under the default project no history is loaded, so none is dropped either.
  EXPECT_TRUE(state.history);
}

TEST(Reducer, ProcessingOfAProjectDropsItsHistory) {
  TempDatabase db;
  TempDir dest;
  AppState state = two_jobs();
  state.current_project = "Show";
  state.history = ProjectHistory{"Show", {}};
  apply_event(state, JobEvent::ProcessingFinished{1, report_in(dest.path())});
  EXPECT_FALSE(state.history);
  auto store = MemoryStore::open();
  ASSERT_TRUE(store.ok());
  EXPECT_EQ(store->list_folders("Show").value(), std::vector<fs::path>{dest.path()});
}

TEST(Reducer, RollbackResultDropsTheShownHistoryEvenForARemovedJob) {
  AppState state = two_jobs();
  state.current_project = "Show";
  state.history = ProjectHistory{"Show", {}};
  // Job 9 was never listed. The files on disk have changed all the same, so the shown history is
  // out of date and has to go.
  apply_event(state, JobEvent::RollbackFinished{9, SuccessText{"Rollback complete: 0 restored, 0 failed"}});
  EXPECT_FALSE(state.history);

  // An error result, with history held for a project other than the current one, leaves that
  // history in place.
  state.history = ProjectHistory{"Other", {}};
  apply_event(state, JobEvent::RollbackFinished{1, ErrorText{"x"}});
  EXPECT_TRUE(state.history);
}

TEST(Reducer, HistoryIsKeptOnlyForTheCurrentProject) {
  struct Case {
    std::optional<std::string> current;
    std::string loaded_for;
    bool kept;
  };
  // The second case is a load that finishes after the user has switched projects. The third shows
  // that "_default" does not count as current when no project is set.
  const Case cases[] = {
      {std::string("Show"), "Show", true},
      {std::string("Show"), "Other", false},
      {std::nullopt, "_default", false},
  };
  for (const auto& c : cases) {
    AppState state;
    state.current_project = c.current;
    state.history_loading = true;
    ProcessedHistoryEntry entry{"/f", "2024-01-01T00:00:00Z", "copy", "Done", 1, 1, 0};
    apply_event(state, JobEvent::HistoryLoaded{c.loaded_for, {entry}});
    // The loading flag is cleared even when the entries are thrown away; otherwise the loading
    // state would never end.
    EXPECT_FALSE(state.history_loading);
    EXPECT_EQ(state.history.has_value(), c.kept) << c.loaded_for;
    if (c.kept) {
      EXPECT_EQ(state.history->entries, std::vector<ProcessedHistoryEntry>{entry});
    }
  }
}

TEST(MediaSignature, NamesAndVideoTrackLetters) {
  EXPECT_EQ(media_signature(two_clip_analysis()), "A_CLIP,B_CLIP|A,B");
  Analysis audio_only;
  // Audio files still contribute their clip name, but the part after the bar stays empty: "X|".
  audio_only.files.push_back(scanned("/m/X_A01.mxf", "X", TrackKind::Audio, 1));
  EXPECT_EQ(media_signature(audio_only), "X|");
  EXPECT_EQ(media_signature(Analysis{}), "|");
}

TEST(MediaSignature, MismatchOnlyAgainstAStoredDefault) {
  TempDatabase db;
  // With nothing stored yet there is nothing to differ from, so the first media is no mismatch.
  EXPECT_FALSE(default_media_mismatch(two_clip_analysis()));
  auto store = MemoryStore::open();
  ASSERT_TRUE(store.ok());
  ASSERT_TRUE(store->set_media_signature("_default", "A_CLIP,B_CLIP|A,B").ok());
  EXPECT_FALSE(default_media_mismatch(two_clip_analysis()));
  ASSERT_TRUE(store->set_media_signature("_default", "OTHER|A").ok());
  EXPECT_TRUE(default_media_mismatch(two_clip_analysis()));
}

}  // namespace

// Through the job-event task: a burst of progress is applied in one write per frame, the newest
// count wins, and a result that follows lands after its progress.
TEST(JobEventTask, ProgressIsCoalescedPerFrameAndResultsFollowIt) {
  webui::Signal<AppState> state(two_jobs());
  auto [tx, rx] = webui::channel<JobEvent>();
  // The lambda is not mutable, so its captures are const. Keeping the receiver behind a shared_ptr
  // still lets it be moved out.
  webui::TestHost host([&, r = std::make_shared<JobReceiver>(std::move(rx))] {
    // The receiver can be moved away only once, so a second render must not start the task again.
    webui::use_once<bool>([&] {
      job_event_task(std::move(*r), state);
      return true;
    });
    return webui::h("p").text(state.get().jobs[0].state.chip().label);
  });
  host.settle();
  const JobId id = state.peek().jobs[0].id;
  // Fifty sends may raise the version by two at most, which rules out one write per event.
  const auto before = state.version();
  for (std::uint64_t i = 1; i <= 50; ++i) tx.send(JobEvent::ProcessingProgress{id, i, 50});
  host.advance(std::chrono::milliseconds(20));
  EXPECT_LE(state.version() - before, 2u);
  EXPECT_EQ(webui::text_content(host.find("p")), "Processing 50/50");

  for (std::uint64_t i = 1; i <= 5; ++i) tx.send(JobEvent::AnalysisProgress{id, i, 5});
  tx.send(JobEvent::ProcessingFinished{id, ErrorText{"disk full"}});
  host.settle();
  EXPECT_EQ(webui::text_content(host.find("p")), "Failed");
  // Further frames pass to show that no held-back progress is written over the final state.
  host.advance(std::chrono::milliseconds(50));
  EXPECT_EQ(webui::text_content(host.find("p")), "Failed");
}

}  // namespace zelk::gui
