// Peak memory and time of converting hostile headers, each in a fresh process, at one size and at
// ten times that size: memory must stay flat and time must follow the bytes that hold sets.
// Run: build/bench/mxf-regxml/mxf_regxml_bounds_bench
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "builder.hpp"
#include "mxf_regxml/mxf_regxml.hpp"
#include "zelk/registers.hpp"

namespace {

namespace fs = std::filesystem;
using namespace mxf_regxml;

struct Measure {
  double ms = 0;
  double peak_mib = 0;
  std::string outcome;
};

void write_bytes(const fs::path& path, const test::Bytes& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Converts `path` in a child process (which imports the registers first, as the program does).
Measure convert_in_child(const fs::path& path) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return {0, 0, "pipe failed"};
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipe_fds[0]);
    const std::string_view texts[] = {zelk::registers::elements(), zelk::registers::groups(),
                                      zelk::registers::types()};
    auto dict = import_registers(texts);
    std::string line;
    if (!dict) {
      line = "0 registers: " + dict.error();
    } else {
      std::error_code ec;
      auto source = FileByteSource::open(path, ec);
      std::string out;
      const auto start = std::chrono::steady_clock::now();
      auto r = convert_header_to_regxml(*source, out, *dict);
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      line = std::to_string(ms) + " " + (r ? "converted, " + std::to_string(out.size()) + " bytes" : std::string(r.error()));
    }
    (void)!write(pipe_fds[1], line.data(), line.size());
    _exit(0);
  }
  close(pipe_fds[1]);
  std::string line;
  char buf[512];
  for (ssize_t n; (n = read(pipe_fds[0], buf, sizeof buf)) > 0;) line.append(buf, static_cast<std::size_t>(n));
  close(pipe_fds[0]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  Measure m;
  const auto space = line.find(' ');
  m.ms = std::stod(line.substr(0, space));
  m.outcome = line.substr(space + 1);
  if (m.outcome.size() > 60) m.outcome = m.outcome.substr(0, 57) + "...";
  m.peak_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;
  return m;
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
       [](const fs::path& p, int scale) { write_bytes(p, test::enumeration_blow_up(4 * static_cast<std::size_t>(scale))); }},
      {"registered sets (25 / 250 sets of 65 kB)",
       [](const fs::path& p, int scale) { write_bytes(p, test::registered_sets(25 * static_cast<std::size_t>(scale))); }},
      {"claimed header, zeros after the sets (100 MiB / 1 GiB)",
       [](const fs::path& p, int scale) {
         test::write_claimed_header_file(p, std::uint64_t{100 << 20} * static_cast<std::uint64_t>(scale) + (scale == 10 ? 24u << 20 : 0),
                                         110'000'000ull * static_cast<std::uint64_t>(scale), false);
       }},
      {"claimed header, one essence element (100 MiB / 1 GiB)",
       [](const fs::path& p, int scale) {
         test::write_claimed_header_file(p, std::uint64_t{100 << 20} * static_cast<std::uint64_t>(scale) + (scale == 10 ? 24u << 20 : 0),
                                         110'000'000ull * static_cast<std::uint64_t>(scale), true);
       }},
  };
  std::printf("%-56s %6s %10s %10s  %s\n", "input", "scale", "time (ms)", "peak (MiB)", "outcome");
  for (const Case& c : cases) {
    Measure at[2];
    for (int i = 0; i < 2; ++i) {
      const int scale = i == 0 ? 1 : 10;
      const fs::path path = dir / "input.mxf";
      c.write(path, scale);
      at[i] = convert_in_child(path);
      std::printf("%-56s %5dx %10.2f %10.1f  %s (input %llu bytes)\n", c.name, scale, at[i].ms, at[i].peak_mib,
                  at[i].outcome.c_str(), static_cast<unsigned long long>(fs::file_size(path)));
      fs::remove(path);
    }
    std::printf("%-56s growth: time x%.1f, peak memory x%.2f\n", "", at[1].ms / at[0].ms, at[1].peak_mib / at[0].peak_mib);
  }
  fs::remove_all(dir);
  return 0;
}
