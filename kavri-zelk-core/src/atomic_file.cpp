/*
 * Replaces a file's contents by writing a temporary file in the target's folder, flushing it and
 * renaming it over the target, so a reader finds the old bytes or the new ones. Data and
 * permission bits are settled on the open descriptor before the rename exposes them, and the
 * folder is flushed last. Once the temporary file exists, a failed step up to the rename unlinks
 * it and reports that step's errno.
 */
#include "atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>

namespace zelk {

namespace fs = std::filesystem;

namespace {

// Opens a fresh file next to the target; O_EXCL makes sure it is ours and not someone's old file.
int create_beside(const fs::path& target, fs::path& temp) {
  std::random_device random;
  // The temporary file must share the target's folder because rename cannot cross file systems. A
  // bare "a.txt" has no parent path, so "." stands in.
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = folder / ("." + target.filename().string() + ".tmp-" + std::to_string(random()));
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

Result<void> write_file_replacing(const fs::path& requested, std::string_view bytes) {
  fs::path target = requested;
  std::error_code ec;
  if (fs::is_symlink(fs::symlink_status(requested, ec))) {
    fs::path resolved = fs::canonical(requested, ec);
    if (!ec) target = std::move(resolved);
  }
  struct stat existing {};
  const bool replaces = ::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);

  fs::path temp;
  const int fd = create_beside(target, temp);
  if (fd < 0) return Error::io_errno(errno);
  // The mode is set after writing, since a write may clear set-id bits, and before fsync.
  const bool written = write_all(fd, bytes) && (!replaces || ::fchmod(fd, existing.st_mode & 07777) == 0) &&
                       ::fsync(fd) == 0;
  // Saved here because close and unlink can overwrite errno.
  const int write_errno = errno;
  if (::close(fd) != 0 && written) {
    const int close_errno = errno;
    ::unlink(temp.c_str());
    return Error::io_errno(close_errno);
  }
  if (!written) {
    ::unlink(temp.c_str());
    return Error::io_errno(write_errno);
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const int rename_errno = errno;
    ::unlink(temp.c_str());
    return Error::io_errno(rename_errno);
  }
  // Make the rename itself durable; a failure here leaves the new contents in place all the same.
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return ok();
}

}  // namespace zelk
