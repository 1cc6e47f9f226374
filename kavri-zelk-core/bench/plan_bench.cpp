// Timings of plan execution and undo, for scripts/bench-plan.sh:
//   zelk_plan_bench copy <destination> <file>...   copies the files into the destination, then
//                                                  undoes the copy (each copy compared byte for byte
//                                                  with its original before it is deleted), and only
//                                                  the copy, whatever history the destination holds
//   zelk_plan_bench history <folder> <entries> <per-run>  writes a generated history of copies into
//                                                  the folder
//   zelk_plan_bench move <folder> <count> <rounds>  moves <count> small files in place, alternating
//                                                  runs with and without the periodic history saves
// and a third move variant with no history at all (the same no-replace renames and folder flushes),
// so the whole cost of keeping the history shows too; then undoes such a move <rounds> times.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "zelk/fsops.hpp"
#include "zelk/plan.hpp"
#include "zelk/rollback.hpp"

namespace fs = std::filesystem;
using namespace zelk;
using Clock = std::chrono::steady_clock;

namespace {

pipeline::PlanItem item(const fs::path& source, const fs::path& target) {
  return {mxf::MxfFile{source, {}, {}, source.filename().string()}, target};
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

int copy(const fs::path& destination, const std::vector<fs::path>& files) {
  std::vector<pipeline::PlanItem> plan;
  std::uintmax_t bytes = 0;
  for (const auto& f : files) {
    plan.push_back(item(f, destination / f.filename()));
    bytes += fs::file_size(f);
  }
  // The undo takes back this run only, whatever runs the destination's history held before.
  auto before = rollback::load_history(destination);
  if (!before) {
    std::fprintf(stderr, "history unreadable: %s\n", before.error().display().c_str());
    return 1;
  }
  const std::size_t newest = before->runs.size();
  before->runs.clear();
  auto start = Clock::now();
  auto report = pipeline::execute_plan(plan, "copy", destination, nullptr);
  double s = seconds_since(start);
  if (!report || !report->failures.empty()) {
    std::fprintf(stderr, "copy failed: %s\n",
                 report ? report->failures.front().second.c_str() : report.error().display().c_str());
    return 1;
  }
  auto undo_start = Clock::now();
  auto undo = rollback::execute_from(destination, newest);
  double u = seconds_since(undo_start);
  if (!undo || undo->size() != files.size()) {
    std::fprintf(stderr, "undo failed: %s\n", undo ? "not every copy was undone" : undo.error().display().c_str());
    return 1;
  }
  for (const auto& [entry, error] : *undo) {
    if (error || fs::exists(entry.new_path)) {
      std::fprintf(stderr, "undo failed: %s\n", error ? error->c_str() : "a copy is left");
      return 1;
    }
  }
  // seconds and MB/s of the copy, seconds of its undo
  std::printf("%.3f %.1f %.3f\n", s, static_cast<double>(bytes) / s / 1e6, u);
  return 0;
}

// Moves `count` files forward with a history, then times the undo of that run.
double undo_move(const fs::path& folder, const std::vector<pipeline::PlanItem>& plan) {
  fs::remove(folder / "rollback.zelk");
  auto report = pipeline::execute_plan(plan, "move", folder, nullptr);
  if (!report || !report->failures.empty()) std::abort();
  auto start = Clock::now();
  auto undo = rollback::execute_from(folder, 0);
  double s = seconds_since(start);
  if (!undo || undo->size() != plan.size()) std::abort();
  for (const auto& outcome : *undo) {
    if (outcome.second) std::abort();
  }
  return s;
}

std::vector<pipeline::PlanItem> small_files(const fs::path& folder, int count, const std::string& from,
                                            const std::string& to) {
  std::vector<pipeline::PlanItem> plan;
  for (int i = 0; i < count; ++i) {
    std::string n = std::to_string(i);
    n.append("_V01.mxf");
    plan.push_back(item(folder / (from + n), folder / (to + n)));
  }
  return plan;
}

// The same renames and folder flushes as a run, without any history.
double bare_moves(const std::vector<pipeline::PlanItem>& plan, const fs::path& folder) {
  auto start = Clock::now();
  for (const auto& p : plan) {
    if (fsops::move_no_replace(p.file.path, p.target)) std::abort();
  }
  (void)fsops::sync_dir(folder);
  return seconds_since(start);
}

// A history as years of Avid work leave one: runs of `per_run` copies from camera cards into
// `folder`, the originals with their card's Avid-style names, every entry done.
int make_history(const fs::path& folder, long entries, long per_run) {
  rollback::RollbackHistory history;
  char original[160], renamed[96];
  for (long i = 0; i < entries; ++i) {
    if (i % per_run == 0) history.runs.push_back({"2026-03-14T09:30:00Z", "copy", {}});
    const long day = i / per_run, clip = i % per_run / 4, track = i % 4;
    std::snprintf(original, sizeof original,
                  "/media/cards/DAY_%03ld/A%03ld/Avid MediaFiles/MXF/1/A%03ldC%03ld_%s%02ld.%08lX.mxf", day, day, day,
                  clip, track == 0 ? "V" : "A", track == 0 ? 1L : track, 0x5F3A21B4L + i);
    std::snprintf(renamed, sizeof renamed, "SHOW_E%03ld_A%03ldC%03ld_%s%02ld.mxf", day, day, clip,
                  track == 0 ? "V" : "A", track == 0 ? 1L : track);
    history.runs.back().entries.push_back({original, folder / renamed, rollback::EntryStatus::Done, std::nullopt});
  }
  auto saved = rollback::save_history(folder, history);
  if (!saved) {
    std::fprintf(stderr, "history not written: %s\n", saved.error().display().c_str());
    return 1;
  }
  const auto bytes = fs::file_size(*saved);
  std::printf("%ld entries in %zu runs, %.1f MiB, %.0f bytes an entry\n", entries, history.runs.size(),
              static_cast<double>(bytes) / (1 << 20), static_cast<double>(bytes) / static_cast<double>(entries));
  return 0;
}

int move(const fs::path& folder, int count, int rounds) {
  fs::remove_all(folder);
  fs::create_directories(folder);
  auto forth = small_files(folder, count, "clip_", "renamed_");
  for (const auto& p : forth) std::ofstream(p.file.path) << "small essence file " << p.file.path.filename().string();
  std::vector<pipeline::PlanItem> back;
  back.reserve(forth.size());
  for (const auto& p : forth) back.push_back(item(p.target, p.file.path));

  struct Variant {
    const char* name;
    std::chrono::milliseconds interval;
    bool history;
    double total = 0;
  } variants[] = {{"no history", {}, false},
                  {"history, no periodic saves", std::chrono::hours(24 * 365), true},
                  {"history, saves every 1 s (default)", std::chrono::milliseconds(1000), true},
                  {"history, saves every 100 ms", std::chrono::milliseconds(100), true}};
  bool at_start = true;
  for (int r = 0; r < rounds; ++r) {
    for (auto& v : variants) {
      const auto& plan = at_start ? forth : back;
      // Each run starts with an empty history, as a first rename of a card does.
      fs::remove(folder / "rollback.zelk");
      double s;
      if (v.history) {
        pipeline::ExecuteOptions opt;
        opt.save_interval = v.interval;
        auto start = Clock::now();
        auto report = pipeline::execute_plan(plan, "move", folder, nullptr, opt);
        s = seconds_since(start);
        if (!report || !report->failures.empty()) {
          std::fprintf(stderr, "move failed\n");
          return 1;
        }
      } else {
        s = bare_moves(plan, folder);
      }
      v.total += s;
      at_start = !at_start;
    }
  }
  for (const auto& v : variants) std::printf("%-36s %8.1f ms\n", v.name, 1000 * v.total / rounds);
  std::printf("%-36s %8.3f\n", "ratio history (default)/no history", variants[2].total / variants[0].total);
  const auto& start_plan = at_start ? forth : back;
  double undo_total = 0;
  for (int r = 0; r < rounds; ++r) undo_total += undo_move(folder, start_plan);
  std::printf("%-36s %8.1f ms\n", "undo of the whole move", 1000 * undo_total / rounds);
  fs::remove_all(folder);
  return 0;
}

}  // namespace

// A benchmark that throws ends with what it threw.
int main(int argc, char** argv) {  // NOLINT(bugprone-exception-escape)
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "copy" && argc > 3) return copy(argv[2], std::vector<fs::path>(argv + 3, argv + argc));
  if (mode == "move" && argc == 5) return move(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
  if (mode == "history" && argc == 5) return make_history(argv[2], std::atol(argv[3]), std::atol(argv[4]));
  std::fprintf(stderr,
               "usage: %s copy <destination> <file>... | move <folder> <count> <rounds> | history <folder> <entries> "
               "<per-run>\n",
               argv[0]);
  return 2;
}
