// Undo of a history file or of a folder's newest runs: lock, load, undo, save.
#include <algorithm>
#include <iterator>
#include <span>

#include "path_helpers.hpp"
#include "rollback_files.hpp"
#include "zelk/rollback.hpp"

namespace zelk::rollback {

using detail::folder_of;

// Takes the folder's lock before the first read and holds it until return, so loading, undoing and
// the last save happen under one lock.
Result<std::vector<UndoOutcome>> execute(const fs::path& history_file, fsops::Sys& sys,
                                         std::chrono::milliseconds save_interval) {
  const fs::path folder = folder_of(history_file);
  ZELK_TRY_ASSIGN(const fsops::DirLock lock, fsops::lock_dir(folder, sys));
  auto write = [&](const auto& value) -> Result<void> {
    ZELK_TRY_ASSIGN(const std::string out, to_json(value));
    return write_history_text(history_file, out, sys);
  };
  // This last save decides the result: if it fails, the caller gets the error in place of the
  // outcomes, though the undo has already run.
  auto finish = [&](const auto& value, std::vector<UndoOutcome> outcomes) -> Result<std::vector<UndoOutcome>> {
    auto saved = write(value);
    if (!saved) return unsaved_history(history_file, saved.error());
    return outcomes;
  };
  // The file is tried as a history first. An Io error, or text whose top level names "runs", ends
  // here; so `{"runs": 5}` reports its history error, while an object with only "created_utc" and
  // "entries" goes on to be read as a single run.
  if (auto history = read_history_file(history_file, sys)) {
    auto outcomes = undo_runs(
        history->runs, 0, folder, sys, [&] { (void)write(*history); }, save_interval);
    return finish(*history, std::move(outcomes));
  } else if (history.error().kind() == Error::Kind::Io || file_names_runs(history_file, sys)) {
    return std::move(history).error();  // a history that does not read says why, not as a per-run file would
  }
  ZELK_TRY_ASSIGN(RollbackRecord record, read_run_file(history_file, sys));
  std::vector<RollbackRecord> runs{std::move(record)};
  auto outcomes = undo_runs(
      runs, 0, folder, sys, [&] { (void)write(runs.front()); }, save_interval);
  return finish(runs.front(), std::move(outcomes));
}

Result<std::vector<UndoOutcome>> execute_from(const fs::path& folder, std::size_t from, fsops::Sys& sys,
                                              std::chrono::milliseconds save_interval) {
  ZELK_TRY_ASSIGN(const fsops::DirLock lock, fsops::lock_dir(folder, sys));
  ZELK_TRY_ASSIGN(RollbackHistory history, load_history(folder, sys));
  // The runs older than `from` stay as they are: their text is made once for every save.
  from = std::min(from, history.runs.size());
  // With three runs and `from` 9, the clamp gives 3: all runs are older, `newer` is empty, and the
  // history is still saved.
  const auto older = std::span(history.runs).first(from);
  // Must come before the swap below, which destroys the records `older` points at; the saver keeps
  // their text instead.
  auto saver = HistorySaver::make(folder, older, sys);
  if (!saver) return unsaved_history(folder / kHistoryFileName, saver.error());
  std::vector<RollbackRecord> newer(std::make_move_iterator(history.runs.begin() + static_cast<std::ptrdiff_t>(from)),
                                    std::make_move_iterator(history.runs.end()));
  std::vector<RollbackRecord>().swap(history.runs);
  // A failed save during the undo is ignored here, since the save after it writes the full state
  // again and reports its own failure.
  auto outcomes = undo_runs(
      newer, 0, folder, sys, [&] { (void)saver->save(newer); }, save_interval);
  auto saved = saver->save(newer);
  if (!saved) return unsaved_history(folder / kHistoryFileName, saved.error());
  return outcomes;
}

}  // namespace zelk::rollback
