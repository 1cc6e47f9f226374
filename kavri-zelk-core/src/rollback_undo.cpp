// The undo engine: entries put back newest first, through the history folder's descriptor.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <set>

#include "path_helpers.hpp"
#include "rollback_trust.hpp"
#include "zelk/rollback.hpp"

namespace zelk::rollback {

using detail::folder_of;
using detail::shown;

namespace {

std::string os_text(int err) { return Error::os_message(std::error_code(err, std::generic_category())); }

bool same_inode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// What one undo attempt came to.
struct Attempt {
  enum class Kind : std::uint8_t {
    NoTrace,  // a planned entry whose operation never happened: nothing to undo, no outcome
    Undone,
    Failed,
  };
  Kind kind;
  std::string error;  // why it failed

  static Attempt no_trace() { return {Kind::NoTrace, {}}; }
  static Attempt undone() { return {Kind::Undone, {}}; }
  static Attempt failed(std::string error) { return {Kind::Failed, std::move(error)}; }
};

// Undoes entries beneath one history folder, through the folder's descriptor: every new path is
// resolved beneath it and acted on through the descriptor of its own folder, so no link or rename
// in between can point an undo at a file outside.
class Undo {
 public:
  Undo(int root, const fs::path& folder, fsops::Sys& sys) : root_(root), folder_(folder), sys_(sys) {}

  Attempt entry(const RollbackEntry& e, bool copy_run) {
    const bool planned = e.status == EntryStatus::Planned;
    if (Trust t = trust(e, folder_); !t.trusted) return Attempt::failed(std::move(t.refusal));
    const fs::path rel = below(e.new_path, folder_);
    fsops::Fd parent(sys_, fsops::open_parent_beneath(root_, rel, sys_));
    if (!parent.ok()) {
      if (errno == EXDEV || errno == ELOOP) return Attempt::failed(outside_text(e.new_path, folder_));
      if (planned) return Attempt::no_trace();
      if (errno == ENOENT || errno == ENOTDIR) return Attempt::failed(shown(e.new_path) + " does not exist");
      return Attempt::failed(os_text(errno));
    }
    const std::string name = rel.filename().native();
    struct stat st;
    if (sys_.fstatat(parent.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (planned) return Attempt::no_trace();
      if (errno == ENOENT) return Attempt::failed(shown(e.new_path) + " does not exist");
      return Attempt::failed(os_text(errno));
    }
    if (!S_ISREG(st.st_mode)) {
      if (planned) return Attempt::no_trace();
      return Attempt::failed(shown(e.new_path) + " is not a regular file, not touched");
    }
    return copy_run ? undo_copy(e, parent.get(), name, planned) : undo_move(e, parent.get(), name, planned);
  }

  // Flushes the folders whose names changed since the last call.
  void flush() {
    for (const fs::path& dir : touched_) (void)fsops::sync_dir(dir, sys_);
    touched_.clear();
  }

 private:
  Attempt undo_copy(const RollbackEntry& e, int parent, const std::string& name, bool planned) {
    const auto fail = [&](std::string text) -> Attempt {
      if (planned) return Attempt::no_trace();
      return Attempt::failed(std::move(text));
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
      return Attempt::failed(Error::os_message(ec));
    }
    touched_.insert(folder_of(e.new_path));
    fsops::Fd still(sys_, sys_.open(e.original_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0));
    if (!still.ok()) {
      if (auto ec = fsops::move_no_replace_at(parent, aside.c_str(), parent, name.c_str(), sys_)) {
        return Attempt::failed(shown(e.new_path) + " is the original " + shown(e.original_path) + " itself, left as " +
                               shown(folder_of(e.new_path) / aside) + ": " + Error::os_message(ec));
      }
      return fail(shown(e.new_path) + " is the original " + shown(e.original_path) + " itself, keeping it");
    }
    if (sys_.unlinkat(parent, aside.c_str(), 0) != 0) {
      const int err = errno;
      (void)fsops::move_no_replace_at(parent, aside.c_str(), parent, name.c_str(), sys_);
      return Attempt::failed(os_text(err));
    }
    return Attempt::undone();
  }

  Attempt undo_move(const RollbackEntry& e, int parent, const std::string& name, bool planned) {
    const std::string back = e.original_path.filename().native();
    fsops::Fd to(sys_, sys_.open(folder_of(e.original_path).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, 0));
    if (!to.ok()) {
      if (planned) return Attempt::no_trace();
      return Attempt::failed(os_text(errno));
    }
    if (planned) {
      // The move happened only if the original is gone from its place.
      struct stat st;
      if (sys_.fstatat(to.get(), back.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) {
        return Attempt::no_trace();
      }
    }
    // The no-replace rename is the test for a taken original: no window between a check and the move.
    if (auto ec = fsops::move_no_replace_at(parent, name.c_str(), to.get(), back.c_str(), sys_)) {
      if (ec == std::errc::file_exists) {
        if (planned) return Attempt::no_trace();
        return Attempt::failed("original " + shown(e.original_path) + " already exists, refusing to overwrite");
      }
      return Attempt::failed(Error::os_message(ec));
    }
    touched_.insert(folder_of(e.new_path));
    touched_.insert(folder_of(e.original_path));
    return Attempt::undone();
  }

  int root_;
  const fs::path& folder_;
  fsops::Sys& sys_;
  std::set<fs::path> touched_;
};

}  // namespace

std::vector<UndoOutcome> undo_runs(std::vector<RollbackRecord>& runs, std::size_t from, const fs::path& history_folder,
                                   fsops::Sys& sys, const std::function<void()>& checkpoint,
                                   std::chrono::milliseconds save_interval) {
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
      Attempt attempt = root.ok() ? undo.entry(entry, copy_run) : Attempt::failed(unopened);
      if (attempt.kind == Attempt::Kind::NoTrace) continue;
      if (attempt.kind == Attempt::Kind::Failed) {
        entry.error = attempt.error;
        outcomes.emplace_back(entry, std::move(attempt.error));
      } else {
        entry.status = EntryStatus::RolledBack;
        entry.error.reset();
        outcomes.emplace_back(entry, std::nullopt);
      }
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
}  // namespace zelk::rollback
