#include "zelk/fsops.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <random>
#include <vector>

#include <fmt/format.h>

#include "fsops_internal.hpp"
#include "path_helpers.hpp"

namespace zelk::fsops {

using detail::folder_of;
using internal::flag_unsupported;
using internal::last_error;

std::string temp_file_name() {
  std::random_device rd;
  std::uint64_t r = (std::uint64_t{rd()} << 32) ^ rd();
  char name[32];
  std::snprintf(name, sizeof name, ".zelk-%016llx.tmp", static_cast<unsigned long long>(r));
  return name;
}

namespace {

fs::path temp_name_beside(const fs::path& path) { return folder_of(path) / temp_file_name(); }

// Creates a new hidden file beside `path`, retrying on the rare name clash.
int create_temp_beside(const fs::path& path, mode_t mode, fs::path& temp, Sys& sys) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    temp = temp_name_beside(path);
    int fd = sys.open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

std::error_code write_all(int fd, std::string_view data, Sys& sys) {
  while (!data.empty()) {
    ssize_t n = sys.write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

// Copies from the current offsets to the end of `in`: reflink, else in-kernel copy, else read/write.
// Writeback of each copied piece starts at once, so the final flush overlaps the copying instead of
// following it.
std::error_code copy_data(int in, int out, Sys& sys) {
  if (sys.ficlone(out, in) == 0) return {};
  constexpr size_t kPiece = size_t{8} << 20;
  bool kernel_copy = true;
  std::vector<char> buf;
  off_t written = 0;
  for (;;) {
    ssize_t n;
    if (kernel_copy) {
      n = sys.copy_file_range(in, out, kPiece);
      if (n < 0) {
        if (errno == EINTR) continue;
        if (!(flag_unsupported(errno) || errno == EXDEV || errno == EBADF)) return last_error();
        kernel_copy = false;  // offsets are where the kernel left them
        continue;
      }
    } else {
      if (buf.empty()) buf.resize(std::size_t{1} << 20);
      n = sys.read(in, buf.data(), buf.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return last_error();
      }
      if (auto ec = write_all(out, std::string_view(buf.data(), static_cast<size_t>(n)), sys)) return ec;
    }
    if (n == 0) return {};
    sys.start_writeback(out, written, n);  // a hint: the fsync that follows is what counts
    written += n;
  }
}

}  // namespace

std::error_code copy_no_replace(const fs::path& from, const fs::path& to, Sys& sys) {
  Fd in(sys, sys.open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0));
  if (!in.ok()) return last_error();
  struct stat st;
  if (sys.fstat(in.get(), &st) != 0) return last_error();
  if (!S_ISREG(st.st_mode)) return std::make_error_code(std::errc::invalid_argument);
  // Fail before copying gigabytes when the target is already taken; the link below re-checks.
  struct stat existing;
  if (sys.stat(to.c_str(), &existing, false) == 0) return std::make_error_code(std::errc::file_exists);

  const fs::path dir = folder_of(to);
  fs::path named_temp;  // empty while the temporary file has no name
  Fd out(sys, sys.open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
  std::error_code ec;
  int named_fd = -1;
  if (!out.ok()) {
    if (!(flag_unsupported(errno) || errno == EISDIR)) return last_error();
    named_fd = create_temp_beside(to, 0600, named_temp, sys);
    if (named_fd < 0) return last_error();
  }
  Fd named(sys, named_fd);
  const int out_fd = out.ok() ? out.get() : named.get();

  ec = copy_data(in.get(), out_fd, sys);
  if (!ec) {
    // The permission bits only (never set-id bits); best effort, as some file systems keep no modes.
    sys.fchmod(out_fd, st.st_mode & 0777);
    if (sys.fsync(out_fd) != 0) ec = last_error();
  }
  if (!ec) {
    if (out.ok()) {
      std::string proc = "/proc/self/fd/" + std::to_string(out.get());
      if (sys.link(AT_FDCWD, proc.c_str(), to.c_str(), AT_SYMLINK_FOLLOW) != 0) {
        ec = last_error();
        if (ec.value() == ENOENT && sys.link(out.get(), "", to.c_str(), AT_EMPTY_PATH) == 0) ec = {};
      }
    } else {
      ec = move_no_replace(named_temp, to, sys);
      if (!ec) named_temp.clear();
    }
  }
  if (!named_temp.empty()) sys.unlink(named_temp.c_str());
  if (ec) return ec;
  sync_dir(dir, sys);  // the data is on disk already; the name's flush is best effort
  return {};
}

std::error_code replace_file(const fs::path& path, std::string_view content, Sys& sys, std::optional<mode_t> mode) {
  fs::path temp;
  std::error_code ec;
  {
    Fd out(sys, create_temp_beside(path, 0666, temp, sys));
    if (!out.ok()) return last_error();
    ec = write_all(out.get(), content, sys);
    if (!ec && mode && sys.fchmod(out.get(), *mode) != 0) ec = last_error();
    if (!ec && sys.fsync(out.get()) != 0) ec = last_error();
  }
  // A plain rename replaces whatever entry is at `path`, a symbolic link included, never its target.
  if (!ec && sys.rename(temp.c_str(), path.c_str(), 0) != 0) ec = last_error();
  if (ec) {
    sys.unlink(temp.c_str());
    return ec;
  }
  return sync_dir(folder_of(path), sys);
}

std::error_code overwrite_file(const fs::path& path, std::string_view content, Sys& sys) {
  // Non-blocking, so a FIFO put in its place fails instead of waiting for a reader.
  Fd out(sys, sys.open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0));
  if (!out.ok()) return last_error();
  struct stat st;
  if (sys.fstat(out.get(), &st) != 0) return last_error();
  if (!S_ISREG(st.st_mode)) return std::make_error_code(std::errc::invalid_argument);
  if (sys.ftruncate(out.get(), 0) != 0) return last_error();
  if (auto ec = write_all(out.get(), content, sys)) return ec;
  if (sys.fsync(out.get()) != 0) return last_error();
  return {};
}

Result<void> write_file_replacing(const fs::path& requested, std::string_view bytes, Sys& sys) {
  fs::path target = requested;
  struct stat entry {};
  if (sys.stat(requested.c_str(), &entry, false) == 0 && S_ISLNK(entry.st_mode)) {
    std::error_code ec;
    fs::path resolved = fs::canonical(requested, ec);
    if (!ec) target = std::move(resolved);
  }
  struct stat existing {};
  std::optional<mode_t> mode;
  const bool exists = sys.stat(target.c_str(), &existing, true) == 0;
  // Renaming over a device, a FIFO or a folder would put a plain file in its place.
  if (exists && !S_ISREG(existing.st_mode))
    return Error::io(fmt::format("{} is not a regular file", requested.native()));
  if (exists) mode = existing.st_mode & 07777;
  const auto err = replace_file(target, bytes, sys, mode);
  if (!err) return ok();
  // A file the user may write in a folder they may not: no temporary file can go beside it.
  if (exists && (err == std::errc::permission_denied || err == std::errc::operation_not_permitted)) {
    if (const auto in_place = overwrite_file(target, bytes, sys)) return Error::io(in_place);
    return ok();
  }
  return Error::io(err);
}

std::error_code sync_dir(const fs::path& dir, Sys& sys) {
  Fd fd(sys, sys.open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
  if (!fd.ok()) return last_error();
  if (sys.fsync(fd.get()) != 0) return last_error();
  return {};
}

}  // namespace zelk::fsops
