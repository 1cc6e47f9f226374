// A page of 2,000 rows; one state change alters one row. Measured: from the signal write to
// the page reporting the patch applied in the real web view, and the patch's size.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "webui/gtk/testing.hpp"
#include "webui/gtk/window.hpp"
#include "webui/test_host.hpp"
#include "webui/webui.hpp"

namespace {

using namespace webui;

// The id becomes the element key, so a card keeps its identity between renders. The done count
// appears in the chip text alone, so raising it leaves the rest of the card as it was.
struct Row {
  std::uint64_t id;
  std::string name;
  std::uint64_t done;
};

std::vector<Row> rows(std::size_t n) {
  std::vector<Row> v;
  for (std::size_t i = 0; i < n; ++i) v.push_back({i, "A00" + std::to_string(i) + "_C001_0101XY.mxf", 0});
  return v;
}

El page(const Signal<std::vector<Row>>& data) {
  El list = h("div").cls("column-body");
  for (const auto& r : data.get()) {
    list.child(h("div")
                   .key(std::to_string(r.id))
                   .cls("job-card selectable")
                   .on_click([](const Event&) {})
                   .children(h("div").cls("job-title").text(r.name),
                             h("div").cls("job-sub").text("JOB:" + std::to_string(r.id) + " · 12 files"),
                             h("span").cls("chip analyzing").text("Analyzing " + std::to_string(r.done) + "/100"),
                             h("button").cls("job-remove").title("Remove job").text("✕")));
  }
  return h("div").cls("column").child(std::move(list));
}

void BM_OneRowChangeInWebView(benchmark::State& st) {
  // Static, because the benchmark library calls this function several times while it looks for an
  // iteration count, and GTK needs initialising once.
  static bool display = gtk::init_test_display();
  if (!display) {
    st.SkipWithError("no X display");
    return;
  }
  Signal<std::vector<Row>> data(rows(static_cast<std::size_t>(st.range(0))));
  gtk::Window window(gtk::WindowOptions{"bench", 1200, 800, 400, 300, std::nullopt, false},
                     [data] { return page(data); });
  window.show();
  // The page load and the first render of every row happen here, outside the timed loop, so the
  // loop sees patches alone.
  if (!window.settle(std::chrono::seconds(30))) {
    st.SkipWithError("page did not load");
    return;
  }
  std::size_t bytes = 0, ops = 0;
  double page_ms = 0;
  std::uint64_t k = 0;
  for (auto _ : st) {
    const auto t0 = std::chrono::steady_clock::now();
    // 7919 shares no factor with 2,000, so every row has its turn before one repeats: k = 0, 1, 2
    // picks rows 0, 1919, 1838. The changes thus spread over the list instead of hitting one
    // place.
    data.update([&](auto& v) { ++v[(k * 7919) % v.size()].done; });
    ++k;
    window.settle(std::chrono::seconds(10));
    const auto t1 = std::chrono::steady_clock::now();
    // Manual time is given in seconds. The sums below come after t1 and stay out of it.
    st.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    bytes += window.runtime().last_patch_bytes();
    ops += window.runtime().last_patch_ops();
    page_ms += window.last_apply_ms();
  }
  // kAvgIterations divides each total by the iteration count, so the counters read as values per
  // change.
  st.counters["patch_bytes"] = benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
  st.counters["patch_ops"] = benchmark::Counter(static_cast<double>(ops), benchmark::Counter::kAvgIterations);
  st.counters["page_apply_ms"] = benchmark::Counter(page_ms, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_OneRowChangeInWebView)->Arg(2000)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The C++ side alone: render, keyed diff and patch message, into the in-memory document.
void BM_OneRowChangeRenderAndDiff(benchmark::State& st) {
  Signal<std::vector<Row>> data(rows(static_cast<std::size_t>(st.range(0))));
  TestHost host([data] { return page(data); });
  // Applies the full first render, so that the loop measures changes to a page that already
  // exists.
  host.settle();
  std::uint64_t k = 0;
  for (auto _ : st) {
    data.update([&](auto& v) { ++v[(k * 7919) % v.size()].done; });
    ++k;
    host.settle();
  }
  // The size of the last patch, not an average as in the benchmark above.
  st.counters["patch_bytes"] = static_cast<double>(host.runtime().last_patch_bytes());
}
BENCHMARK(BM_OneRowChangeRenderAndDiff)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
