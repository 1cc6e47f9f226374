/*
 * Checks how essence files that a video references but that were not found become a per-job list
 * of gaps, a dialog with a queue of jobs, and the modal that shows them. The queue tests build
 * analyses in memory and deliver them with finish_analysis, which sets the job's gaps and opens
 * the dialog or adds the job to its queue; essence_dialog_ok then moves on to a queued job that
 * still has gaps. The view tests skip that path: they write gaps and dialog into the state
 * themselves and read the rendered modal.
 */
#include <gtest/gtest.h>

#include "components/essence_dialog.hpp"
#include "dialog_support.hpp"
#include "essence_ops.hpp"
#include "support.hpp"

namespace zelk::gui {
namespace {

using mxf::TrackKind;
using test::child_outlines;
using test::ColumnHost;
using test::finish_analysis;
using test::scanned;
using test::with_jobs;

// One video file in `folder` (its name decides the resolution class) that references `refs`, of which
// the files in `present` exist beside it.
void add_clip(Analysis& a, const std::string& folder, const std::string& package, std::size_t refs,
              std::size_t present) {
  // The file count keeps paths and ids apart when one analysis gets several clips: the first clip
  // has base CLIP0, and after its video and two audio files the next one has CLIP3. Without it,
  // clips of one folder and package would satisfy each other's references.
  const std::string base = folder + "/" + package + std::to_string(a.files.size());
  MxfFile video = scanned(base + "V01.mxf", package, TrackKind::Video, 1);
  // The video carries id0, which is also the first id it references, so it counts as one of its
  // own expected files.
  video.metadata.file_package_id = base + "-id0";
  for (std::size_t i = 0; i < refs; ++i)
    video.metadata.referenced_package_ids.push_back(base + "-id" + std::to_string(i));
  a.files.push_back(video);
  // Starts at 1 because the video is already the first present file: with 5 references and 3
  // present, id0 is the video, id1 and id2 are audio, and id3 and id4 are missing.
  for (std::size_t i = 1; i < present; ++i) {
    MxfFile audio =
        scanned(base + "A0" + std::to_string(i) + ".mxf", package, TrackKind::Audio, static_cast<std::uint8_t>(i));
    audio.metadata.file_package_id = base + "-id" + std::to_string(i);
    a.files.push_back(audio);
  }
}

// Two of five references have no file, which the tests below see as CLIP|HiRes|2|5.
Analysis gaps_analysis() {
  Analysis a;
  add_clip(a, "/m/HiRes", "CLIP", 5, 3);
  return a;
}

// As many files as references, so the job ends up without gaps.
Analysis complete_analysis() {
  Analysis a;
  add_clip(a, "/m/HiRes", "CLIP", 3, 3);
  return a;
}

std::string summary(const EssenceGapView& v) {
  return v.group + "|" + v.resolution + "|" + std::to_string(v.missing) + "|" + std::to_string(v.expected);
}

// The same package name in two folders stays two rows, because the resolution class separates
// them. The counts are per row too: 2 of 5 in one, 1 of 4 in the other.
TEST(MissingEssences, GapViewsKeepGroupResolutionAndCounts) {
  Analysis a = gaps_analysis();
  add_clip(a, "/m/proxy", "CLIP", 4, 3);
  const auto groups = grouping::group_files(a.files, resolution::kDefaultThresholdMbps);
  const auto views = compute_essence_gaps(grouping::missing_essences(groups, a.files));
  std::vector<std::string> got;
  got.reserve(views.size());
  for (const auto& v : views) got.push_back(summary(v));
  EXPECT_EQ(got, (std::vector<std::string>{"CLIP|HiRes|2|5", "CLIP|LoRes|1|4"}));
}

TEST(MissingEssences, OfferAfterAnalysisOpensOrQueues) {
  test::TempDatabase db;  // the later offers may read the store
  struct Case {
    std::string name;
    std::vector<std::pair<JobId, bool>> analyses;  // job, with gaps
    std::optional<JobId> current;
    std::vector<JobId> queue;
  };
  // Only the first job with gaps is shown; a later one joins the queue unless it is the shown job
  // or already waits there. Job 9 is not among the listed jobs 1 to 3, so its analysis changes
  // nothing even though it has gaps.
  const std::vector<Case> cases = {
      {"no gaps", {{1, false}}, std::nullopt, {}},
      {"first with gaps opens", {{1, true}}, 1, {}},
      {"later ones queue in order", {{1, true}, {2, true}, {3, true}}, 1, {2, 3}},
      {"the shown job is not queued again", {{1, true}, {1, true}}, 1, {}},
      {"a queued job is queued once", {{1, true}, {2, true}, {2, true}}, 1, {2}},
      {"a job without gaps is not queued", {{1, true}, {2, false}}, 1, {}},
      {"a removed job opens nothing", {{9, true}}, std::nullopt, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AppState s = with_jobs({1, 2, 3});
    for (auto [id, gaps] : c.analyses) finish_analysis(s, id, gaps ? gaps_analysis() : complete_analysis());
    // Must be an assertion that ends the test, since the lines below dereference the dialog.
    ASSERT_EQ(s.essence_dialog.has_value(), c.current.has_value());
    if (c.current) {
      EXPECT_EQ(s.essence_dialog->current, *c.current);
      EXPECT_EQ(s.essence_dialog->queue, c.queue);
    }
  }
}

// Each finished analysis replaces the job's gaps as a whole, so files added later clear the list
// instead of leaving the old rows.
TEST(MissingEssences, JobKeepsItsGapsAndLosesThemOnACompleteAnalysis) {
  test::TempDatabase db;  // the later offers may read the store
  AppState s = with_jobs({1});
  finish_analysis(s, 1, gaps_analysis());
  ASSERT_EQ(s.jobs[0].essence_gaps.size(), 1u);
  EXPECT_EQ(summary(s.jobs[0].essence_gaps[0]), "CLIP|HiRes|2|5");
  finish_analysis(s, 1, complete_analysis());
  EXPECT_TRUE(s.jobs[0].essence_gaps.empty());
}

TEST(MissingEssences, OkStepsThroughQueuedJobsWithGaps) {
  test::TempDatabase db;  // the later offers may read the store
  struct Case {
    std::string name;
    std::function<void(AppState&)> before;    // jobs 1 (shown), 2, 3 (queued) all have gaps
    std::vector<std::optional<JobId>> shown;  // after each OK
    std::vector<JobId> queue_after_first;
  };
  // OK takes the first queued job that exists and has gaps. Ids it passes over are left in the
  // queue, which is why the queue still holds 2 after job 3 is shown; the following OK finds
  // nothing to show and closes the dialog.
  const std::vector<Case> cases = {
      {"one after the other", [](AppState&) {}, {2, 3, std::nullopt}, {3}},
      {"a job analysed again without gaps is skipped but stays queued",
       [](AppState& s) { finish_analysis(s, 2, complete_analysis()); },
       {3, std::nullopt},
       {2}},
      {"a removed job is skipped",
       [](AppState& s) { std::erase_if(s.jobs, [](const Job& j) { return j.id == 2; }); },
       {3, std::nullopt},
       {2}},
      {"nothing left closes", [](AppState& s) { s.essence_dialog->queue.clear(); }, {std::nullopt}, {}},
      {"an id queued twice is taken out whole",
       [](AppState& s) {
         // The first OK shows 3 and removes both of its entries, leaving 2; the second shows 2 and
         // the third closes. Removing just the front entry would bring job 3 up again.
         s.essence_dialog->queue = {3, 2, 3};
       },
       {3, 2, std::nullopt},
       {2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AppState initial = with_jobs({1, 2, 3});
    // The order matters: job 1 opens the dialog, then 2 and 3 queue behind it. The case's own
    // change comes after this, on a dialog that is already open.
    for (JobId id : {1, 2, 3}) finish_analysis(initial, id, gaps_analysis());
    c.before(initial);
    webui::Signal<AppState> state(std::move(initial));
    for (std::size_t i = 0; i < c.shown.size(); ++i) {
      essence_dialog_ok(state);
      const auto& d = state.peek().essence_dialog;
      ASSERT_EQ(d.has_value(), c.shown[i].has_value()) << "after OK " << i + 1;
      if (!d) break;
      EXPECT_EQ(d->current, *c.shown[i]);
      if (i == 0) {
        EXPECT_EQ(d->queue, c.queue_after_first);
      }
    }
  }
  // OK without an open dialog must leave it closed.
  webui::Signal<AppState> closed{AppState{}};
  essence_dialog_ok(closed);
  EXPECT_FALSE(closed.peek().essence_dialog);
}

// ---- the view ----

AppState shown(std::vector<EssenceGapView> gaps, std::vector<JobId> queue) {
  // Only job 1 receives gaps and it is the one shown; job 2 is listed without gaps unless a test
  // adds them.
  AppState s = with_jobs({1, 2});
  s.jobs[0].essence_gaps = std::move(gaps);
  s.essence_dialog = EssenceDialog{1, std::move(queue)};
  return s;
}

const char* kSub =
    "These packages reference essence files that aren't in the dropped folders. Renaming an incomplete package "
    "leaves it offline in Avid — check for missing files before processing.";

TEST(EssenceDialogView, ClosedRendersNothing) {
  ColumnHost col(EssenceDialogModal);
  EXPECT_FALSE(col.host().exists("div.modal-overlay"));
}

TEST(EssenceDialogView, RowsOfBothResolutionsOfOneClip) {
  ColumnHost col(EssenceDialogModal, shown({{"CLIP", "HiRes", 2, 5}, {"CLIP", "LoRes", 1, 4}}, {}));
  EXPECT_EQ(child_outlines(col.host().find("div.modal-overlay")), std::vector<std::string>{"div.modal"});
  // The list key joins group and resolution, so two rows of one clip remain distinct.
  EXPECT_EQ(child_outlines(col.host().find("div.modal")),
            (std::vector<std::string>{"div.modal-title", "div.modal-sub", "div.essence-gap#CLIP-HiRes",
                                      "div.essence-gap#CLIP-LoRes", "div.modal-actions"}));
  EXPECT_EQ(col.texts("div.modal-title"), std::vector<std::string>{"Incomplete packages"});
  EXPECT_EQ(col.texts("div.modal-sub"), std::vector<std::string>{kSub});
  EXPECT_EQ(col.texts(".essence-gap span.essence-gap-name"), (std::vector<std::string>{"CLIP", "CLIP"}));
  EXPECT_EQ(col.texts(".essence-gap span.essence-gap-detail"),
            (std::vector<std::string>{"HiRes — 2 of 5 essences missing", "LoRes — 1 of 4 essences missing"}));
  EXPECT_EQ(col.texts(".modal-actions button.btn.primary"), std::vector<std::string>{"OK"});
}

TEST(EssenceDialogView, NoteCountsEveryQueuedJob) {
  // Job 2 has no gaps: OK will skip it, the note still counts it.
  ColumnHost col(EssenceDialogModal, shown({{"CLIP", "HiRes", 1, 4}}, {2, 7}));
  // The note counts queue entries without looking the jobs up: job 7 is not even listed, yet the
  // text says 2.
  EXPECT_EQ(col.texts("div.modal div.modal-note"),
            std::vector<std::string>{"2 more job(s) with incomplete packages after this one."});
  // Neither queued job can be shown, so OK closes the dialog despite the count in the note.
  col.host().click(col.host().find_text("button", "OK"));
  EXPECT_FALSE(col.host().exists("div.modal-overlay"));
}

TEST(EssenceDialogView, RemovedCurrentJobShowsNoRows) {
  AppState s = shown({{"CLIP", "HiRes", 1, 4}}, {2});
  s.jobs.erase(s.jobs.begin());
  // With job 1 erased, index 0 is now job 2, the queued one.
  s.jobs[0].essence_gaps = {{"NEXT", "LoRes", 3, 3}};
  ColumnHost col(EssenceDialogModal, s);
  // The dialog stays open for a job that is gone, with title, note and buttons but no rows, so OK
  // is still there to reach the next job.
  EXPECT_EQ(child_outlines(col.host().find("div.modal")),
            (std::vector<std::string>{"div.modal-title", "div.modal-sub", "div.modal-note", "div.modal-actions"}));
  col.host().click(col.host().find_text("button", "OK"));
  EXPECT_EQ(col.texts(".essence-gap-name"), std::vector<std::string>{"NEXT"});
  // Job 2 was the last in the queue, so nothing follows it and the note disappears.
  EXPECT_FALSE(col.host().exists(".modal-note"));
}

// Group names come from file metadata and may hold any characters; the name must appear letter for
// letter and create no element.
TEST(EssenceDialogView, HostileGroupNameIsText) {
  ColumnHost col(EssenceDialogModal, shown({{"<img src=x onerror=alert(1)>", "HiRes", 1, 2}}, {}));
  EXPECT_EQ(col.texts(".essence-gap-name"), std::vector<std::string>{"<img src=x onerror=alert(1)>"});
  EXPECT_FALSE(col.host().exists("img"));
}

}  // namespace
}  // namespace zelk::gui
