#include "file_io.hpp"

#include "zelk/fsops.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

namespace zelk {

namespace fs = std::filesystem;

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
  std::optional<mode_t> mode;
  if (::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) mode = existing.st_mode & 07777;
  if (const auto err = fsops::replace_file(target, bytes, fsops::system_calls(), mode)) return Error::io(err);
  return ok();
}

}  // namespace zelk
