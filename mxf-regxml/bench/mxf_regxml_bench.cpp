// Register import and per-file conversion times. Run: build/bench/mxf-regxml/mxf_regxml_bench
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "mxf_regxml/mxf_regxml.hpp"
#include "zelk/registers.hpp"

namespace {

// The order is fixed: `import_registers` expects elements, groups and types at these places and
// fails on a swap.
const std::string_view kRegisters[] = {zelk::registers::elements(), zelk::registers::groups(),
                                       zelk::registers::types()};

void BM_ImportRegisters(benchmark::State& state) {
  for (auto _ : state) {
    auto dict = mxf_regxml::import_registers(kRegisters);
    if (!dict) state.SkipWithError(dict.error().c_str());
    benchmark::DoNotOptimize(dict);
  }
}
BENCHMARK(BM_ImportRegisters)->Unit(benchmark::kMillisecond);

// Parses the labels text from scratch in each iteration, so the figure includes building and
// destroying the table.
void BM_ReadLabels(benchmark::State& state) {
  for (auto _ : state) {
    auto labels = mxf_regxml::read_labels(zelk::registers::labels());
    if (!labels) state.SkipWithError(labels.error().c_str());
    benchmark::DoNotOptimize(labels);
  }
}
BENCHMARK(BM_ReadLabels)->Unit(benchmark::kMillisecond);

// The whole dictionary as the engine builds it once per process.
void BM_ImportRegistersAndLabels(benchmark::State& state) {
  for (auto _ : state) {
    auto dict = mxf_regxml::import_registers(kRegisters);
    auto labels = mxf_regxml::read_labels(zelk::registers::labels());
    benchmark::DoNotOptimize(dict);
    benchmark::DoNotOptimize(labels);
  }
}
BENCHMARK(BM_ImportRegistersAndLabels)->Unit(benchmark::kMillisecond);

const mxf_regxml::MetadataDictionary& dictionary() {
  // Imported on the first call and shared by the file benchmarks after that. `value()` on the
  // moved result picks the rvalue overload, which lets the move-only dictionary be moved out
  // before the temporary ends.
  static const auto dict = std::move(mxf_regxml::import_registers(kRegisters)).value();
  return dict;
}

void BM_ConvertFile(benchmark::State& state, const std::filesystem::path& path) {
  // Fetched before the timed loop, so the one-off import is not charged to the first file.
  const auto& dict = dictionary();
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::error_code ec;
    // Opened anew in each iteration, so the time includes the system calls and starts with an
    // empty read buffer.
    auto source = mxf_regxml::FileByteSource::open(path, ec);
    if (!source) {
      state.SkipWithError(ec.message().c_str());
      // `SkipWithError` only marks the run as failed; the return is what keeps the code from using
      // a source that did not open.
      return;
    }
    std::string out;
    if (auto r = mxf_regxml::convert_header_to_regxml(*source, out, dict); !r) {
      state.SkipWithError(r.error().c_str());
      return;
    }
    bytes = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.counters["regxml_bytes"] = static_cast<double>(bytes);
}

}  // namespace

int main(int argc, char** argv) {
  const std::filesystem::path fixtures = ZELK_FIXTURES_DIR;
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(fixtures)) {
    // Only the immediate parent directory is tested: `bad/x.mxf` is left out, but `bad/sub/x.mxf`
    // would be taken. The extension match is case-sensitive.
    if (e.is_regular_file() && e.path().extension() == ".mxf" && e.path().parent_path().filename() != "bad") {
      files.push_back(e.path());
    }
  }
  // Directory iteration has no specified order; sorting keeps the report in the same order between
  // runs.
  std::sort(files.begin(), files.end());
  for (const auto& f : files) {
    benchmark::RegisterBenchmark(("BM_ConvertFile/" + f.filename().string()).c_str(), BM_ConvertFile, f)
        ->Unit(benchmark::kMicrosecond);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
