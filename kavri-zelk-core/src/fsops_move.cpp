#include "zelk/fsops.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "fsops_internal.hpp"

namespace zelk::fsops {

using internal::flag_unsupported;
using internal::last_error;

namespace {

bool links_unsupported(int err) { return err == EPERM || err == EOPNOTSUPP || err == EMLINK; }

}  // namespace

std::error_code move_no_replace(const fs::path& from, const fs::path& to, Sys& sys) {
  return move_no_replace_at(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), sys);
}

std::error_code move_no_replace_at(int from_dir, const char* from, int to_dir, const char* to, Sys& sys) {
  if (sys.renameat(from_dir, from, to_dir, to, RENAME_NOREPLACE) == 0) return {};
  if (!flag_unsupported(errno)) return last_error();

  if (sys.linkat(from_dir, from, to_dir, to, 0) == 0) {
    if (sys.unlinkat(from_dir, from, 0) == 0) return {};
    std::error_code ec = last_error();
    sys.unlinkat(to_dir, to, 0);  // back to one name; both names are the same file, so nothing is lost
    return ec;
  }
  if (!links_unsupported(errno)) return last_error();

  // Neither: check, then rename. Only here can a file that appears in between be replaced.
  struct stat st;
  if (sys.fstatat(to_dir, to, &st, AT_SYMLINK_NOFOLLOW) == 0) return std::make_error_code(std::errc::file_exists);
  if (errno != ENOENT) return last_error();
  if (sys.renameat(from_dir, from, to_dir, to, 0) != 0) return last_error();
  return {};
}

int open_parent_beneath(int root, const fs::path& relative, Sys& sys) {
  const fs::path parent = relative.parent_path();
  const char* where = parent.empty() ? "." : parent.c_str();
  const int flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
  int fd = sys.open_beneath(root, where, flags);
  // Some container sandboxes answer EPERM for a system call they do not know; the walk is stricter.
  if (fd >= 0 || (errno != ENOSYS && errno != EPERM)) return fd;
  // No openat2: one name at a time, refusing "..", links and anything but folders.
  int current = sys.openat(root, ".", flags, 0);
  for (const fs::path& part : parent) {
    if (current < 0) return -1;
    if (part == "..") {
      sys.close(current);
      return errno = EXDEV, -1;
    }
    if (part.empty() || part == "." || part == "/") continue;
    struct stat st;
    if (sys.fstatat(current, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      const int err = errno;
      sys.close(current);
      return errno = err, -1;
    }
    const int next =
        S_ISLNK(st.st_mode) ? (errno = EXDEV, -1) : sys.openat(current, part.c_str(), flags | O_NOFOLLOW, 0);
    const int err = errno;
    sys.close(current);
    errno = err;
    current = next;
  }
  return current;
}

std::error_code remove_file(const fs::path& path, Sys& sys) {
  if (sys.unlink(path.c_str()) != 0) return last_error();
  return {};
}

}  // namespace zelk::fsops
