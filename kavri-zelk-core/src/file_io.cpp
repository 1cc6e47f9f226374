#include "file_io.hpp"

#include "zelk/fsops.hpp"

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>

namespace zelk {

namespace fs = std::filesystem;

Result<std::optional<std::string>> read_whole_file(const fs::path& path, std::size_t max_bytes) {
  // Non-blocking, so a FIFO given as the file is read as it stands instead of waiting for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Error::io_errno(errno);
  std::string bytes;
  // Room for the whole file at once: growing by doubling would hold up to three times its size.
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) <= max_bytes) {
    bytes.reserve(static_cast<std::size_t>(st.st_size));
  }
  char buffer[65536];
  while (true) {
    const std::size_t room = max_bytes - std::min(bytes.size(), max_bytes) + 1;  // one more tells "too large"
    const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, room));
    if (n < 0) {
      if (errno == EINTR) continue;
      const int read_errno = errno;
      ::close(fd);
      return Error::io_errno(read_errno);
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
    if (bytes.size() > max_bytes) {
      ::close(fd);
      return std::optional<std::string>();
    }
  }
  ::close(fd);
  return std::optional<std::string>(std::move(bytes));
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
  const bool exists = ::stat(target.c_str(), &existing) == 0;
  // Renaming over a device, a FIFO or a folder would put a plain file in its place.
  if (exists && !S_ISREG(existing.st_mode)) return Error::io(fmt::format("{} is not a regular file", requested.native()));
  if (exists) mode = existing.st_mode & 07777;
  const auto err = fsops::replace_file(target, bytes, fsops::system_calls(), mode);
  if (!err) return ok();
  // A file the user may write in a folder they may not: no temporary file can go beside it.
  if (exists && (err == std::errc::permission_denied || err == std::errc::operation_not_permitted)) {
    if (const auto in_place = fsops::overwrite_file(target, bytes)) return Error::io(in_place);
    return ok();
  }
  return Error::io(err);
}

}  // namespace zelk
