// Time and memory on large or crafted inputs: how profile writing and reading grow with the number
// of learned camera keys, what a profile with a large unknown member costs to read, and how the
// folder walk grows on a chain of directory links. Each case runs in a child process of its own so
// its peak memory (getrusage) is its own; growth ratios compare a 10x larger input with the 1x one.
// `histories` instead reads a 250,000-entry history against python3's json.load of the same file,
// and crafted histories and profiles, each against the bound of twice its size plus 30 MB.
//   zelk_limits_bench [work-folder]              (default: a temporary folder)
//   zelk_limits_bench histories [work-folder]

#include <fmt/format.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>

#include "crafted_files.hpp"
#include "zelk/pipeline.hpp"
#include "zelk/profile.hpp"
#include "zelk/rollback.hpp"

namespace fs = std::filesystem;
using namespace zelk;
using Clock = std::chrono::steady_clock;

namespace {

struct Measure {
  double seconds = 0;
  double peak_growth_mb = 0;  // peak resident size during the case over the size before it
  std::size_t count = 0;      // what the case found, when it counts something
  bool ok = false;            // false also when the case ran out of its time (kAlarmSeconds)
};

constexpr unsigned kAlarmSeconds = 60;

long resident_kb() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Runs `setup` then `work` in a child; reports the time and peak memory growth of `work`.
Measure in_child(const std::function<void()>& setup, const std::function<bool(std::size_t&)>& work) {
  int fds[2];
  if (pipe(fds) != 0) std::abort();
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    setup();
    // Memory the parent freed is still resident in the child, where new allocations would reuse it
    // unseen: give it back first, then bring the peak down to what the child holds now.
    ::malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = resident_kb();
    const auto start = Clock::now();
    alarm(kAlarmSeconds);
    Measure m;
    m.ok = work(m.count);
    m.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    m.peak_growth_mb = static_cast<double>(usage.ru_maxrss - before) / 1024.0;
    if (write(fds[1], &m, sizeof m) != sizeof m) _exit(1);
    _exit(0);
  }
  close(fds[1]);
  Measure m;
  if (read(fds[0], &m, sizeof m) != sizeof m) {
    m.ok = false;
    m.seconds = kAlarmSeconds;
  }
  close(fds[0]);
  waitpid(pid, nullptr, 0);
  return m;
}

profile::ProjectProfile with_keys(int count) {
  profile::ProjectProfile p;
  p.project = "SHOW";
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    p.settings.audio_camera_keys[std::string("CAM").append(n)] = std::string("K").append(n);
  }
  return p;
}

void profile_keys(const fs::path& work) {
  std::printf("profile with learned camera keys\n");
  Measure w[2], r[2];
  const int counts[2] = {8000, 80000};
  for (int i = 0; i < 2; ++i) {
    const fs::path file = work / fmt::format("keys-{}.zelkprofile.json", counts[i]);
    profile::ProjectProfile p;
    w[i] = in_child([&] { p = with_keys(counts[i]); }, [&](std::size_t&) { return p.save(file).ok(); });
    r[i] = in_child([] {}, [&](std::size_t&) { return profile::ProjectProfile::load(file).ok(); });
    std::printf("  %6d keys (%5.2f MB): write %8.3f s, read %8.3f s, read peak growth %6.1f MB%s\n", counts[i],
                static_cast<double>(fs::file_size(file)) / 1e6, w[i].seconds, r[i].seconds, r[i].peak_growth_mb,
                w[i].ok && r[i].ok ? "" : " (failed)");
  }
  std::printf("  growth 10x keys: write x%.1f, read x%.1f\n", w[1].seconds / w[0].seconds, r[1].seconds / r[0].seconds);
}

// A valid profile with one unknown member holding `mb` megabytes of small numbers.
fs::path unknown_member_profile(const fs::path& work, double mb) {
  fs::path file = work / fmt::format("unknown-{}.zelkprofile.json", static_cast<int>(mb * 10));
  auto text = with_keys(0).to_json();
  std::string numbers = "[1";
  numbers.reserve(static_cast<std::size_t>(mb * 1e6) + 16);
  while (static_cast<double>(numbers.size()) < mb * 1e6) numbers += ",1";
  numbers += "]";
  std::ofstream(file, std::ios::binary) << "{\"comment\": " << numbers << ", " << text->substr(1);
  return file;
}

void profile_unknown_member(const fs::path& work) {
  std::printf("profile with an unknown member of small numbers\n");
  const double sizes[2] = {1.5, 15};
  Measure m[2];
  for (int i = 0; i < 2; ++i) {
    const fs::path file = unknown_member_profile(work, sizes[i]);
    const double file_mb = static_cast<double>(fs::file_size(file)) / (1024.0 * 1024.0);
    m[i] = in_child([] {}, [&](std::size_t&) { return profile::ProjectProfile::load(file).ok(); });
    std::printf("  %5.1f MiB file: read %7.3f s, peak growth %7.1f MiB (%.2fx the file)%s\n", file_mb, m[i].seconds,
                m[i].peak_growth_mb, m[i].peak_growth_mb / file_mb, m[i].ok ? "" : " (failed)");
  }
  std::printf("  growth 10x size: read x%.1f\n", m[1].seconds / m[0].seconds);

  // Histories have no size limit: the same member of 4 and 40 MB, the text already in memory.
  std::printf("history text with an unknown member of small numbers\n");
  const double history_mb[2] = {4, 40};
  for (int i = 0; i < 2; ++i) {
    std::string text;
    m[i] = in_child(
        [&] {
          text = R"({"runs":[],"comment":[0)";
          text.reserve(static_cast<std::size_t>(history_mb[i] * 1e6) + 64);
          while (static_cast<double>(text.size()) < history_mb[i] * 1e6) text += ",1";
          text += "]}";
        },
        [&](std::size_t&) { return rollback::parse_history(text).ok(); });
    std::printf("  %4.0f MB text: read %7.3f s, peak growth %7.1f MB (%.2fx the text)%s\n", history_mb[i], m[i].seconds,
                m[i].peak_growth_mb, m[i].peak_growth_mb / history_mb[i], m[i].ok ? "" : " (failed)");
  }
  std::printf("  growth 10x size: read x%.1f\n", m[1].seconds / m[0].seconds);
}

// `levels` folders, each holding two links to the next; the last holds one MXF file.
fs::path diamond_chain(const fs::path& work, int levels) {
  const fs::path root = work / fmt::format("chain-{}", levels);
  fs::remove_all(root);
  const auto level = [&](int i) { return root / fmt::format("d{}", i); };
  for (int i = 0; i <= levels; ++i) fs::create_directories(level(i));
  for (int i = 0; i < levels; ++i) {
    fs::create_directory_symlink(level(i + 1), level(i) / "a");
    fs::create_directory_symlink(level(i + 1), level(i) / "b");
  }
  std::ofstream(level(levels) / "clip_V01.mxf") << "not really MXF";
  return root / "d0";
}

void folder_walk(const fs::path& work) {
  std::printf("folder walk over a chain of directory links (two links per level)\n");
  const int levels[3] = {2, 16, 20};
  Measure m[3];
  for (int i = 0; i < 3; ++i) {
    const fs::path root = diamond_chain(work, levels[i]);
    m[i] = in_child([] {},
                    [&](std::size_t& found) {
                      found = pipeline::collect_mxf_files(root).size();
                      return true;
                    });
    std::printf("  %2d levels: walk %8.3f s, peak growth %6.1f MB, %zu paths listed%s\n", levels[i], m[i].seconds,
                m[i].peak_growth_mb, m[i].count, m[i].ok ? "" : " (did not finish)");
  }
  std::printf("  growth 10x levels (2 -> 20): x%.1f\n", m[2].seconds / m[0].seconds);
}

double mib(const fs::path& file) { return static_cast<double>(fs::file_size(file)) / (1024.0 * 1024.0); }

// Wall time of `python3 -c 'import json; json.load(open(f))'` on the file, interpreter start included.
double python_load_seconds(const fs::path& file) {
  const std::string command = "python3 -c 'import json, sys; json.load(open(sys.argv[1]))' '" + file.string() + "'";
  const auto start = Clock::now();
  const int status = std::system(command.c_str());
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return status == 0 ? seconds : -1;
}

// 50 runs of 5,000 copies with Avid-style paths, written by the real writer: about 230 bytes an entry.
void realistic_history(const fs::path& folder) {
  rollback::RollbackHistory history;
  for (int r = 0; r < 50; ++r) {
    rollback::RollbackRecord run{"2026-03-01T10:00:00Z", "copy", {}};
    for (int i = 0; i < 5000; ++i) {
      const std::string n = fmt::format("{:04}", i);
      run.entries.push_back(
          {fmt::format("/media/ed/CARD_{:02}/Avid MediaFiles/MXF/1/A{:03}C{}_220101_R1AB.V1{}.mxf", r, r, n, n),
           fmt::format("/media/ed/SHOW/S01/Day {:02}/SHOW_S01_220101_A{:03}_C{}_Hi_V1.mxf", r, r, n),
           rollback::EntryStatus::Done,
           {}});
    }
    history.runs.push_back(std::move(run));
  }
  fs::create_directories(folder);
  if (!rollback::save_history(folder, history).ok()) std::abort();
}

void print_bounded(const char* name, const fs::path& file, const Measure& m, const char* outcome) {
  const double size = mib(file);
  std::printf("  %-38s %6.1f MiB: %7.3f s, peak growth %7.1f MiB (bound %6.1f: %s), %s\n", name, size, m.seconds,
              m.peak_growth_mb, 2 * size + 30, m.peak_growth_mb <= 2 * size + 30 ? "within" : "OVER", outcome);
}

void histories(const fs::path& work) {
  std::printf("a history of 250,000 entries, read by load_history and by python3 json.load (same file, this run)\n");
  const fs::path folder = work / "realistic";
  realistic_history(folder);
  const fs::path file = folder / rollback::kHistoryFileName;
  Measure best;
  double python = 0;
  for (int round = 0; round < 3; ++round) {
    const Measure m = in_child([] {},
                               [&](std::size_t& entries) {
                                 auto h = rollback::load_history(folder);
                                 if (!h) return false;
                                 for (const auto& run : h->runs) entries += run.entries.size();
                                 return true;
                               });
    if (round == 0 || m.seconds < best.seconds) best = m;
    const double p = python_load_seconds(file);
    if (round == 0 || p < python) python = p;
  }
  print_bounded("load_history", file, best, best.ok ? fmt::format("{} entries", best.count).c_str() : "failed");
  std::printf("  python3 json.load %.3f s (best of 3); load time ratio zelk/python %.2f\n", python,
              best.seconds / python);

  std::printf("crafted files, each read in a child of its own\n");
  // The sizes of the issue's rows: histories of 60 MiB, profiles just under the 16 MiB limit.
  for (const auto& c : bench::crafted_files(60u << 20, (16u << 20) - 4096)) {
    const fs::path dir = work / "crafted";
    fs::create_directories(dir);
    const fs::path crafted = dir / (c.profile ? "crafted.zelkprofile.json" : rollback::kHistoryFileName);
    c.write(crafted);
    const Measure m =
        in_child([] {},
                 [&](std::size_t&) {
                   return c.profile ? profile::ProjectProfile::load(crafted).ok() : rollback::load_history(dir).ok();
                 });
    print_bounded(c.name, crafted, m, m.ok ? "read" : "refused");
    fs::remove(crafted);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const bool history_cases = argc > 1 && std::string_view(argv[1]) == "histories";
  const int work_arg = history_cases ? 2 : 1;
  fs::path work = argc > work_arg ? fs::path(argv[work_arg])
                                  : fs::temp_directory_path() / ("zelk-limits-" + std::to_string(getpid()));
  fs::create_directories(work);
  if (history_cases) {
    histories(work);
  } else {
    profile_keys(work);
    profile_unknown_member(work);
    folder_walk(work);
  }
  if (argc <= work_arg) fs::remove_all(work);
  return 0;
}
