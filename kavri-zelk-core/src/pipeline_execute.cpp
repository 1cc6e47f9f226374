#include <set>
#include <span>

#include "path_helpers.hpp"
#include "zelk/paths.hpp"
#include "zelk/plan.hpp"
#include "zelk/rollback.hpp"
#include "zelk/text.hpp"

namespace zelk::pipeline {

using detail::folder_of;
using detail::shown;

namespace {

std::string failure_text(const std::error_code& ec, const fs::path& target) {
  // A target that appeared after the conflict check: say so plainly rather than "File exists".
  if (ec == std::errc::file_exists) return "target exists: " + shown(target);
  return Error::os_message(ec);
}

}  // namespace

Result<void> execute_file_operation(const fs::path& source, const fs::path& target, std::string_view operation,
                                    fsops::Sys& sys) {
  if (operation == "copy") {
    // Copying a file onto itself would, in a plain copy, truncate the only original.
    if (fsops::same_file(source, target, sys)) {
      return Error::message("source and target are the same file: " + shown(target));
    }
    if (auto ec = fsops::copy_no_replace(source, target, sys)) return Error::message(failure_text(ec, target));
    return ok();
  }
  if (operation == "move") {
    if (paths::equal(source, target)) return ok();  // already in place; nothing to rename
    if (auto ec = fsops::move_no_replace(source, target, sys)) return Error::message(failure_text(ec, target));
    return ok();
  }
  return Error::message("Invalid operation: " + std::string(operation));
}

Result<ExecutionReport> execute_plan(const std::vector<PlanItem>& plan, std::string_view operation,
                                     const fs::path& folder, const std::function<void(const FileProgress&)>& progress,
                                     const ExecuteOptions& options) {
  if (operation != "copy" && operation != "move") {
    return Error::invalid_pattern("Invalid operation: " + std::string(operation) + " (expected copy or move)");
  }
  fsops::Sys& sys = options.sys ? *options.sys : fsops::system_calls();

  std::vector<std::pair<fs::path, fs::path>> pairs;
  pairs.reserve(plan.size());
  for (const PlanItem& item : plan) {
    // A file whose name is already right has nothing to do, and an entry for it could never be undone.
    if (!paths::equal(item.file.path, item.target)) pairs.emplace_back(item.file.path, item.target);
  }

  // No other run or undo may load and save this history until this run's final save.
  ZELK_TRY_ASSIGN(const fsops::DirLock lock, fsops::lock_dir(folder, sys));
  // Errors of the history name the file, so the user knows which one to mend.
  const fs::path history_path = folder / rollback::kHistoryFileName;
  fs::path unreadable;
  auto history = rollback::load_history(folder, sys, &unreadable);
  if (!history && !unreadable.empty()) return rollback::unreadable_history(unreadable, history.error());
  if (!history) return std::move(history).error();
  // The older runs do not change during the run: their text is made once, for every save.
  auto saver = rollback::HistorySaver::make(folder, history->runs, sys);
  if (!saver) return rollback::unsaved_history(history_path, saver.error());
  std::vector<rollback::RollbackRecord>().swap(history->runs);
  rollback::RollbackRecord run = rollback::planned_run(pairs, operation);
  const std::span<const rollback::RollbackRecord> newest(&run, 1);
  rollback::SaveSchedule schedule(options.save_interval, options.clock);
  // Every entry is recorded as planned before any file is touched.
  auto history_file = schedule.run([&] { return saver->save(newest); });
  if (!history_file) return rollback::unsaved_history(history_path, history_file.error());
  ExecutionReport report{*history_file, std::string(operation), {}, {}, {}};
  const bool move = operation == "move";
  std::set<fs::path> touched;  // folders whose new names must be flushed before a save records them
  auto save = [&] {
    for (const fs::path& dir : touched) (void)fsops::sync_dir(dir, sys);
    touched.clear();
    return saver->save(newest);
  };

  std::uint64_t done = 0;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    const auto& [source, target] = pairs[i];
    auto result = execute_file_operation(source, target, operation, sys);
    FileProgress step{source, target, std::nullopt, ++done, pairs.size()};
    if (result) {
      report.completed.emplace_back(source, target);
      touched.insert(folder_of(target));
      if (move) touched.insert(folder_of(source));
    } else {
      step.error = result.error().display();
      report.failures.emplace_back(source, *step.error);
    }
    // The run's entries were made from these pairs in this order, so entry i is item i's. Looking
    // the pair up instead would be quadratic, and would record a pair given twice on its first entry.
    if (i < run.entries.size() && paths::equal(run.entries[i].original_path, source) &&
        paths::equal(run.entries[i].new_path, target)) {
      rollback::record_result(run.entries[i], step.error);
    } else {
      rollback::record_result(run, source, target, step.error);
    }
    if (done < pairs.size() && schedule.due()) {
      // A failed save here is not the end: the next one, or the final one, tries again.
      schedule.run([&] { (void)save(); });
    }
    if (progress) progress(step);
  }

  auto saved = save();
  if (!saved) return rollback::unsaved_history(history_path, saved.error());
  report.warnings = rollback::verify(run, sys);
  return report;
}

}  // namespace zelk::pipeline
