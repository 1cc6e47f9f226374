#pragma once
// Runs a piece of work in a child process and gives back the line it wrote and its peak memory:
// for the tests and benchmarks that bound the memory of one whole extraction or conversion, and
// the benchmarks' rows of growth from one input size to ten times that size.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace mxf_regxml::test {

struct ChildRun {
  std::string line;   // what `work` returned
  long peak_kib = 0;  // the child's peak resident size
};

template <class Work>
ChildRun run_in_child(Work&& work) {
  int fds[2];
  if (::pipe(fds) != 0) return {"pipe failed"};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    const std::string line = work();
    (void)!::write(fds[1], line.data(), line.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  ChildRun run;
  char buf[4096];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) run.line.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  run.peak_kib = usage.ru_maxrss;
  return run;
}

// A benchmark's run, whose work wrote "<milliseconds> <outcome>".
struct Measure {
  double ms = 0;
  double peak_mib = 0;
  std::string outcome;  // at most 60 characters
};

inline Measure measure_of(const ChildRun& run) {
  Measure m;
  const auto space = run.line.find(' ');
  if (space == std::string::npos) return {0, 0, run.line};
  m.ms = std::stod(run.line.substr(0, space));
  m.outcome = run.line.substr(space + 1);
  if (m.outcome.size() > 60) m.outcome = m.outcome.substr(0, 57) + "...";
  m.peak_mib = static_cast<double>(run.peak_kib) / 1024.0;
  return m;
}

// Writes an input at scale 1 and at scale 10 to `path` (write(path, scale)), measures each
// (measure(path)), and prints a row for each and the growth from one to the other.
template <class Write, class Run>
void print_growth(const char* name, const std::filesystem::path& path, Write&& write, Run&& measure) {
  Measure at[2];
  for (int i = 0; i < 2; ++i) {
    const int scale = i == 0 ? 1 : 10;
    write(path, scale);
    at[i] = measure(path);
    std::printf("%-56s %5dx %10.2f %10.1f  %s (input %llu bytes)\n", name, scale, at[i].ms, at[i].peak_mib,
                at[i].outcome.c_str(), static_cast<unsigned long long>(std::filesystem::file_size(path)));
    std::filesystem::remove(path);
  }
  std::printf("%-56s growth: time x%.1f, peak memory x%.2f\n", "", at[1].ms / at[0].ms,
              at[1].peak_mib / at[0].peak_mib);
}

}  // namespace mxf_regxml::test
