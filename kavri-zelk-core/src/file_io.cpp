#include "file_io.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>

namespace zelk {

namespace fs = std::filesystem;

namespace {

// Opens a fresh file next to the target; O_EXCL makes sure it is ours and not someone's old file.
int create_beside(const fs::path& target, fs::path& temp) {
  // Unlikely to collide; O_EXCL settles any collision that happens all the same.
  static std::atomic<unsigned> counter{0};
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = folder / fmt::format(".{}.tmp-{}-{}-{}", target.filename().string(), ::getpid(), stamp, counter++);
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

Result<std::string> read_whole_file(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Error::io_errno(errno);
  std::string bytes;
  char buffer[65536];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int read_errno = errno;
      ::close(fd);
      return Error::io_errno(read_errno);
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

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
  auto fail = [&temp](int err) {
    ::unlink(temp.c_str());
    return Error::io_errno(err);
  };
  const bool written = write_all(fd, bytes) && (!replaces || ::fchmod(fd, existing.st_mode & 07777) == 0) &&
                       ::fsync(fd) == 0;
  const int write_errno = errno;
  if (!written) {
    ::close(fd);
    return fail(write_errno);
  }
  if (::close(fd) != 0) return fail(errno);
  if (::rename(temp.c_str(), target.c_str()) != 0) return fail(errno);
  // Make the rename itself durable; a failure here leaves the new contents in place all the same.
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return ok();
}

}  // namespace zelk
