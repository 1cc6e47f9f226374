// Time (the median of three runs) and peak memory of extracting crafted MXF files (header reading, conversion, the
// RegXML reader and the metadata it builds), each in a fresh process, at one size and at ten times that size: time must
// follow the input, and no file may take more than 100 MB. Run: build/bench/kavri-zelk-core/bench/zelk_hostile_bench
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "builder.hpp"
#include "child_run.hpp"
#include "zelk/mxf/parser.hpp"

namespace {

namespace fs = std::filesystem;
namespace build = mxf_regxml::test;

using build::Measure;

// Extracts `path` in a child process. A real clip is read first, so that the time is that of the
// file alone and the peak memory that of a process that has built its dictionary.
Measure extract_in_child(const fs::path& path, const fs::path& warm_up) {
  const build::ChildRun run = build::run_in_child([&] {
    (void)zelk::mxf::parser::extract_metadata_native(warm_up);
    // The memory the dictionary build freed goes back to the system: a small input would otherwise
    // run in pages already at hand while a large one takes new ones, which is not the input's cost.
    malloc_trim(0);
    const auto start = std::chrono::steady_clock::now();
    auto file = zelk::mxf::parser::extract_metadata_native(path);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::string outcome = file.ok()
                              ? "read, " + std::to_string(file->metadata.referenced_package_ids.size()) + " references"
                              : file.error().display();
    // The part after the fixed prefixes says what happened.
    for (const char* prefix : {"MXF native parse failed: ", "MXF to RegXML conversion: "})
      if (outcome.rfind(prefix, 0) == 0) outcome.erase(0, std::string_view(prefix).size());
    return std::to_string(ms) + " " + outcome;
  });
  return build::measure_of(run);
}

// The run of median time of three, each in a process of its own: the machine may be shared.
Measure median_of_runs(const fs::path& path, const fs::path& warm_up) {
  Measure runs[3];
  for (Measure& m : runs) m = extract_in_child(path, warm_up);
  std::sort(std::begin(runs), std::end(runs), [](const Measure& a, const Measure& b) { return a.ms < b.ms; });
  return runs[1];
}

struct Case {
  const char* name;
  std::function<void(const fs::path&, std::size_t scale)> write;  // the input at scale 1 or 10
};

}  // namespace

int main() {
  const fs::path dir = fs::temp_directory_path() / ("zelk-hostile-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path clip = fs::path(ZELK_FIXTURES_DIR) / "ffmpeg/DOC_C_0415_09hV01.1C2D3E4F.mxf";
  const Case cases[] = {
      {"distinct package references (11,200 / 112,000)",
       [](const fs::path& p, std::size_t scale) {
         build::write_file(p, build::referencing_package(11'200 * scale, 11'200 * scale));
       }},
      {"references to 100 packages (11,200 / 112,000)",
       [](const fs::path& p, std::size_t scale) {
         build::write_file(p, build::referencing_package(11'200 * scale, 100));
       }},
      {"nested material packages (6 / 60 deep, 500 refs each)",
       [](const fs::path& p, std::size_t scale) { build::write_file(p, build::nested_packages(6 * scale, 500)); }},
      {"empty sets (6 M / 60 M: 102 MB / 1 GB)",
       [](const fs::path& p, std::size_t scale) {
         std::ofstream out(p, std::ios::binary | std::ios::trunc);
         build::write_empty_sets(out, 6'000'000ull * scale);
       }},
      {"empty URL items in the Preface (39,000 / 390,000)",
       [](const fs::path& p, std::size_t scale) { build::write_file(p, build::empty_url_items(39'000 * scale)); }},
      {"empty URL items in the Preface (79,000 / 790,000)",
       [](const fs::path& p, std::size_t scale) { build::write_file(p, build::empty_url_items(79'000 * scale)); }},
  };
  std::printf("%-56s %6s %10s %10s  %s\n", "input (through the extraction)", "scale", "time (ms)", "peak (MiB)",
              "outcome");
  // What a normal file costs, for scale.
  const Measure real = median_of_runs(clip, clip);
  std::printf("%-56s %6s %10.2f %10.1f  %s (input %llu bytes)\n", "a real OP-Atom clip", "", real.ms, real.peak_mib,
              real.outcome.c_str(), static_cast<unsigned long long>(fs::file_size(clip)));
  for (const Case& c : cases) {
    build::print_growth(c.name, dir / "HOSTILE_V01.mxf", c.write,
                        [&](const fs::path& path) { return median_of_runs(path, clip); });
  }
  fs::remove_all(dir);
  return 0;
}
