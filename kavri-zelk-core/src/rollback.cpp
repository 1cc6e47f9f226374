#include "zelk/rollback.hpp"

#include <algorithm>
#include <ctime>
#include <set>

#include "path_helpers.hpp"
#include "zelk/paths.hpp"
#include "zelk/text.hpp"

namespace zelk::rollback {

using detail::folder_of;
using detail::shown;

namespace {

bool is_mxf(const fs::path& path) { return text::ascii_lower(path.extension().native()) == ".mxf"; }

bool inside(const fs::path& path, const fs::path& folder) {
  std::error_code ec1, ec2;
  fs::path p = fs::absolute(path, ec1), f = fs::absolute(folder, ec2);
  return !ec1 && !ec2 && paths::is_inside(p, f);
}

// Why an entry read from a file must not be acted on, or nothing when it may.
std::optional<std::string> untrusted(const RollbackEntry& entry, const fs::path& folder) {
  if (!inside(entry.new_path, folder)) {
    return shown(entry.new_path) + " is outside " + shown(folder) + ", not touched";
  }
  for (const fs::path* p : {&entry.original_path, &entry.new_path}) {
    if (!is_mxf(*p)) return shown(*p) + " is not an MXF file, not touched";
  }
  return std::nullopt;
}

std::optional<std::string> undo_entry(const RollbackEntry& entry, bool copy_run,
                                      const fs::path& folder, fsops::Sys& sys) {
  if (auto reason = untrusted(entry, folder)) return reason;
  if (!fsops::exists(entry.new_path, sys)) return shown(entry.new_path) + " does not exist";
  if (copy_run) {
    // Deleting a copy is only safe while the original it was made from is still there as its own file.
    if (!fsops::exists(entry.original_path, sys)) {
      return "original " + shown(entry.original_path) + " does not exist, keeping the copy " +
             shown(entry.new_path);
    }
    if (fsops::same_file(entry.original_path, entry.new_path, sys)) {
      return shown(entry.new_path) + " is the original " + shown(entry.original_path) +
             " itself, keeping it";
    }
    if (auto ec = fsops::remove_file(entry.new_path, sys)) return Error::os_message(ec);
    return std::nullopt;
  }
  // The no-replace rename is the test for a taken original: no window between a check and the move.
  if (auto ec = fsops::move_no_replace(entry.new_path, entry.original_path, sys)) {
    if (ec == std::errc::file_exists) {
      return "original " + shown(entry.original_path) + " already exists, refusing to overwrite";
    }
    return Error::os_message(ec);
  }
  return std::nullopt;
}

}  // namespace

std::string_view status_name(EntryStatus status) {
  switch (status) {
    case EntryStatus::Planned: return "Planned";
    case EntryStatus::Done: return "Done";
    case EntryStatus::Failed: return "Failed";
    case EntryStatus::RolledBack: return "RolledBack";
  }
  return "Planned";
}

std::size_t RollbackRecord::count_status(EntryStatus status) const {
  return static_cast<std::size_t>(std::count_if(
      entries.begin(), entries.end(), [&](const RollbackEntry& e) { return e.status == status; }));
}

bool is_history_file_name(std::string_view name) {
  return name == kHistoryFileName || (name.starts_with("rollback-") && name.ends_with(".zelk"));
}

Result<std::vector<fs::path>> find_in_folder(const fs::path& folder) {
  std::vector<fs::path> found;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return Error::io(ec);
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return Error::io(ec);
    if (!is_history_file_name(text::decode_lossy(it->path().filename().native()))) continue;
    // Only regular files: a FIFO would block the read, a link would point anywhere.
    fs::file_status st = it->symlink_status(ec);
    if (ec) return Error::io(ec);
    if (st.type() == fs::file_type::regular) found.push_back(it->path());
  }
  if (ec) return Error::io(ec);
  paths::sort(found);
  return found;
}

Result<RollbackHistory> load_history(const fs::path& folder, fsops::Sys& sys) {
  auto files = find_in_folder(folder);
  if (!files) return std::move(files).error();
  RollbackHistory history;
  for (const fs::path& file : *files) {
    auto text = fsops::read_regular_file(file, sys);
    if (!text) return std::move(text).error();
    if (file.filename() == kHistoryFileName) {
      auto parsed = parse_history(*text);
      if (!parsed) return std::move(parsed).error();
      for (auto& run : parsed->runs) history.runs.push_back(std::move(run));
    } else {
      auto parsed = parse_record(*text);
      if (!parsed) return std::move(parsed).error();
      history.runs.push_back(std::move(*parsed));
    }
  }
  return history;
}

Result<fs::path> save_history(const fs::path& folder, const RollbackHistory& history, fsops::Sys& sys) {
  const fs::path target = folder / kHistoryFileName;
  auto text = to_json(history);
  if (!text) return std::move(text).error();
  if (auto ec = fsops::replace_file(target, *text, sys)) return Error::io(ec);
  // The older per-run files go only now that their runs are safely in the new file.
  auto files = find_in_folder(folder);
  if (!files) return std::move(files).error();
  for (const fs::path& file : *files) {
    if (!paths::equal(file, target)) (void)fsops::remove_file(file, sys);
  }
  return target;
}

std::string now_utc() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

Result<fs::path> append_run(const fs::path& folder, const std::vector<std::pair<fs::path, fs::path>>& pairs,
                            std::string_view operation, fsops::Sys& sys) {
  auto history = load_history(folder, sys);
  if (!history) return std::move(history).error();
  RollbackRecord record{now_utc(), std::string(operation), {}};
  record.entries.reserve(pairs.size());
  for (const auto& [source, target] : pairs) {
    record.entries.push_back({source, target, EntryStatus::Planned, std::nullopt});
  }
  history->runs.push_back(std::move(record));
  return save_history(folder, *history, sys);
}

void record_result(RollbackRecord& record, const fs::path& source, const fs::path& target,
                   const std::optional<std::string>& error) {
  for (RollbackEntry& entry : record.entries) {
    if (paths::equal(entry.original_path, source) && paths::equal(entry.new_path, target)) {
      record_result(entry, error);
      return;
    }
  }
}

void record_result(RollbackEntry& entry, const std::optional<std::string>& error) {
  entry.status = error ? EntryStatus::Failed : EntryStatus::Done;
  entry.error = error;
}

Result<void> save(const fs::path& file, const RollbackRecord& record, fsops::Sys& sys) {
  auto text = to_json(record);
  if (!text) return std::move(text).error();
  if (auto ec = fsops::replace_file(file, *text, sys)) return Error::io(ec);
  return ok();
}

std::vector<std::string> verify(const RollbackRecord& record, fsops::Sys& sys) {
  std::vector<std::string> warnings;
  for (const RollbackEntry& entry : record.entries) {
    if (entry.status == EntryStatus::Planned) {
      warnings.push_back(shown(entry.original_path) + " was never processed (still Planned)");
    } else if (entry.status == EntryStatus::Done) {
      if (!fsops::exists(entry.new_path, sys)) {
        warnings.push_back(shown(entry.original_path) + " marked Done but " + shown(entry.new_path) +
                           " does not exist");
      }
      if (record.operation != "copy" && fsops::exists(entry.original_path, sys)) {
        warnings.push_back(shown(entry.new_path) + " marked Done but original " +
                           shown(entry.original_path) + " still exists");
      }
    }
  }
  return warnings;
}

std::vector<UndoOutcome> undo_runs(std::vector<RollbackRecord>& runs, std::size_t from,
                                   const fs::path& history_folder, fsops::Sys& sys) {
  std::vector<UndoOutcome> outcomes;
  std::set<fs::path> touched;
  for (std::size_t i = runs.size(); i > from; --i) {
    RollbackRecord& run = runs[i - 1];
    const bool copy_run = run.operation == "copy";
    for (auto it = run.entries.rbegin(); it != run.entries.rend(); ++it) {
      RollbackEntry& entry = *it;
      if (entry.status != EntryStatus::Done) continue;
      std::optional<std::string> error = undo_entry(entry, copy_run, history_folder, sys);
      if (error) {
        entry.error = error;
      } else {
        entry.status = EntryStatus::RolledBack;
        entry.error.reset();
        touched.insert(folder_of(entry.new_path));
        touched.insert(folder_of(entry.original_path));
      }
      outcomes.emplace_back(entry, std::move(error));
    }
  }
  // The names must be on disk before a history says they were put back.
  for (const fs::path& dir : touched) (void)fsops::sync_dir(dir, sys);
  return outcomes;
}

Result<std::vector<UndoOutcome>> execute(const fs::path& history_file, fsops::Sys& sys) {
  const fs::path folder = folder_of(history_file);
  auto lock = fsops::lock_dir(folder, sys);
  if (!lock) return std::move(lock).error();
  auto text = fsops::read_regular_file(history_file, sys);
  if (!text) return std::move(text).error();
  if (auto history = parse_history(*text)) {
    auto outcomes = undo_runs(history->runs, 0, folder, sys);
    auto out = to_json(*history);
    if (!out) return std::move(out).error();
    if (auto ec = fsops::replace_file(history_file, *out, sys)) return Error::io(ec);
    return outcomes;
  }
  auto record = parse_record(*text);
  if (!record) return std::move(record).error();
  std::vector<RollbackRecord> runs{std::move(*record)};
  auto outcomes = undo_runs(runs, 0, folder, sys);
  ZELK_TRY(save(history_file, runs.front(), sys));
  return outcomes;
}

Result<std::vector<UndoOutcome>> execute_from(const fs::path& folder, std::size_t from, fsops::Sys& sys) {
  auto lock = fsops::lock_dir(folder, sys);
  if (!lock) return std::move(lock).error();
  auto history = load_history(folder, sys);
  if (!history) return std::move(history).error();
  auto outcomes = undo_runs(history->runs, from, folder, sys);
  auto saved = save_history(folder, *history, sys);
  if (!saved) return std::move(saved).error();
  return outcomes;
}

}  // namespace zelk::rollback
