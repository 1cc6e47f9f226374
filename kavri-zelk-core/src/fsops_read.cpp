#include "zelk/fsops.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fsops_internal.hpp"

namespace zelk::fsops {

using internal::last_error;

namespace {

// Reads the open file from its offset to the end, holding no more than `max_bytes`: nothing when
// there is more. `size` (the file's when known, else 0) sizes the text once: growing by doubling
// would hold up to three times the file.
Result<std::optional<std::string>> read_to_end(int fd, std::uint64_t size, std::uint64_t max_bytes, Sys& sys) {
  std::string text;
  text.reserve(static_cast<std::size_t>(size));
  char buf[65536];
  for (;;) {
    const std::uint64_t room = max_bytes - std::min<std::uint64_t>(text.size(), max_bytes);
    // One byte past the limit tells a file that is too large without reading more of it.
    const std::size_t want = room < sizeof buf ? static_cast<std::size_t>(room) + 1 : sizeof buf;
    const ssize_t n = sys.read(fd, buf, want);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error::io(last_error());
    }
    text.append(buf, static_cast<std::size_t>(n));
    if (text.size() > max_bytes) return std::optional<std::string>();
  }
  return std::optional<std::string>(std::move(text));
}

}  // namespace

Result<RegularFile> RegularFile::open(const fs::path& path, Sys& sys, std::uint64_t max_bytes) {
  Fd in(sys, sys.open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0));
  if (!in.ok()) return Error::io(last_error());
  struct stat st;
  if (sys.fstat(in.get(), &st) != 0) return Error::io(last_error());
  if (!S_ISREG(st.st_mode)) return Error::io("not a regular file: " + path.string());
  if (static_cast<std::uint64_t>(st.st_size) > max_bytes) {
    return Error::io(std::make_error_code(std::errc::file_too_large));
  }
  return RegularFile(std::move(in), sys, static_cast<std::uint64_t>(st.st_size), max_bytes);
}

Result<std::size_t> RegularFile::read_at(std::uint64_t offset, char* out, std::size_t n) const {
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = sys_->pread(fd_.get(), out + got, n - got, static_cast<off_t>(offset + got));
    if (r < 0) {
      if (errno == EINTR) continue;
      return Error::io(last_error());
    }
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  if (offset + got > max_bytes_) return Error::io(std::make_error_code(std::errc::file_too_large));
  return got;
}

Result<std::string> read_regular_file(const fs::path& path, Sys& sys, std::uint64_t max_bytes) {
  ZELK_TRY_ASSIGN(const RegularFile file, RegularFile::open(path, sys, max_bytes));
  auto text = read_to_end(file.fd(), file.size(), max_bytes, sys);
  if (!text) return std::move(text).error();
  if (!*text) return Error::io(std::make_error_code(std::errc::file_too_large));  // grew while being read
  return std::move(**text);
}

Result<std::optional<std::string>> read_whole_file(const fs::path& path, std::uint64_t max_bytes, Sys& sys) {
  // Non-blocking, so a FIFO given as the file is read as it stands instead of waiting for a writer.
  Fd in(sys, sys.open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0));
  if (!in.ok()) return Error::io(last_error());
  struct stat st {};
  const bool sized =
      sys.fstat(in.get(), &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) <= max_bytes;
  return read_to_end(in.get(), sized ? static_cast<std::uint64_t>(st.st_size) : 0, max_bytes, sys);
}

Result<bool> same_content(int a, int b, Sys& sys) {
  struct stat sa, sb;
  if (sys.fstat(a, &sa) != 0 || sys.fstat(b, &sb) != 0) return Error::io(last_error());
  if (!S_ISREG(sa.st_mode) || !S_ISREG(sb.st_mode) || sa.st_size != sb.st_size) return false;
  (void)sys.fadvise(a, 0, 0, POSIX_FADV_SEQUENTIAL);  // a hint: a refusal changes nothing
  (void)sys.fadvise(b, 0, 0, POSIX_FADV_SEQUENTIAL);
  constexpr std::size_t kPiece = std::size_t{1} << 20;
  std::vector<char> left(kPiece), right(kPiece);
  // Reads a whole piece (or up to the end) from one file.
  auto fill = [&](int fd, std::vector<char>& buf) -> ssize_t {
    std::size_t got = 0;
    while (got < buf.size()) {
      ssize_t n = sys.read(fd, buf.data() + got, buf.size() - got);
      if (n < 0) {
        if (errno == EINTR) continue;
        return -1;
      }
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(got);
  };
  for (;;) {
    ssize_t n = fill(a, left);
    if (n < 0) return Error::io(last_error());
    ssize_t m = fill(b, right);
    if (m < 0) return Error::io(last_error());
    if (n != m || std::memcmp(left.data(), right.data(), static_cast<std::size_t>(n)) != 0) return false;
    if (n == 0) return true;
  }
}

bool same_file(const fs::path& a, const fs::path& b, Sys& sys) {
  struct stat sa, sb;
  return sys.stat(a.c_str(), &sa, true) == 0 && sys.stat(b.c_str(), &sb, true) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

bool exists(const fs::path& path, Sys& sys) {
  struct stat st;
  return sys.stat(path.c_str(), &st, true) == 0;
}

bool is_regular_file_entry(const fs::path& path, Sys& sys) {
  struct stat st;
  return sys.stat(path.c_str(), &st, false) == 0 && S_ISREG(st.st_mode);
}

}  // namespace zelk::fsops
