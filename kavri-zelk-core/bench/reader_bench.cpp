// Dictionary build time and extraction time per file, on the real fixture media.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <zelk/registers.hpp>

#include "zelk/mxf/parser.hpp"

namespace {

namespace fs = std::filesystem;
using namespace zelk::mxf::parser;

void BM_DictionaryBuild(benchmark::State& state) {
  const RegisterTexts texts{zelk::registers::elements(), zelk::registers::groups(), zelk::registers::types(),
                            zelk::registers::labels()};
  for (auto _ : state) {
    auto outcome = build_dictionary(texts);
    if (!outcome.ok()) state.SkipWithError(outcome.error.c_str());
    benchmark::DoNotOptimize(outcome);
  }
}
BENCHMARK(BM_DictionaryBuild)->Unit(benchmark::kMillisecond);

const char* const kFiles[] = {
    "avid-bmx/Avid MediaFiles/MXF/1/SHOW_A_0412_10hV01.3F2A1B4C.mxf",
    "avid-bmx/Avid MediaFiles/MXF/1/SHOW_A_0412_10hA01.3F2A1B4D.mxf",
    "ffmpeg/DOC_C_0415_09hV01.1C2D3E4F.mxf",
    "ffmpeg/DOC_C_0415_09hA01.1C2D3E50.mxf",
};

void BM_ExtractFile(benchmark::State& state) {
  const fs::path path = fs::path(ZELK_FIXTURES_DIR) / kFiles[state.range(0)];
  state.SetLabel(path.filename().string());
  if (!SHARED_DICT.get().ok()) state.SkipWithError(SHARED_DICT.get().error.c_str());
  for (auto _ : state) {
    auto file = extract_metadata_native(path);
    if (!file.ok()) state.SkipWithError(file.error().display().c_str());
    benchmark::DoNotOptimize(file);
  }
}
BENCHMARK(BM_ExtractFile)->DenseRange(0, std::size(kFiles) - 1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
