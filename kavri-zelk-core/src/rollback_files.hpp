#pragma once
// The history files on disk, as the store, the undo and verify share them.

#include <dirent.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "zelk/fsops.hpp"
#include "zelk/json.hpp"
#include "zelk/result.hpp"
#include "zelk/rollback.hpp"

namespace zelk::rollback {

// Replaces a history file with the text, never past what the reader takes: every history Zelk
// writes, it reads back.
Result<void> write_history_text(const fs::path& file, std::string_view text, fsops::Sys& sys);

// A history or one run read from an input, the records held to `memory_limit` bytes. The
// history's runs are appended to those `history` holds; all of them are let go when the text is
// not well formed.
Result<void> append_history(const json::Input& input, std::uint64_t memory_limit, RollbackHistory& history);
Result<RollbackRecord> parse_record(const json::Input& input, std::uint64_t memory_limit);

// One history file read in pieces, never held whole: as a folder's history (`rollback.zelk`), as
// one run (a per-run file), or whether its top level names "runs". Refused past
// kMaxHistoryBytes, Error::Io when not UTF-8, else the JSON reader's errors.
Result<RollbackHistory> read_history_file(const fs::path& file, fsops::Sys& sys);
Result<void> append_history_file(const fs::path& file, fsops::Sys& sys, RollbackHistory& history);
Result<RollbackRecord> read_run_file(const fs::path& file, fsops::Sys& sys);
bool file_names_runs(const fs::path& file, fsops::Sys& sys);

// Calls `each` with the name and kind (a dirent type) of every entry of the folder itself, "." and
// ".." left out. Read with readdir, as a folder of ten thousand clips is listed for every history
// load and save. Fails with the system's error.
template <class Each>
std::error_code each_entry(const fs::path& folder, Each&& each) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return std::error_code(errno, std::generic_category());
  std::error_code ec;
  for (;;) {
    errno = 0;
    const struct dirent* e = ::readdir(dir);
    if (e == nullptr) {
      if (errno != 0) ec = std::error_code(errno, std::generic_category());
      break;
    }
    const std::string_view name = e->d_name;
    if (name != "." && name != "..") each(name, e->d_type);
  }
  ::closedir(dir);
  return ec;
}

}  // namespace zelk::rollback
