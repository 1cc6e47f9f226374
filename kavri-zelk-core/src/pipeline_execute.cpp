#include <set>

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

Result<void> execute_file_operation(const fs::path& source, const fs::path& target,
                                    std::string_view operation, fsops::Sys& sys) {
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
                                     const fs::path& folder,
                                     const std::function<void(const FileProgress&)>& progress,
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
  auto lock = fsops::lock_dir(folder, sys);
  if (!lock) return std::move(lock).error();
  // Errors of the history name the file, so the user knows which one to mend.
  const fs::path history_path = folder / rollback::kHistoryFileName;
  fs::path unreadable;
  auto history_file = rollback::append_run(folder, pairs, operation, sys);
  if (!history_file) {
    auto loaded = rollback::load_history(folder, sys, &unreadable);
    if (!loaded && !unreadable.empty()) return rollback::unreadable_history(unreadable, loaded.error());
    if (!loaded) return std::move(loaded).error();
    return rollback::unsaved_history(history_path, history_file.error());
  }
  auto history = rollback::load_history(folder, sys, &unreadable);
  if (!history) return rollback::unreadable_history(unreadable.empty() ? history_path : unreadable, history.error());
  if (history->runs.empty()) return Error::io("history of " + shown(folder) + " lost its new run");
  rollback::RollbackRecord& run = history->runs.back();
  ExecutionReport report{*history_file, std::string(operation), {}, {}, {}};
  const bool move = operation == "move";
  std::set<fs::path> touched;  // folders whose new names must be flushed before a save records them
  auto save = [&] {
    for (const fs::path& dir : touched) (void)fsops::sync_dir(dir, sys);
    touched.clear();
    return rollback::save_history(folder, *history, sys);
  };

  using Clock = std::chrono::steady_clock;
  auto last_save = Clock::now();
  std::uint64_t done = 0;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    const auto& [source, target] = pairs[i];
    auto result = execute_file_operation(source, target, operation, sys);
    std::optional<std::string> error;
    if (result) {
      report.completed.emplace_back(source, target);
      touched.insert(folder_of(target));
      if (move) touched.insert(folder_of(source));
    } else {
      error = result.error().display();
      report.failures.emplace_back(source, *error);
    }
    // The run's entries were made from these pairs in this order, so entry i is item i's. Looking
    // the pair up instead would be quadratic, and would record a pair given twice on its first entry.
    if (i < run.entries.size() && paths::equal(run.entries[i].original_path, source) &&
        paths::equal(run.entries[i].new_path, target)) {
      rollback::record_result(run.entries[i], error);
    } else {
      rollback::record_result(run, source, target, error);
    }
    ++done;
    if (done < pairs.size() && Clock::now() - last_save >= options.save_interval) {
      // A failed save here is not the end: the next one, or the final one, tries again.
      (void)save();
      last_save = Clock::now();
    }
    if (progress) progress(FileProgress{source, target, error, done, pairs.size()});
  }

  auto saved = save();
  if (!saved) return rollback::unsaved_history(history_path, saved.error());
  report.warnings = rollback::verify(run, sys);
  return report;
}

}  // namespace zelk::pipeline
