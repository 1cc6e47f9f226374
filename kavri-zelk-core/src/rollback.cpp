#include "zelk/rollback.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <iterator>
#include <set>
#include <span>
#include <unordered_map>

#include "path_helpers.hpp"
#include "zelk/paths.hpp"
#include "zelk/text.hpp"

namespace zelk::rollback {

using detail::folder_of;
using detail::shown;

namespace {

// Case is ignored, so CLIP.MXF passes as well as clip.mxf.
bool is_mxf(const fs::path& path) { return text::ascii_lower(path.extension().native()) == ".mxf"; }

// System calls take C strings and would stop at the NUL, acting on a different path from the one
// that was checked.
bool has_nul(const fs::path& path) { return path.native().find('\0') != std::string::npos; }

// A path with NUL bytes as users can read it: each shown as the replacement character.
std::string shown_with_nul(const fs::path& path) {
  std::string out;
  for (char c : shown(path)) {
    if (c == '\0') {
      out += "\xEF\xBF\xBD";
    } else {
      out += c;
    }
  }
  return out;
}

// Makes the path absolute without resolving links; a failure gives an empty path instead of an
// exception.
fs::path absolute_or_empty(const fs::path& path) {
  std::error_code ec;
  fs::path p = fs::absolute(path, ec);
  return ec ? fs::path() : p;
}

std::string outside_text(const fs::path& path, const fs::path& folder) {
  return shown(path) + " is outside " + shown(folder) + ", not touched";
}

// Why an entry read from a file must not be acted on, or nothing when it may.
std::optional<std::string> untrusted(const RollbackEntry& entry, const fs::path& folder) {
  for (const StoredPath* p : {&entry.original_path, &entry.new_path}) {
    if (has_nul(*p)) return shown_with_nul(*p) + " contains a NUL byte, not touched";
  }
  if (!paths::is_inside(absolute_or_empty(entry.new_path), absolute_or_empty(folder))) {
    return outside_text(entry.new_path, folder);
  }
  for (const StoredPath* p : {&entry.original_path, &entry.new_path}) {
    if (!is_mxf(*p)) return shown(*p) + " is not an MXF file, not touched";
  }
  return std::nullopt;
}

// The part of `path` below `folder`, which it is inside (lexically).
fs::path below(const fs::path& path, const fs::path& folder) {
  // Skips as many leading components as the folder has: /a/b/c.mxf below /a gives b/c.mxf. This
  // holds only for a path that has passed the inside test.
  const std::string p = absolute_or_empty(path).native(), f = absolute_or_empty(folder).native();
  const auto parts = paths::components(p);
  fs::path rel;
  for (std::size_t i = paths::components(f).size(); i < parts.size(); ++i) rel /= std::string(parts[i].name);
  return rel;
}

std::string os_text(int err) { return Error::os_message(std::error_code(err, std::generic_category())); }

// Inode numbers repeat across file systems, so the device must match as well.
bool same_inode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The outcome of one undo attempt: success (no text) or the error text.
using Outcome = std::optional<std::string>;

// Undoes entries beneath one history folder, through the folder's descriptor: every new path is
// resolved beneath it and acted on through the descriptor of its own folder, so no link or rename
// in between can point an undo at a file outside.
class Undo {
 public:
  Undo(int root, const fs::path& folder, fsops::Sys& sys) : root_(root), folder_(folder), sys_(sys) {}

  // The outcome, or nothing for a planned entry whose operation left no trace.
  std::optional<Outcome> entry(const RollbackEntry& e, bool copy_run) {
    // Planned means that no result was recorded, yet the operation may have happened if its run
    // was cut off before a save. A missing file is therefore an error for a Done entry but no news
    // for a planned one.
    const bool planned = e.status == EntryStatus::Planned;
    // Runs before the file system is touched, and reports a refusal for planned entries too.
    if (auto reason = untrusted(e, folder_)) return Outcome(*reason);
    const fs::path rel = below(e.new_path, folder_);
    fsops::Fd parent(sys_, fsops::open_parent_beneath(root_, rel, sys_));
    if (!parent.ok()) {
      // These two errors are taken as a path that leaves the folder and are reported even for a
      // planned entry; after other failures to open the parent, a planned entry is skipped.
      if (errno == EXDEV || errno == ELOOP) return Outcome(outside_text(e.new_path, folder_));
      if (planned) return std::nullopt;
      if (errno == ENOENT || errno == ENOTDIR) return Outcome(shown(e.new_path) + " does not exist");
      return Outcome(os_text(errno));
    }
    const std::string name = rel.filename().native();
    struct stat st;
    // AT_SYMLINK_NOFOLLOW looks at the name itself, so a link is seen as a link and refused below
    // as not regular.
    if (sys_.fstatat(parent.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (planned) return std::nullopt;
      if (errno == ENOENT) return Outcome(shown(e.new_path) + " does not exist");
      return Outcome(os_text(errno));
    }
    if (!S_ISREG(st.st_mode)) {
      if (planned) return std::nullopt;
      return Outcome(shown(e.new_path) + " is not a regular file, not touched");
    }
    return copy_run ? undo_copy(e, parent.get(), name, planned) : undo_move(e, parent.get(), name, planned);
  }

  // Flushes the folders whose names changed since the last call.
  void flush() {
    // Errors of the flush are ignored. The set makes a folder shared by many entries cost one
    // flush per call.
    for (const fs::path& dir : touched_) (void)fsops::sync_dir(dir, sys_);
    touched_.clear();
  }

 private:
  std::optional<Outcome> undo_copy(const RollbackEntry& e, int parent, const std::string& name, bool planned) {
    const auto fail = [&](std::string text) -> std::optional<Outcome> {
      if (planned) return std::nullopt;
      return Outcome(std::move(text));
    };
    const std::string differs =
        shown(e.new_path) + " differs from the original " + shown(e.original_path) + ", keeping it";
    fsops::Fd copy(sys_, sys_.openat(parent, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0));
    if (!copy.ok()) return fail(os_text(errno));
    fsops::Fd original(sys_, sys_.open(e.original_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0));
    if (!original.ok()) {
      if (errno == ENOENT) {
        return fail("original " + shown(e.original_path) + " does not exist, keeping the copy " + shown(e.new_path));
      }
      return fail(os_text(errno));
    }
    struct stat sc, so;
    if (sys_.fstat(copy.get(), &sc) != 0 || sys_.fstat(original.get(), &so) != 0) return fail(os_text(errno));
    if (same_inode(sc, so)) {
      return fail(shown(e.new_path) + " is the original " + shown(e.original_path) + " itself, keeping it");
    }
    // Only a file that is provably the copy goes: anything else at its name may be the only one.
    auto same = fsops::same_content(copy.get(), original.get(), sys_);
    if (!same) return fail(same.error().detail());
    if (!*same) return fail(differs);
    struct stat now;
    if (sys_.fstatat(parent, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || !same_inode(now, sc)) {
      return fail(differs);
    }
    // Where one file has another inode under each spelling of its name (exFAT through FUSE), the
    // test above cannot tell the original's own name from a copy: the copy steps aside first and
    // goes only if the original still opens without it (an open, unlike a stat, is not answered
    // from a FUSE cache).
    const std::string aside = fsops::temp_file_name();
    if (auto ec = fsops::move_no_replace_at(parent, name.c_str(), parent, aside.c_str(), sys_)) {
      return Outcome(Error::os_message(ec));
    }
    touched_.insert(folder_of(e.new_path));
    fsops::Fd still(sys_, sys_.open(e.original_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0));
    if (!still.ok()) {
      if (auto ec = fsops::move_no_replace_at(parent, aside.c_str(), parent, name.c_str(), sys_)) {
        return Outcome(shown(e.new_path) + " is the original " + shown(e.original_path) + " itself, left as " +
                       shown(folder_of(e.new_path) / aside) + ": " + Error::os_message(ec));
      }
      return fail(shown(e.new_path) + " is the original " + shown(e.original_path) + " itself, keeping it");
    }
    if (sys_.unlinkat(parent, aside.c_str(), 0) != 0) {
      const int err = errno;
      (void)fsops::move_no_replace_at(parent, aside.c_str(), parent, name.c_str(), sys_);
      return Outcome(os_text(err));
    }
    return Outcome();
  }

  // Renames the file back from the descriptor of its present folder to that of its original one.
  // The original folder must still exist; it is not created.
  std::optional<Outcome> undo_move(const RollbackEntry& e, int parent, const std::string& name, bool planned) {
    const std::string back = e.original_path.filename().native();
    fsops::Fd to(sys_, sys_.open(folder_of(e.original_path).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, 0));
    if (!to.ok()) {
      if (planned) return std::nullopt;
      return Outcome(os_text(errno));
    }
    if (planned) {
      // The move happened only if the original is gone from its place.
      struct stat st;
      // Only ENOENT shows that the original is gone. Any other error leaves the question open, so
      // the entry is left alone.
      if (sys_.fstatat(to.get(), back.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) {
        return std::nullopt;
      }
    }
    // The no-replace rename is the test for a taken original: no window between a check and the move.
    if (auto ec = fsops::move_no_replace_at(parent, name.c_str(), to.get(), back.c_str(), sys_)) {
      if (ec == std::errc::file_exists) {
        // Something took the original's name between the look above and the rename; the planned
        // entry is then skipped like one whose original never left.
        if (planned) return std::nullopt;
        return Outcome("original " + shown(e.original_path) + " already exists, refusing to overwrite");
      }
      return Outcome(Error::os_message(ec));
    }
    // A rename changes two folders, and both must be flushed before the history records it.
    touched_.insert(folder_of(e.new_path));
    touched_.insert(folder_of(e.original_path));
    return Outcome();
  }

  // The descriptor is borrowed: whoever made it keeps it open and closes it. The folder and sys
  // references must outlive this object too.
  int root_;
  const fs::path& folder_;
  fsops::Sys& sys_;
  std::set<fs::path> touched_;
};

// Replaces a history file with the text, never past what the reader takes: every history Zelk
// writes, it reads back.
Result<void> write_history_text(const fs::path& file, std::string_view text, fsops::Sys& sys) {
  if (text.size() > kMaxHistoryBytes) {
    return Error::io("rollback history " + shown(file) + " would be larger than " + std::string(kMaxHistoryText));
  }
  if (auto ec = fsops::replace_file(file, text, sys)) return Error::io(ec);
  return ok();
}

// Appends the runs of one history file's text.
Result<void> parse_file(const fs::path& file, const std::string& text, RollbackHistory& history) {
  // The shared file holds a list of runs, any other history file a single one. Nothing is appended
  // from a file that fails to parse.
  if (file.filename() == kHistoryFileName) {
    auto parsed = parse_history(text);
    if (!parsed) return std::move(parsed).error();
    for (auto& run : parsed->runs) history.runs.push_back(std::move(run));
  } else {
    auto parsed = parse_record(text);
    if (!parsed) return std::move(parsed).error();
    history.runs.push_back(std::move(*parsed));
  }
  return ok();
}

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

// Whether paths exist (their metadata can be read, links followed), for verify. It asks about every
// entry of a run, and asking for a name that is gone (the original of every move) costs the file
// system a directory search each time; so a folder asked about many times is listed once, and only
// the names its listing cannot settle (links, kinds it does not tell) are asked for one by one.
class Existence {
 public:
  Existence(const RollbackRecord& record, fsops::Sys& sys) : sys_(sys) {
    std::unordered_map<std::string, std::size_t> asked;
    for (const RollbackEntry& entry : record.entries) {
      if (entry.status != EntryStatus::Done) continue;
      ++asked[folder_of(entry.new_path).native()];
      if (record.operation != "copy") ++asked[folder_of(entry.original_path).native()];
    }
    for (const auto& [folder, count] : asked) {
      if (count >= kListFrom) list(folder);
    }
  }

  bool operator()(const fs::path& path) const {
    const auto listing = listings_.find(folder_of(path).native());
    const std::string name = path.filename().native();
    if (listing != listings_.end() && !name.empty() && name != "." && name != "..") {
      const auto found = listing->second.find(name);
      if (found == listing->second.end()) return false;
      if (found->second != DT_LNK && found->second != DT_UNKNOWN) return true;
    }
    return fsops::exists(path, sys_);
  }

 private:
  static constexpr std::size_t kListFrom = 64;

  void list(const std::string& folder) {
    // A folder that can be listed but not searched has names whose metadata cannot be read.
    if (!fsops::exists(fs::path(folder) / ".", sys_)) return;
    std::unordered_map<std::string, unsigned char> names;
    if (each_entry(folder, [&](std::string_view name, unsigned char type) { names.emplace(name, type); })) return;
    listings_.emplace(folder, std::move(names));
  }

  fsops::Sys& sys_;
  std::unordered_map<std::string, std::unordered_map<std::string, unsigned char>> listings_;
};

}  // namespace

std::string_view status_name(EntryStatus status) {
  switch (status) {
    case EntryStatus::Planned: return "Planned";
    case EntryStatus::Done: return "Done";
    case EntryStatus::Failed: return "Failed";
    case EntryStatus::RolledBack: return "RolledBack";
  }
  // Reached only by a value outside the enumerators; it also keeps the function from ending
  // without a result.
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
    if (ec) unreadable = path;
    else if (st.type() == fs::file_type::regular) found.push_back(path);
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

// Merges the runs of all history files and fails as a whole at the first bad one, since a save
// from a partial list would drop runs. A folder with no such file gives an empty history. The
// unreadable path is set only when a particular file is at fault, not when listing the folder
// fails.
Result<RollbackHistory> load_history(const fs::path& folder, fsops::Sys& sys, fs::path* unreadable) {
  auto files = find_in_folder(folder);
  if (!files) return std::move(files).error();
  RollbackHistory history;
  for (const fs::path& file : *files) {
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
  auto text = HistoryText::make(older);
  if (!text) return std::move(text).error();
  return HistorySaver(folder, std::move(*text), sys);
}

Result<fs::path> HistorySaver::save(std::span<const RollbackRecord> newer) {
  const fs::path target = folder_ / kHistoryFileName;
  auto text = text_.with(newer);
  if (!text) return std::move(text).error();
  ZELK_TRY(write_history_text(target, *text, *sys_));
  // The older per-run files go only now that their runs are safely in the new file.
  auto files = find_in_folder(folder_);
  if (!files) return std::move(files).error();
  for (const fs::path& file : *files) {
    if (!paths::equal(file, target)) (void)fsops::remove_file(file, *sys_);
  }
  return target;
}

Result<fs::path> save_history(const fs::path& folder, const RollbackHistory& history, fsops::Sys& sys) {
  auto saver = HistorySaver::make(folder, {}, sys);
  if (!saver) return std::move(saver).error();
  return saver->save(history.runs);
}

SaveSchedule::SaveSchedule(std::chrono::milliseconds interval, Now now)
    : interval_(interval), now_(std::move(now)), next_(this->now() + interval) {}

SaveSchedule::Clock::time_point SaveSchedule::now() const { return now_ ? now_() : Clock::now(); }

bool SaveSchedule::due() const { return interval_.count() == 0 || now() >= next_; }

void SaveSchedule::saved(Clock::time_point start) {
  const Clock::time_point end = now();
  next_ = end + std::max<Clock::duration>(interval_, kSaveCostFactor * (end - start));
}

std::string now_utc() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  // gmtime_r fills the local tm, where gmtime would use a static one shared between threads. The
  // text takes 20 characters for a four-digit year, well within the buffer.
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

RollbackRecord planned_run(const std::vector<std::pair<fs::path, fs::path>>& pairs, std::string_view operation) {
  RollbackRecord record{now_utc(), std::string(operation), {}};
  record.entries.reserve(pairs.size());
  for (const auto& [source, target] : pairs) {
    record.entries.push_back({source, target, EntryStatus::Planned, std::nullopt});
  }
  return record;
}

Result<fs::path> append_run(const fs::path& folder, const std::vector<std::pair<fs::path, fs::path>>& pairs,
                            std::string_view operation, fsops::Sys& sys) {
  auto history = load_history(folder, sys);
  if (!history) return std::move(history).error();
  history->runs.push_back(planned_run(pairs, operation));
  return save_history(folder, *history, sys);
}

// Scans from the front and marks the first match. A pair listed twice has just its first entry
// updated, and an unknown pair changes nothing.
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
  // Success also clears the text of an earlier failure.
  entry.error = error;
}

Result<void> save(const fs::path& file, const RollbackRecord& record, fsops::Sys& sys) {
  auto text = to_json(record);
  if (!text) return std::move(text).error();
  return write_history_text(file, *text, sys);
}

std::vector<std::string> verify(const RollbackRecord& record, fsops::Sys& sys) {
  std::vector<std::string> warnings;
  const Existence exists(record, sys);
  for (const RollbackEntry& entry : record.entries) {
    if (entry.status == EntryStatus::Planned) {
      warnings.push_back(shown(entry.original_path) + " was never processed (still Planned)");
    } else if (entry.status == EntryStatus::Done) {
      if (!exists(entry.new_path)) {
        warnings.push_back(shown(entry.original_path) + " marked Done but " + shown(entry.new_path) +
                           " does not exist");
      }
      if (record.operation != "copy" && exists(entry.original_path)) {
        warnings.push_back(shown(entry.new_path) + " marked Done but original " +
                           shown(entry.original_path) + " still exists");
      }
    }
  }
  return warnings;
}

std::vector<UndoOutcome> undo_runs(std::vector<RollbackRecord>& runs, std::size_t from,
                                   const fs::path& history_folder, fsops::Sys& sys,
                                   const std::function<void()>& checkpoint, std::chrono::milliseconds save_interval) {
  std::vector<UndoOutcome> outcomes;
  if (from >= runs.size()) return outcomes;
  fsops::Fd root(sys, sys.open(history_folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, 0));
  const std::string unopened = root.ok() ? "" : shown(history_folder) + ": " + os_text(errno);
  Undo undo(root.get(), history_folder, sys);
  SaveSchedule schedule(save_interval);
  for (std::size_t i = runs.size(); i > from; --i) {
    RollbackRecord& run = runs[i - 1];
    const bool copy_run = run.operation == "copy";
    for (auto it = run.entries.rbegin(); it != run.entries.rend(); ++it) {
      RollbackEntry& entry = *it;
      if (entry.status != EntryStatus::Done && entry.status != EntryStatus::Planned) continue;
      std::optional<Outcome> outcome = root.ok() ? undo.entry(entry, copy_run) : Outcome(unopened);
      if (!outcome) continue;  // a planned operation that never happened
      if (*outcome) {
        entry.error = *outcome;
      } else {
        entry.status = EntryStatus::RolledBack;
        entry.error.reset();
      }
      outcomes.emplace_back(entry, std::move(*outcome));
      if (checkpoint && schedule.due()) {
        schedule.run([&] {
          // The names must be on disk before a history says they were put back.
          undo.flush();
          checkpoint();
        });
      }
    }
  }
  undo.flush();
  return outcomes;
}

Result<std::vector<UndoOutcome>> execute(const fs::path& history_file, fsops::Sys& sys,
                                         std::chrono::milliseconds save_interval) {
  const fs::path folder = folder_of(history_file);
  auto lock = fsops::lock_dir(folder, sys);
  if (!lock) return std::move(lock).error();
  auto text = read_history_text(history_file, sys);
  if (!text) return std::move(text).error();
  auto write = [&](const auto& value) -> Result<void> {
    auto out = to_json(value);
    if (!out) return std::move(out).error();
    return write_history_text(history_file, *out, sys);
  };
  auto finish = [&](const auto& value, std::vector<UndoOutcome> outcomes) -> Result<std::vector<UndoOutcome>> {
    auto saved = write(value);
    if (!saved) return unsaved_history(history_file, saved.error());
    return outcomes;
  };
  if (auto history = parse_history(*text)) {
    auto outcomes = undo_runs(history->runs, 0, folder, sys, [&] { (void)write(*history); }, save_interval);
    return finish(*history, std::move(outcomes));
  } else if (names_runs(*text)) {
    return std::move(history).error();  // a history that does not read says why, not as a per-run file would
  }
  auto record = parse_record(*text);
  if (!record) return std::move(record).error();
  std::vector<RollbackRecord> runs{std::move(*record)};
  auto outcomes = undo_runs(runs, 0, folder, sys, [&] { (void)write(runs.front()); }, save_interval);
  return finish(runs.front(), std::move(outcomes));
}

Result<std::vector<UndoOutcome>> execute_from(const fs::path& folder, std::size_t from, fsops::Sys& sys,
                                              std::chrono::milliseconds save_interval) {
  auto lock = fsops::lock_dir(folder, sys);
  if (!lock) return std::move(lock).error();
  auto history = load_history(folder, sys);
  if (!history) return std::move(history).error();
  // The runs older than `from` stay as they are: their text is made once for every save.
  from = std::min(from, history->runs.size());
  const auto older = std::span(history->runs).first(from);
  auto saver = HistorySaver::make(folder, older, sys);
  if (!saver) return unsaved_history(folder / kHistoryFileName, saver.error());
  std::vector<RollbackRecord> newer(std::make_move_iterator(history->runs.begin() + static_cast<std::ptrdiff_t>(from)),
                                    std::make_move_iterator(history->runs.end()));
  std::vector<RollbackRecord>().swap(history->runs);
  auto outcomes = undo_runs(newer, 0, folder, sys, [&] { (void)saver->save(newer); }, save_interval);
  auto saved = saver->save(newer);
  if (!saved) return unsaved_history(folder / kHistoryFileName, saved.error());
  return outcomes;
}

}  // namespace zelk::rollback
