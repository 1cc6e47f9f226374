// Dictionary build time and extraction time per file, on the real fixture media.

#include <benchmark/benchmark.h>

#include <array>
#include <filesystem>
#include <string>
#include "mxf_regxml/mxf_regxml.hpp"
#include "zelk/registers.hpp"

#include "zelk/mxf/parser.hpp"

namespace {

namespace fs = std::filesystem;
using namespace zelk::mxf::parser;

void BM_DictionaryBuild(benchmark::State& state) {
  // The register texts are gathered before the loop, so the time covers build_dictionary alone.
  const RegisterTexts texts{zelk::registers::elements(), zelk::registers::groups(), zelk::registers::types(),
                            zelk::registers::labels()};
  for (auto _ : state) {
    auto outcome = build_dictionary(texts);
    if (!outcome.ok()) state.SkipWithError(outcome.error.c_str());
    benchmark::DoNotOptimize(outcome);
  }
}
BENCHMARK(BM_DictionaryBuild)->Unit(benchmark::kMillisecond);

// Paths are relative to ZELK_FIXTURES_DIR. A file's index here is the argument each per-file
// benchmark receives as state.range(0), so adding an entry extends all three of them.
const char* const kFiles[] = {
    "avid-bmx/Avid MediaFiles/MXF/1/SHOW_A_0412_10hV01.3F2A1B4C.mxf",
    "avid-bmx/Avid MediaFiles/MXF/1/SHOW_A_0412_10hA01.3F2A1B4D.mxf",
    "ffmpeg/DOC_C_0415_09hV01.1C2D3E4F.mxf",
    "ffmpeg/DOC_C_0415_09hA01.1C2D3E50.mxf",
};

void BM_ExtractFile(benchmark::State& state) {
  const fs::path path = fs::path(ZELK_FIXTURES_DIR) / kFiles[state.range(0)];
  state.SetLabel(path.filename().string());
  // Asking for the shared dictionary before the loop keeps its cost out of the timing. An error
  // set here makes the loop run zero iterations.
  if (!SHARED_DICT.get().ok()) state.SkipWithError(SHARED_DICT.get().error.c_str());
  for (auto _ : state) {
    auto file = extract_metadata_native(path);
    if (!file.ok()) state.SkipWithError(file.error().display().c_str());
    benchmark::DoNotOptimize(file);
  }
}
// DenseRange includes both ends, hence the minus one: four files give the arguments 0 to 3.
BENCHMARK(BM_ExtractFile)->DenseRange(0, std::size(kFiles) - 1)->Unit(benchmark::kMicrosecond);

// The two halves of an extraction: converting the header to RegXML, and reading that document.
const mxf_regxml::MetadataDictionary& converter_dictionary() {
  // Built on the first call and kept until the process ends, so the returned reference stays valid
  // and later calls pay nothing for the import.
  static const auto dict = [] {
    const std::array<std::string_view, 3> texts = {zelk::registers::elements(), zelk::registers::groups(),
                                                   zelk::registers::types()};
    return mxf_regxml::import_registers(texts);
  }();
  return *dict;
}

// A file that cannot be opened gives an empty string.
std::string convert(const fs::path& path) {
  std::error_code ec;
  auto source = mxf_regxml::FileByteSource::open(path, ec);
  std::string out;
  if (source) (void)mxf_regxml::convert_header_to_regxml(*source, out, converter_dictionary());
  return out;
}

void BM_ConvertHeader(benchmark::State& state) {
  const fs::path path = fs::path(ZELK_FIXTURES_DIR) / kFiles[state.range(0)];
  state.SetLabel(path.filename().string());
  // Each iteration opens the file again, so the time includes the open as well as the conversion.
  for (auto _ : state) benchmark::DoNotOptimize(convert(path));
}
BENCHMARK(BM_ConvertHeader)->DenseRange(0, std::size(kFiles) - 1)->Unit(benchmark::kMicrosecond);

void BM_ReadRegXml(benchmark::State& state) {
  const fs::path path = fs::path(ZELK_FIXTURES_DIR) / kFiles[state.range(0)];
  // Converted once, outside the loop, so that only parse_regxml is timed.
  const std::string doc = convert(path);
  // The integer division rounds down: 2,560 bytes show as 2 KiB.
  state.SetLabel(path.filename().string() + ", " + std::to_string(doc.size() / 1024) + " KiB of RegXML");
  (void)SHARED_DICT.get();
  for (auto _ : state) {
    auto md = parse_regxml(doc, 1'000'000);
    if (!md.ok()) state.SkipWithError(md.error().display().c_str());
    benchmark::DoNotOptimize(md);
  }
}
BENCHMARK(BM_ReadRegXml)->DenseRange(0, std::size(kFiles) - 1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
