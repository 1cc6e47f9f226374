#include <gtest/gtest.h>

#include <functional>

#include "naming_setup.hpp"
#include "plan_view.hpp"
#include "plan_view_cache.hpp"
#include "support.hpp"

namespace zelk::gui {
namespace {

using mxf::TrackKind;
using test::scanned;
using test::TempDir;

// The cache keeps what comes from the analysis alone between settings changes: after every kind of
// change, what it shows is what a fresh computation shows, header fields and warnings included.
TEST(PlanViewCache, KeptViewMatchesAFreshOneAfterEachChange) {
  TempDir media;
  AppState s;
  Job job = test::make_job(0, JobState::Ready{}, {media.path()});
  job.analysis.emplace();
  MxfFile video = scanned(media / "CLIPV01.mxf", "CLIP", TrackKind::Video, 1, "DNxHD 185");
  video.metadata.referenced_package_ids = {"urn:one", "urn:two"};
  video.metadata.file_package_id = "urn:one";
  job.analysis->files.push_back(video);
  job.analysis->files.push_back(scanned(media / "TAKE_A01.mxf", "TAKE / TWO", TrackKind::Audio, 1));
  s.jobs.push_back(std::move(job));
  s.selected_job = 0;
  s.next_job_id = 1;

  struct Step {
    std::string what;
    std::function<void(AppState&)> change;
  };
  auto files = [](AppState& w) -> std::vector<MxfFile>& { return w.jobs[0].analysis->files; };
  const std::vector<Step> steps = {
      {"a setting", [](AppState& w) { w.settings.res_marker = !w.settings.res_marker; }},
      {"a file renamed in the analysis", [&](AppState& w) { files(w)[1].metadata.package_name = "CLIP"; }},
      {"the essence found",
       [&](AppState& w) {
         files(w)[1].metadata.file_package_id = "urn:two";
         files(w)[1].metadata.referenced_package_ids = {"urn:one", "urn:two"};
       }},
      {"a file added",
       [&](AppState& w) {
         files(w).push_back(scanned(w.jobs[0].folders[0] / "NEW_V01.mxf", "NEW", TrackKind::Video, 1));
       }},
      {"a codec read differently", [&](AppState& w) { files(w)[0].metadata.codec = "AVC-Intra 100"; }},
      {"an unreadable file",
       [](AppState& w) { w.jobs[0].analysis->failures.emplace_back("/card/BAD.mxf", "not MXF"); }},
      {"the naming mode", [](AppState& w) { w.settings.mode = "variables"; }},
      {"a slash choice",
       [](AppState& w) {
         w.jobs[0].slash_choices["TAKE / TWO"] = {"left", " - "};
       }},
      {"two files named alike",
       [&](AppState& w) {
         files(w).push_back(scanned(w.jobs[0].folders[0] / "NEW2V01.mxf", "NEW", TrackKind::Video, 1));
       }},
      {"the job processing",
       [](AppState& w) {
         w.jobs[0].state = JobState::Processing{0, 3};
       }},
      {"a file gone", [&](AppState& w) { files(w).erase(files(w).begin()); }},
      {"planning fails", [](AppState& w) { w.settings.in_place = false; }},
      {"and plans again", [](AppState& w) { w.settings.in_place = true; }},
  };
  PlanViewCache cache;
  // The plan Process runs is the one behind the view: the same as planning the job afresh, also
  // when asked again after a run took the kept files along.
  auto same_plan_to_run = [&](const std::string& what) {
    for (int again = 0; again < 2; ++again) {
      auto run = cache.plan_to_run(s);
      auto fresh = build_job_plan(*s.jobs[0].analysis, s.settings, s.jobs[0].slash_choices);
      if (fresh.ok()) {
        ASSERT_TRUE(run) << what;
        EXPECT_EQ(run->plan, fresh->plan) << what;
        EXPECT_EQ(run->conflicts, fresh->conflicts) << what;
      } else {
        EXPECT_FALSE(run) << what;
      }
    }
  };
  ASSERT_EQ(cache.view(s), selected_plan_view(s));
  for (const auto& step : steps) {
    step.change(s);
    EXPECT_EQ(cache.view(s), selected_plan_view(s)) << step.what;
    same_plan_to_run(step.what);
  }
}

// A long job's cards in the page are named first after a change of the settings; the next call
// names the rest and checks the plan. Whatever comes between, what is kept ends as a fresh view,
// and Process never runs the half-named plan.
TEST(PlanViewCache, CardsInThePageAreNamedFirstAndTheRestFollows) {
  TempDir media;
  AppState s;
  Job job = test::make_job(0, JobState::Ready{}, {media.path()});
  job.analysis.emplace();
  for (int i = 0; i < 40; ++i) {
    const std::string clip = "CLIP" + std::to_string(i);
    job.analysis->files.push_back(scanned(media / (clip + "V01.mxf"), clip, TrackKind::Video, 1));
    job.analysis->files.push_back(scanned(media / (clip + "A01.mxf"), clip, TrackKind::Audio, 1));
  }
  s.jobs.push_back(std::move(job));
  s.selected_job = 0;
  s.next_job_id = 1;
  const std::pair<std::size_t, std::size_t> page{10, 20};
  auto names = [](const PlanView& v, std::size_t card) {
    std::vector<std::string> out;
    for (const auto& row : v.groups[card].items) out.push_back(row.new_name);
    return out;
  };
  auto toggle = [](AppState& w) { w.settings.res_marker = !w.settings.res_marker; };

  PlanViewCache cache;
  const PlanView before = *cache.view(s, page);
  EXPECT_FALSE(cache.names_only()) << "a first view is whole";
  EXPECT_EQ(before, *selected_plan_view(s));

  toggle(s);
  const PlanView fresh = *selected_plan_view(s);
  const PlanView first = *cache.view(s, page);
  ASSERT_TRUE(cache.names_only());
  const auto tokens = cache.group_tokens();
  for (std::size_t card = 0; card < fresh.groups.size(); ++card) {
    const bool in_page = card >= page.first && card < page.second;
    EXPECT_EQ(names(first, card), names(in_page ? fresh : before, card)) << card;
  }
  EXPECT_EQ(*cache.view(s, page), fresh) << "asked again with nothing changed";
  EXPECT_FALSE(cache.names_only());
  EXPECT_EQ(cache.group_tokens()[page.first], tokens[page.first]) << "a card named first keeps its token";

  struct Step {
    std::string what;
    std::function<void(AppState&)> between;  // after the cards in the page were named first
  };
  const std::vector<Step> steps = {
      {"the change taken back", toggle},
      {"the change taken back and the job processing",
       [&](AppState& w) {
         toggle(w);
         w.jobs[0].state = JobState::Processing{0, 80};
       }},
      {"ready again, names alike",
       [](AppState& w) {
         w.jobs[0].state = JobState::Ready{};
         w.settings.mode = "variables";
         w.settings.pattern = "SAME_{track}";
       }},
      {"the job processing",
       [](AppState& w) {
         w.jobs[0].state = JobState::Processing{0, 80};
       }},
      {"a file renamed in the analysis",
       [](AppState& w) { w.jobs[0].analysis->files[25].metadata.package_name = "X"; }},
  };

  // Process while only the cards in the page are named: the whole plan, named and checked now.
  auto same_plan_to_run = [&] {
    const auto run = cache.plan_to_run(s);
    const auto planned = build_job_plan(*s.jobs[0].analysis, s.settings, s.jobs[0].slash_choices);
    ASSERT_TRUE(run);
    ASSERT_TRUE(planned.ok());
    EXPECT_EQ(run->plan, planned->plan);
    EXPECT_EQ(run->conflicts, planned->conflicts);
  };
  for (const bool process_first : {false, true}) {
    for (const Step& step : steps) {
      SCOPED_TRACE(step.what + (process_first ? ", Process first" : ""));
      toggle(s);
      cache.view(s, page);
      ASSERT_TRUE(cache.names_only());
      step.between(s);
      if (process_first) same_plan_to_run();
      // At most one more call names cards first; the one after that is whole.
      if (cache.view(s, page); cache.names_only()) cache.view(s, page);
      EXPECT_FALSE(cache.names_only());
      EXPECT_EQ(*cache.view(s, page), *selected_plan_view(s));
      same_plan_to_run();
    }
  }
}

}  // namespace
}  // namespace zelk::gui
