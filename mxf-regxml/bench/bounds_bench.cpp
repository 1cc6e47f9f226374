// Peak memory and time of converting hostile headers, each in a fresh process, at one size and at
// ten times that size: memory must stay flat and time must follow the bytes that hold sets.
// Run: build/bench/mxf-regxml/mxf_regxml_bounds_bench
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "builder.hpp"
#include "child_run.hpp"
#include "mxf_regxml/mxf_regxml.hpp"
#include "zelk/registers.hpp"

namespace {

namespace fs = std::filesystem;
using namespace mxf_regxml;

using test::Measure;

// Converts `path` in a child process (which imports the registers first, as the program does).
Measure convert_in_child(const fs::path& path) {
  const test::ChildRun run = test::run_in_child([&] {
    const std::string_view texts[] = {zelk::registers::elements(), zelk::registers::groups(), zelk::registers::types()};
    auto dict = import_registers(texts);
    if (!dict) return "0 registers: " + std::string(dict.error());
    std::error_code ec;
    auto source = FileByteSource::open(path, ec);
    std::string out;
    const auto start = std::chrono::steady_clock::now();
    auto r = convert_header_to_regxml(*source, out, *dict);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return std::to_string(ms) + " " +
           (r ? "converted, " + std::to_string(out.size()) + " bytes" : std::string(r.error()));
  });
  return test::measure_of(run);
}

struct Case {
  const char* name;
  std::function<void(const fs::path&, int scale)> write;  // the input at scale 1 or 10
};

}  // namespace

int main() {
  const fs::path dir = fs::temp_directory_path() / ("mxf-regxml-bounds-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const Case cases[] = {
      {"enumeration items in one set (4 / 40 items)",
       [](const fs::path& p, int scale) {
         test::write_file(p, test::enumeration_blow_up(4 * static_cast<std::size_t>(scale)));
       }},
      {"registered sets (25 / 250 sets of 65 kB)",
       [](const fs::path& p, int scale) {
         test::write_file(p, test::registered_sets(25 * static_cast<std::size_t>(scale)));
       }},
      {"claimed header, zeros after the sets (100 MiB / 1 GiB)",
       [](const fs::path& p, int scale) {
         test::write_claimed_header_file(
             p, std::uint64_t{100 << 20} * static_cast<std::uint64_t>(scale) + (scale == 10 ? 24u << 20 : 0),
             110'000'000ull * static_cast<std::uint64_t>(scale), false);
       }},
      {"claimed header, one essence element (100 MiB / 1 GiB)",
       [](const fs::path& p, int scale) {
         test::write_claimed_header_file(
             p, std::uint64_t{100 << 20} * static_cast<std::uint64_t>(scale) + (scale == 10 ? 24u << 20 : 0),
             110'000'000ull * static_cast<std::uint64_t>(scale), true);
       }},
  };
  std::printf("%-56s %6s %10s %10s  %s\n", "input", "scale", "time (ms)", "peak (MiB)", "outcome");
  for (const Case& c : cases) {
    test::print_growth(c.name, dir / "input.mxf", c.write, convert_in_child);
  }
  fs::remove_all(dir);
  return 0;
}
