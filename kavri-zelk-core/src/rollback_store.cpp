// The history store: finding, reading, writing and saving a folder's history files.
#include <algorithm>
#include <cstring>
#include <span>
#include <utility>

#include "path_helpers.hpp"
#include "rollback_files.hpp"
#include "zelk/json.hpp"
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

// A history file as the JSON reader takes it: in pieces.
class HistoryInput final : public json::Input {
 public:
  explicit HistoryInput(fsops::RegularFile file) : file_(std::move(file)) {}
  // Only what the file held when it was opened: another process appending to it would otherwise
  // keep the reader going for as long as it writes, beyond the memory limit set from the size.
  Result<std::size_t> read_at(std::uint64_t offset, char* out, std::size_t n) const override {
    if (offset >= file_.size()) return std::size_t{0};
    return file_.read_at(offset, out, static_cast<std::size_t>(std::min<std::uint64_t>(n, file_.size() - offset)));
  }
  std::uint64_t size_hint() const override { return file_.size(); }

 private:
  fsops::RegularFile file_;
};

// What the records of a history may take in memory: twice the file's size, and a few megabytes for
// the reader's window and small files. Every file Zelk writes takes less (an entry's text, with its
// member names and indentation, is longer than the record it reads into), so this refuses only
// crafted files, before they can exhaust memory.
constexpr std::uint64_t kMemorySlack = std::uint64_t{4} << 20;
std::uint64_t memory_limit(const HistoryInput& input) { return 2 * input.size_hint() + kMemorySlack; }

bool too_large(const Error& e) { return e == Error::io(std::make_error_code(std::errc::file_too_large)); }

Error larger_than_limit(const fs::path& file) {
  return Error::io("rollback history " + shown(file) + " is larger than " + std::string(kMaxHistoryText));
}

// Where a character cut by the end of a piece begins (the piece's size when none is).
std::size_t whole_characters(std::string_view s) {
  std::size_t i = s.size();
  for (int back = 0; back < 4 && i > 0; ++back) {
    const auto c = static_cast<unsigned char>(s[i - 1]);
    if (c < 0x80) return s.size();
    --i;
    if (c >= 0xC0) return i;
  }
  return s.size();
}

// Whether the whole input is UTF-8, read in pieces.
Result<bool> is_utf8(const HistoryInput& input) {
  std::string piece(std::size_t{1} << 20, '\0');
  std::size_t carried = 0;  // the start of a character cut by the last piece, moved to the front
  for (std::uint64_t at = 0;;) {
    ZELK_TRY_ASSIGN(const std::size_t got, input.read_at(at, piece.data() + carried, piece.size() - carried));
    at += got;
    const std::string_view held(piece.data(), carried + got);
    if (got == 0) return text::is_valid_utf8(held);
    const std::size_t whole = whole_characters(held);
    if (!text::is_valid_utf8(held.substr(0, whole))) return false;
    carried = held.size() - whole;
    std::memmove(piece.data(), piece.data() + whole, carried);
  }
}

// Opens a history file and reads it with `read`: refused past kMaxHistoryBytes, and Error::Io when
// not UTF-8, whatever else is wrong in it.
template <class Read>
auto read_file(const fs::path& file, fsops::Sys& sys, Read&& read) -> decltype(read(std::declval<HistoryInput&>())) {
  auto opened = fsops::RegularFile::open(file, sys, kMaxHistoryBytes);
  if (!opened) return too_large(opened.error()) ? larger_than_limit(file) : std::move(opened).error();
  const HistoryInput input(std::move(*opened));
  auto parsed = read(input);
  if (parsed) return parsed;
  // A file that is not UTF-8 says so, whatever else is wrong in it.
  ZELK_TRY_ASSIGN(const bool utf8, is_utf8(input));
  if (!utf8) return Error::io("stream did not contain valid UTF-8");
  return parsed;
}

// Appends the runs of one history file.
Result<void> read_runs(const fs::path& file, fsops::Sys& sys, RollbackHistory& history) {
  if (file.filename() == kHistoryFileName) {
    ZELK_TRY(append_history_file(file, sys, history));
  } else {
    ZELK_TRY_ASSIGN(RollbackRecord parsed, read_run_file(file, sys));
    history.runs.push_back(std::move(parsed));
  }
  return ok();
}

}  // namespace

Result<void> append_history_file(const fs::path& file, fsops::Sys& sys, RollbackHistory& history) {
  return read_file(file, sys,
                   [&](const HistoryInput& input) { return append_history(input, memory_limit(input), history); });
}

Result<RollbackHistory> read_history_file(const fs::path& file, fsops::Sys& sys) {
  RollbackHistory history;
  ZELK_TRY(append_history_file(file, sys, history));
  return history;
}

Result<RollbackRecord> read_run_file(const fs::path& file, fsops::Sys& sys) {
  return read_file(file, sys, [](const HistoryInput& input) { return parse_record(input, memory_limit(input)); });
}

bool file_names_runs(const fs::path& file, fsops::Sys& sys) {
  bool found = false;  // whatever follows the name, even a fault
  (void)read_file(file, sys, [&](const HistoryInput& input) {
    return json::read_input(
        input, memory_limit(input),
        [&](const json::Reader& r, const json::Value& v) -> Result<void> {
          if (v.type() != json::Type::Object) return ok();
          return r.members(v, [&](const std::string& key, std::size_t, const json::Value&) -> Result<void> {
            found = found || key == "runs";
            return ok();
          });
        },
        [] {});
  });
  return found;
}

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
    Result<void> parsed = read_runs(file, sys, history);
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
