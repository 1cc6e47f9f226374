// The C++ side of one interaction with a card of 10 or 2,000 files: the plan view after a settings
// toggle or a pattern keystroke, its pieces (grouping, build_plan, check_conflicts), and the whole
// render of the window's tree with its patch, headless.
//
//   build/release/kavri-zelk-gui/zelk_plan_view_bench   (built with the tests)

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "app.hpp"
#include "card.hpp"
#include "naming_setup.hpp"
#include "plan_view_cache.hpp"
#include "state.hpp"
#include "webui/test_host.hpp"

namespace {

namespace fs = std::filesystem;
using namespace zelk;
using namespace zelk::gui;

// One card per size, written once into a temporary folder that lives as long as the process.
const Analysis& card(std::size_t files) {
  static const fs::path work = [] {
    char tmpl[] = "/tmp/zelk-plan-view-bench-XXXXXX";
    fs::path made = mkdtemp(tmpl);
    // The window saves its settings: into a database of its own, not the user's.
    setenv("ZELK_MEMORY_DB", (made / "zelk.db").c_str(), 1);
    return made;
  }();
  static std::map<std::size_t, Analysis> cards;
  auto& a = cards[files];
  if (a.files.empty()) a = bench::make_card(work / std::to_string(files), files / 2, std::string(512, '\0'), 1);
  return a;
}

AppState one_job(std::size_t files) {
  AppState s;
  Job job;
  job.id = 0;
  job.state = JobState::Ready{};
  job.analysis = card(files);
  s.jobs.push_back(std::move(job));
  s.selected_job = 0;
  s.next_job_id = 1;
  return s;
}

void set_variables(Settings& s, bool longer) {
  s.mode = "variables";
  s.pattern =
      longer ? "{prefix}_{date}_{camera}_{resolution}_{track}x" : "{prefix}_{date}_{camera}_{resolution}_{track}";
}

// What the analysis column asks for after one change of the settings (kept plan view cache).
void BM_PlanViewAfterToggle(benchmark::State& st) {
  AppState s = one_job(static_cast<std::size_t>(st.range(0)));
  PlanViewCache cache;
  cache.view(s);
  for (auto _ : st) {
    s.settings.res_marker = !s.settings.res_marker;
    benchmark::DoNotOptimize(cache.view(s));
  }
}
BENCHMARK(BM_PlanViewAfterToggle)->Arg(10)->Arg(2000)->Unit(benchmark::kMillisecond);

// What every other render pays: finding that nothing the plan reads changed.
void BM_PlanViewUnchanged(benchmark::State& st) {
  AppState s = one_job(static_cast<std::size_t>(st.range(0)));
  PlanViewCache cache;
  cache.view(s);
  for (auto _ : st) benchmark::DoNotOptimize(cache.view(s));
}
BENCHMARK(BM_PlanViewUnchanged)->Arg(10)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_PlanViewAfterKeystroke(benchmark::State& st) {
  AppState s = one_job(static_cast<std::size_t>(st.range(0)));
  PlanViewCache cache;
  bool longer = false;
  for (auto _ : st) {
    set_variables(s.settings, longer = !longer);
    benchmark::DoNotOptimize(cache.view(s));
  }
}
BENCHMARK(BM_PlanViewAfterKeystroke)->Arg(10)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_GroupFiles(benchmark::State& st) {
  const Analysis& a = card(2000);
  for (auto _ : st) benchmark::DoNotOptimize(grouping::group_files(a.files, resolution::kDefaultThresholdMbps));
}
BENCHMARK(BM_GroupFiles)->Unit(benchmark::kMillisecond);

// Range: 0 package name mode, 1 variables mode.
void BM_BuildPlan(benchmark::State& st) {
  const auto groups = grouping::group_files(card(2000).files, resolution::kDefaultThresholdMbps);
  Settings settings;
  if (st.range(0) == 1) set_variables(settings, false);
  auto engine = make_naming_engine(settings).value();
  for (auto _ : st) benchmark::DoNotOptimize(pipeline::build_plan(groups, engine, std::nullopt, true));
}
BENCHMARK(BM_BuildPlan)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_CheckConflicts(benchmark::State& st) {
  const auto groups = grouping::group_files(card(2000).files, resolution::kDefaultThresholdMbps);
  auto plan = plan_for_groups(groups, Settings{}, {}).value();
  for (auto _ : st) benchmark::DoNotOptimize(pipeline::check_conflicts(plan));
}
BENCHMARK(BM_CheckConflicts)->Unit(benchmark::kMillisecond);

// The whole window tree rendered, diffed and sent after a toggle (into the in-memory page, whose
// own work is part of the time).
void BM_WindowRenderAfterToggle(benchmark::State& st) {
  webui::Signal<AppState> state(one_job(static_cast<std::size_t>(st.range(0))));
  webui::TestHost host([state] {
    AppConfig c;
    c.state = state;
    return webui::component(App, c);
  });
  host.settle();
  // A long job's cards in the page are named in a render of their own, ahead of the whole plan:
  // the patches per toggle count them both when both change the page.
  const std::uint64_t patches = host.runtime().patches_sent();
  for (auto _ : st) {
    state.update([](AppState& s) { s.settings.res_marker = !s.settings.res_marker; });
    host.settle();
  }
  st.counters["patches"] = benchmark::Counter(static_cast<double>(host.runtime().patches_sent() - patches),
                                              benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_WindowRenderAfterToggle)->Arg(10)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
