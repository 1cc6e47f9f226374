#pragma once
// The rollback history of a folder: every run that copied or moved files into it, with each file's
// path before and after and its status; verification of a run and undo of runs, newest first.
//
// History files travel with media from other machines, so they are untrusted: a file over 4 GiB
// is not read, and undo acts only on entries whose paths are MXF files without NUL bytes and whose
// new path is a regular file really beneath the folder holding the history, found and changed
// through that folder's descriptor. A copy is deleted only while it has the original's bytes.
// Writes are atomic (temporary file, flush, rename), and runs and undos that load, change and save
// a folder's history hold an exclusive lock on the folder while they do.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "zelk/fsops.hpp"
#include "zelk/result.hpp"

namespace zelk::rollback {

namespace fs = std::filesystem;

enum class EntryStatus : std::uint8_t { Planned = 0, Done = 1, Failed = 2, RolledBack = 3 };

// "Planned", "Done", "Failed", "RolledBack": the names written to the file.
std::string_view status_name(EntryStatus status);

// A path as a history keeps it: its text alone. A history holds two paths per file of every run,
// and a std::filesystem::path keeps each of its components apart besides its text (about nine
// times the text for a media path); the full path is made only when an entry is acted on.
class StoredPath {
 public:
  StoredPath() = default;
  StoredPath(const fs::path& path) : text_(path.native()) {}  // NOLINT(google-explicit-constructor): stands for a path
  StoredPath(const char* text) : text_(text) {}               // NOLINT(google-explicit-constructor)
  StoredPath(std::string text) : text_(std::move(text)) {}    // NOLINT(google-explicit-constructor)

  operator fs::path() const { return fs::path(text_); }  // NOLINT(google-explicit-constructor)
  fs::path path() const { return fs::path(text_); }
  const std::string& native() const { return text_; }
  const char* c_str() const { return text_.c_str(); }
  const std::string& string() const { return text_; }
  fs::path filename() const { return path().filename(); }

  friend bool operator==(const StoredPath&, const StoredPath&) = default;
  friend bool operator==(const StoredPath& a, const fs::path& b) { return a.text_ == b.native(); }
  friend bool operator==(const StoredPath& a, const char* b) { return a.text_ == b; }

 private:
  std::string text_;
};

struct RollbackEntry {
  StoredPath original_path;
  StoredPath new_path;
  EntryStatus status = EntryStatus::Planned;
  std::optional<std::string> error;

  friend bool operator==(const RollbackEntry&, const RollbackEntry&) = default;
};

struct RollbackRecord {
  std::string created_utc;  // "%Y-%m-%dT%H:%M:%SZ", kept as text
  std::string operation;    // "copy", "move"; "rename" for old records without one
  std::vector<RollbackEntry> entries;

  std::size_t count_status(EntryStatus status) const;

  friend bool operator==(const RollbackRecord&, const RollbackRecord&) = default;
};

struct RollbackHistory {
  std::vector<RollbackRecord> runs;  // oldest first

  friend bool operator==(const RollbackHistory&, const RollbackHistory&) = default;
};

inline constexpr std::string_view kHistoryFileName = "rollback.zelk";
// History files above this size are refused rather than read, and no save writes one: some
// seventeen million files of runs, read in about twice its size of memory.
inline constexpr std::uint64_t kMaxHistoryBytes = std::uint64_t{4} << 30;
inline constexpr std::string_view kMaxHistoryText = "4 GiB";

// The history file of a folder: "rollback.zelk", or an older per-run "rollback-*.zelk".
bool is_history_file_name(std::string_view name);

// The folder's history files (regular files only), sorted by name.
Result<std::vector<fs::path>> find_in_folder(const fs::path& folder);

// All runs of the folder's history files, in file order; no runs without a history file. Each file
// is read in pieces, never held whole, and refused when its records would take more memory than
// twice its size (only a crafted file is so dense). When a file cannot be read or parsed,
// `unreadable` (if given) is set to it.
Result<RollbackHistory> load_history(const fs::path& folder, fsops::Sys& sys = fsops::system_calls(),
                                     fs::path* unreadable = nullptr);

// "rollback history {file} cannot be read: {error}" and "... could not be saved: ...", for errors
// that must say which file they are about.
Error unreadable_history(const fs::path& file, const Error& error);
Error unsaved_history(const fs::path& file, const Error& error);

// Writes rollback.zelk atomically, then deletes the older per-run files. Gives the written path.
Result<fs::path> save_history(const fs::path& folder, const RollbackHistory& history,
                              fsops::Sys& sys = fsops::system_calls());

// The text of a history saved again and again while only its newest runs change: the older runs'
// text is made once, and each save makes only the newer runs' text after it.
class HistoryText {
 public:
  // Makes the text of `older`, which need not be kept afterwards. Fails as to_json does.
  static Result<HistoryText> make(std::span<const RollbackRecord> older);
  // The text to_json gives for the older runs followed by `newer`; valid until the next call.
  Result<std::string_view> with(std::span<const RollbackRecord> newer);
  // The text of the last call.
  std::string release() && { return std::move(text_); }

 private:
  std::string text_;
  std::size_t older_end_ = 0;
  bool has_older_ = false;
};

// Saves a folder's history as save_history does, again and again while only its newest runs change
// (a run going on, an undo), making the older runs' text once.
class HistorySaver {
 public:
  // `older`: the runs that stay as they are; they need not be kept afterwards.
  static Result<HistorySaver> make(const fs::path& folder, std::span<const RollbackRecord> older,
                                   fsops::Sys& sys = fsops::system_calls());
  // save_history of the older runs followed by `newer`.
  Result<fs::path> save(std::span<const RollbackRecord> newer);

 private:
  HistorySaver(const fs::path& folder, HistoryText text, fsops::Sys& sys)
      : folder_(folder), text_(std::move(text)), sys_(&sys) {}
  fs::path folder_;
  HistoryText text_;
  fsops::Sys* sys_;
};

// When the next save of a history is due while a run or an undo goes on: `interval` after the last
// save, or kSaveCostFactor times as long as that save took when that is longer, so that saving a
// large history stays a small share of the work while a crash still loses only the last stretch of
// records. With a zero interval every step is due.
class SaveSchedule {
 public:
  using Clock = std::chrono::steady_clock;
  // The clock; the steady clock when empty (tests step one of their own).
  using Now = std::function<Clock::time_point()>;
  static constexpr int kSaveCostFactor = 10;

  explicit SaveSchedule(std::chrono::milliseconds interval, Now now = {});
  bool due() const;
  // Saves with `save` (giving what it gives) and counts the next interval from its end.
  template <class Save>
  auto run(Save&& save) -> decltype(save()) {
    const Clock::time_point start = now();
    if constexpr (std::is_void_v<decltype(save())>) {
      save();
      saved(start);
    } else {
      auto result = save();
      saved(start);
      return result;
    }
  }

 private:
  Clock::time_point now() const;
  void saved(Clock::time_point start);

  std::chrono::milliseconds interval_;
  Now now_;
  Clock::time_point next_;
};

// A run of planned entries for the (source, target) pairs, in order, stamped now.
RollbackRecord planned_run(const std::vector<std::pair<fs::path, fs::path>>& pairs, std::string_view operation);

// Loads the history, adds planned_run, saves. Takes no lock: callers that run or undo hold
// `fsops::lock_dir` on the folder around their whole load-change-save.
Result<fs::path> append_run(const fs::path& folder, const std::vector<std::pair<fs::path, fs::path>>& pairs,
                            std::string_view operation, fsops::Sys& sys = fsops::system_calls());

// Marks the first entry of (source, target) Done, or Failed with the error text.
void record_result(RollbackRecord& record, const fs::path& source, const fs::path& target,
                   const std::optional<std::string>& error);
// The same for an entry already found.
void record_result(RollbackEntry& entry, const std::optional<std::string>& error);

// Writes one record (a per-run file) atomically to `file`.
Result<void> save(const fs::path& file, const RollbackRecord& record, fsops::Sys& sys = fsops::system_calls());

// The JSON text of the file formats, and their readers.
Result<std::string> to_json(const RollbackHistory& history);
Result<std::string> to_json(const RollbackRecord& record);
Result<RollbackHistory> parse_history(std::string_view text);
Result<RollbackRecord> parse_record(std::string_view text);
// Whether the text is an object with a `runs` member: a history, even when it does not read.
bool names_runs(std::string_view text);

// The current time in UTC as "%Y-%m-%dT%H:%M:%SZ".
std::string now_utc();

// What disagrees between a record and the disk: unprocessed entries, missing targets, and originals
// still present after a move.
std::vector<std::string> verify(const RollbackRecord& record, fsops::Sys& sys = fsops::system_calls());

// One undo attempt: the entry as it stands afterwards, and the error text, none on success.
using UndoOutcome = std::pair<RollbackEntry, std::optional<std::string>>;

// Undoes runs[from..] newest first, each run's entries last first. Done entries are tried; so are
// Planned ones whose operation evidently happened before the run was cut off (a move: the new path
// is there and the original is not; a copy: the new path holds the original's bytes), and those
// that left no trace give no outcome. `history_folder` is the folder holding the history the runs
// came from: new paths are resolved beneath it. `checkpoint`, when given, is called (after the
// folders touched so far are flushed) whenever a SaveSchedule of `save_interval` says a save is
// due, so an undo cut off midway leaves its progress recorded.
std::vector<UndoOutcome> undo_runs(std::vector<RollbackRecord>& runs, std::size_t from, const fs::path& history_folder,
                                   fsops::Sys& sys = fsops::system_calls(),
                                   const std::function<void()>& checkpoint = {},
                                   std::chrono::milliseconds save_interval = std::chrono::seconds(1));

// Undoes every run of one history file (rollback.zelk or a per-run file) and rewrites that file only,
// while it goes (as undo_runs calls its checkpoint) and at the end.
Result<std::vector<UndoOutcome>> execute(const fs::path& history_file, fsops::Sys& sys = fsops::system_calls(),
                                         std::chrono::milliseconds save_interval = std::chrono::seconds(1));

// Undoes the folder's runs from the newest back to position `from`, and saves the folder's history
// likewise.
Result<std::vector<UndoOutcome>> execute_from(const fs::path& folder, std::size_t from,
                                              fsops::Sys& sys = fsops::system_calls(),
                                              std::chrono::milliseconds save_interval = std::chrono::seconds(1));

}  // namespace zelk::rollback
