// The history store: finding, reading, writing and saving a folder's history files.
#include <algorithm>
#include <span>

#include "path_helpers.hpp"
#include "rollback_files.hpp"
#include "zelk/paths.hpp"
#include "zelk/rollback.hpp"
#include "zelk/text.hpp"

namespace zelk::rollback {

using detail::folder_of;
using detail::shown;

Result<void> write_history_text(const fs::path& file, std::string_view text, fsops::Sys& sys) {
  if (text.size() > kMaxHistoryBytes) {
    return Error::io("rollback history " + shown(file) + " would be larger than " + std::string(kMaxHistoryText));
  }
  if (auto ec = fsops::replace_file(file, text, sys)) return Error::io(ec);
  return ok();
}

namespace {

// Appends the runs of one history file's text.
Result<void> parse_file(const fs::path& file, const std::string& text, RollbackHistory& history) {
  if (file.filename() == kHistoryFileName) {
    ZELK_TRY_ASSIGN(RollbackHistory parsed, parse_history(text));
    for (auto& run : parsed.runs) history.runs.push_back(std::move(run));
  } else {
    ZELK_TRY_ASSIGN(RollbackRecord parsed, parse_record(text));
    history.runs.push_back(std::move(parsed));
  }
  return ok();
}

}  // namespace

bool is_history_file_name(std::string_view name) {
  return name == kHistoryFileName || (name.starts_with("rollback-") && name.ends_with(".zelk"));
}

Result<std::vector<fs::path>> find_in_folder(const fs::path& folder) {
  std::vector<fs::path> found;
  std::error_code ec;
  // Named, so the user knows which folder's history could not be looked at.
  auto failed = [](const fs::path& about, const std::error_code& e) {
    return Error::io(shown(about) + ": " + Error::os_message(e));
  };
  fs::path unreadable;
  auto listed = each_entry(folder, [&](std::string_view name, unsigned char) {
    // Every history name begins so; the rest of a large folder need not be decoded.
    if (ec || !name.starts_with("rollback") || !is_history_file_name(text::decode_lossy(name))) return;
    // Only regular files: a FIFO would block the read, a link would point anywhere.
    const fs::path path = folder / name;
    const fs::file_status st = fs::symlink_status(path, ec);
    if (ec)
      unreadable = path;
    else if (st.type() == fs::file_type::regular)
      found.push_back(path);
  });
  if (listed) return failed(folder, listed);
  if (ec) return failed(unreadable, ec);
  paths::sort(found);
  return found;
}

Result<std::string> read_history_text(const fs::path& file, fsops::Sys& sys) {
  auto text = fsops::read_regular_file(file, sys, kMaxHistoryBytes);
  if (!text) {
    if (text.error() == Error::io(std::make_error_code(std::errc::file_too_large))) {
      return Error::io("rollback history " + shown(file) + " is larger than " + std::string(kMaxHistoryText));
    }
    return std::move(text).error();
  }
  if (!text::is_valid_utf8(*text)) return Error::io("stream did not contain valid UTF-8");
  return text;
}

Error unreadable_history(const fs::path& file, const Error& error) {
  return Error::message("rollback history " + shown(file) + " cannot be read: " + error.display());
}

Error unsaved_history(const fs::path& file, const Error& error) {
  return Error::message("rollback history " + shown(file) + " could not be saved: " + error.display());
}

Result<RollbackHistory> load_history(const fs::path& folder, fsops::Sys& sys, fs::path* unreadable) {
  ZELK_TRY_ASSIGN(const auto files, find_in_folder(folder));
  RollbackHistory history;
  for (const fs::path& file : files) {
    auto text = read_history_text(file, sys);
    Result<void> parsed = text ? parse_file(file, *text, history) : Result<void>(text.error());
    if (!parsed) {
      if (unreadable) *unreadable = file;
      return std::move(parsed).error();
    }
  }
  return history;
}

Result<HistorySaver> HistorySaver::make(const fs::path& folder, std::span<const RollbackRecord> older,
                                        fsops::Sys& sys) {
  ZELK_TRY_ASSIGN(HistoryText text, HistoryText::make(older));
  return HistorySaver(folder, std::move(text), sys);
}

Result<fs::path> HistorySaver::save(std::span<const RollbackRecord> newer) {
  const fs::path target = folder_ / kHistoryFileName;
  ZELK_TRY_ASSIGN(const std::string_view text, text_.with(newer));
  ZELK_TRY(write_history_text(target, text, *sys_));
  // The older per-run files go only now that their runs are safely in the new file.
  ZELK_TRY_ASSIGN(const auto files, find_in_folder(folder_));
  for (const fs::path& file : files) {
    if (!paths::equal(file, target)) (void)fsops::remove_file(file, *sys_);
  }
  return target;
}

Result<fs::path> save_history(const fs::path& folder, const RollbackHistory& history, fsops::Sys& sys) {
  ZELK_TRY_ASSIGN(HistorySaver saver, HistorySaver::make(folder, {}, sys));
  return saver.save(history.runs);
}

SaveSchedule::SaveSchedule(std::chrono::milliseconds interval, Now now)
    : interval_(interval), now_(std::move(now)), next_(this->now() + interval) {}

SaveSchedule::Clock::time_point SaveSchedule::now() const { return now_ ? now_() : Clock::now(); }

bool SaveSchedule::due() const { return interval_.count() == 0 || now() >= next_; }

void SaveSchedule::saved(Clock::time_point start) {
  const Clock::time_point end = now();
  next_ = end + std::max<Clock::duration>(interval_, kSaveCostFactor * (end - start));
}

Result<fs::path> append_run(const fs::path& folder, const std::vector<std::pair<fs::path, fs::path>>& pairs,
                            std::string_view operation, fsops::Sys& sys) {
  ZELK_TRY_ASSIGN(RollbackHistory history, load_history(folder, sys));
  history.runs.push_back(planned_run(pairs, operation));
  return save_history(folder, history, sys);
}

Result<void> save(const fs::path& file, const RollbackRecord& record, fsops::Sys& sys) {
  ZELK_TRY_ASSIGN(const std::string text, to_json(record));
  return write_history_text(file, text, sys);
}
}  // namespace zelk::rollback
