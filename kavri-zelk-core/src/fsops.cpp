/*
 * Moves, copies, replaces, reads, compares and locks files on Linux, reaching the kernel mainly
 * through the Sys reference each operation is given. Copies and replacements follow one path: the
 * bytes go to a temporary file in the target's folder, are flushed, and only then get the final
 * name by link or rename, after which the folder is flushed too. Optional kernel features are
 * tried first, and the errno of a refusal decides whether a plainer method follows. That makes
 * errno shared state between steps, to be read before another call can change it.
 */
#include "zelk/fsops.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "path_helpers.hpp"

namespace zelk::fsops {

using detail::folder_of;

int Sys::open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int Sys::close(int fd) { return ::close(fd); }
int Sys::fstat(int fd, struct stat* st) { return ::fstat(fd, st); }
// With follow_links false a symbolic link is described itself, so a dangling link still counts as
// an entry.
int Sys::stat(const char* path, struct stat* st, bool follow_links) {
  return ::fstatat(AT_FDCWD, path, st, follow_links ? 0 : AT_SYMLINK_NOFOLLOW);
}
ssize_t Sys::read(int fd, void* buf, size_t n) { return ::read(fd, buf, n); }
ssize_t Sys::write(int fd, const void* buf, size_t n) { return ::write(fd, buf, n); }
// Null offsets make the kernel use and advance both descriptors' own offsets, which lets copy_data
// change to read and write midway without losing its place.
ssize_t Sys::copy_file_range(int in, int out, size_t n) {
  return ::copy_file_range(in, nullptr, out, nullptr, n, 0);
}
int Sys::ficlone(int dst, int src) { return ::ioctl(dst, FICLONE, src); }
int Sys::fchmod(int fd, mode_t mode) { return ::fchmod(fd, mode); }
int Sys::fsync(int fd) { return ::fsync(fd); }
// Starts writing dirty pages out without waiting for them, so success here says nothing about the
// data being on disk.
int Sys::start_writeback(int fd, off_t offset, off_t length) {
  return ::sync_file_range(fd, offset, length, SYNC_FILE_RANGE_WRITE);
}
int Sys::rename(const char* from, const char* to, unsigned flags) {
  return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, flags);
}
int Sys::link(int from_dir, const char* from, const char* to, int flags) {
  return ::linkat(from_dir, from, AT_FDCWD, to, flags);
}
int Sys::unlink(const char* path) { return ::unlink(path); }
int Sys::flock(int fd, int op) { return ::flock(fd, op); }
int Sys::openat(int dir, const char* path, int flags, mode_t mode) { return ::openat(dir, path, flags, mode); }
// The kernel refuses non-zero fields it does not know, hence the zeroed struct. RESOLVE_BENEATH
// fails with EXDEV when "..", an absolute path or a link would leave `dir`; links that stay inside
// are still followed.
int Sys::open_beneath(int dir, const char* path, int flags) {
  struct open_how how {};
  how.flags = static_cast<std::uint64_t>(flags);
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  return static_cast<int>(::syscall(SYS_openat2, dir, path, &how, sizeof how));
}
int Sys::fstatat(int dir, const char* name, struct stat* st, int flags) {
  return ::fstatat(dir, name, st, flags);
}
int Sys::renameat(int from_dir, const char* from, int to_dir, const char* to, unsigned flags) {
  return ::renameat2(from_dir, from, to_dir, to, flags);
}
int Sys::linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
  return ::linkat(from_dir, from, to_dir, to, flags);
}
int Sys::unlinkat(int dir, const char* name, int flags) { return ::unlinkat(dir, name, flags); }

Sys& system_calls() {
  static Sys sys;
  return sys;
}

// Two 32-bit draws fill the high and low half of the number. The name takes 6 + 16 + 4 = 26
// characters plus the terminator, which fits the 32 bytes.
std::string temp_file_name() {
  std::random_device rd;
  std::uint64_t r = (std::uint64_t{rd()} << 32) ^ rd();
  char name[32];
  std::snprintf(name, sizeof name, ".zelk-%016llx.tmp", static_cast<unsigned long long>(r));
  return name;
}

namespace {

// Call it straight after the failure: a close or unlink in between may overwrite errno.
std::error_code last_error() { return {errno, std::generic_category()}; }

// Staying in the same folder keeps the later rename or link within one file system, where it
// cannot fail with EXDEV for crossing to another.
fs::path temp_name_beside(const fs::path& path) { return folder_of(path) / temp_file_name(); }

// Creates a new hidden file beside `path`, retrying on the rare name clash.
int create_temp_beside(const fs::path& path, mode_t mode, fs::path& temp, Sys& sys) {
  // O_EXCL makes creation fail on any existing entry, links included, so uniqueness rests on the
  // kernel and not on the random name. After eight clashes errno is still EEXIST for the caller.
  for (int attempt = 0; attempt < 8; ++attempt) {
    temp = temp_name_beside(path);
    int fd = sys.open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

bool flag_unsupported(int err) { return err == EINVAL || err == ENOSYS || err == EOPNOTSUPP; }
// The answers after which a plain rename may still work: no hard links on this file system, or the
// file's link count at its limit. EEXIST is left out on purpose, since it means the target is
// taken.
bool links_unsupported(int err) { return err == EPERM || err == EOPNOTSUPP || err == EMLINK; }

// A write may take fewer bytes than offered: if 4 of 10 are accepted, the view shrinks to the last
// 6 and the loop goes on. Empty data succeeds without a write.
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
  // A reflink shares the whole file's blocks in one step, so nothing is left to copy.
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
        // These errors mean this pair of files cannot use the in-kernel copy. Others, such as a
        // full disk, would hit the fallback as well and are returned.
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
    // `written` counts from 0, so it matches the position in `out` only when the output starts
    // empty, as the new file from copy_no_replace does.
    sys.start_writeback(out, written, n);  // a hint: the fsync that follows is what counts
    written += n;
  }
}

}  // namespace

std::error_code move_no_replace(const fs::path& from, const fs::path& to, Sys& sys) {
  return move_no_replace_at(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), sys);
}

// Tries three ways in order of strength: a rename that refuses an existing target, a hard link
// followed by removing the old name, then a check and a plain rename. A taken target ends the
// first two with EEXIST, which is in neither fallback list, so it never leads on to a weaker way.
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
  // Links are not followed, so even a dangling link at the target counts as taken.
  if (sys.fstatat(to_dir, to, &st, AT_SYMLINK_NOFOLLOW) == 0) return std::make_error_code(std::errc::file_exists);
  if (errno != ENOENT) return last_error();
  if (sys.renameat(from_dir, from, to_dir, to, 0) != 0) return last_error();
  return {};
}

// Returns a descriptor for the folder that holds the last name of `relative`, or -1 with errno
// set; the caller closes it. For "a/b/c.txt" it opens "a/b", and for "c.txt" the root itself
// through ".". The last name is not looked at. O_PATH descriptors serve as a base for the *at
// calls but cannot be read.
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
    // A link gets EXDEV, the errno openat2 gives for leaving the root. O_NOFOLLOW with O_DIRECTORY
    // also refuses a link that takes the folder's place after the check above.
    const int next = S_ISLNK(st.st_mode) ? (errno = EXDEV, -1)
                                          : sys.openat(current, part.c_str(), flags | O_NOFOLLOW, 0);
    // close may change errno, so the result of the open is carried past it for the caller.
    const int err = errno;
    sys.close(current);
    errno = err;
    current = next;
  }
  return current;
}

// Compares from the descriptors' current offsets and moves them, so both must stand at the start
// for a whole comparison. Different sizes or a non-regular file give false without reading.
Result<bool> same_content(int a, int b, Sys& sys) {
  struct stat sa, sb;
  if (sys.fstat(a, &sa) != 0 || sys.fstat(b, &sb) != 0) return Error::io(last_error());
  if (!S_ISREG(sa.st_mode) || !S_ISREG(sb.st_mode) || sa.st_size != sb.st_size) return false;
  (void)::posix_fadvise(a, 0, 0, POSIX_FADV_SEQUENTIAL);
  (void)::posix_fadvise(b, 0, 0, POSIX_FADV_SEQUENTIAL);
  constexpr std::size_t kPiece = std::size_t{1} << 20;
  std::vector<char> left(kPiece), right(kPiece);
  // Reads a whole piece (or up to the end) from one file.
  auto fill = [&](int fd, std::vector<char>& buf) -> ssize_t {
    std::size_t got = 0;
    // Short reads are joined here; otherwise 4096 bytes from one file against a full piece from
    // the other would look like a difference.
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
    // The counts are compared first, so memcmp never reaches bytes left from an earlier piece. Two
    // zero counts mean both files ended together.
    if (n != m || std::memcmp(left.data(), right.data(), static_cast<std::size_t>(n)) != 0) return false;
    if (n == 0) return true;
  }
}

// Copies a regular file to a name that must be free. O_NONBLOCK keeps the open from waiting on a
// FIFO, which the type check then refuses.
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
  // O_TMPFILE creates a file with no name, which the kernel discards if the process stops before
  // the link. Mode 0600 keeps the content private until the final bits are set.
  Fd out(sys, sys.open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
  std::error_code ec;
  int named_fd = -1;
  if (!out.ok()) {
    // EISDIR is what a kernel without O_TMPFILE answers. Other errors, such as a missing folder,
    // would stop a named temporary file too.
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
    // Flushing before the name is given keeps a crash from leaving the target name on incomplete
    // data.
    if (sys.fsync(out_fd) != 0) ec = last_error();
  }
  if (!ec) {
    if (out.ok()) {
      std::string proc = "/proc/self/fd/" + std::to_string(out.get());
      // Following the /proc entry links the open file itself, and the link fails if `to` exists.
      // ENOENT can mean that /proc is not mounted, so the descriptor is then linked directly; if
      // that fails too, the first error is reported.
      if (sys.link(AT_FDCWD, proc.c_str(), to.c_str(), AT_SYMLINK_FOLLOW) != 0) {
        ec = last_error();
        if (ec.value() == ENOENT && sys.link(out.get(), "", to.c_str(), AT_EMPTY_PATH) == 0) ec = {};
      }
    } else {
      ec = move_no_replace(named_temp, to, sys);
      // The file now lives under its final name, so the cleanup below must have nothing to remove.
      if (!ec) named_temp.clear();
    }
  }
  if (!named_temp.empty()) sys.unlink(named_temp.c_str());
  if (ec) return ec;
  sync_dir(dir, sys);  // the data is on disk already; the name's flush is best effort
  return {};
}

std::error_code replace_file(const fs::path& path, std::string_view content, Sys& sys,
                             std::optional<mode_t> mode) {
  fs::path temp;
  std::error_code ec;
  {
    // The umask narrows 0666 for a new file, while a given `mode` is set exactly by fchmod, ahead
    // of the fsync. The block closes the file before the rename.
    Fd out(sys, create_temp_beside(path, 0666, temp, sys));
    if (!out.ok()) return last_error();
    ec = write_all(out.get(), content, sys);
    if (!ec && mode && ::fchmod(out.get(), *mode) != 0) ec = last_error();
    if (!ec && sys.fsync(out.get()) != 0) ec = last_error();
  }
  // A plain rename replaces whatever entry is at `path`, a symbolic link included, never its target.
  if (!ec && sys.rename(temp.c_str(), path.c_str(), 0) != 0) ec = last_error();
  if (ec) {
    sys.unlink(temp.c_str());
    return ec;
  }
  // An error from this step comes after the rename, so `path` already shows the new content.
  return sync_dir(folder_of(path), sys);
}

// Writes into the existing file, so its other hard links see the change, and a failure after the
// truncation leaves it empty or partly written.
std::error_code overwrite_file(const fs::path& path, std::string_view content, Sys& sys) {
  // Non-blocking, so a FIFO put in its place fails instead of waiting for a reader.
  Fd out(sys, sys.open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0));
  if (!out.ok()) return last_error();
  struct stat st;
  if (sys.fstat(out.get(), &st) != 0) return last_error();
  if (!S_ISREG(st.st_mode)) return std::make_error_code(std::errc::invalid_argument);
  // Truncation waits until the type check has passed; O_TRUNC in the open would act before it.
  if (::ftruncate(out.get(), 0) != 0) return last_error();
  if (auto ec = write_all(out.get(), content, sys)) return ec;
  if (sys.fsync(out.get()) != 0) return last_error();
  return {};
}

// Refuses a link as the last name, and anything but a regular file. A size equal to `max_bytes` is
// accepted; one byte more is an error, checked before and during reading.
Result<std::string> read_regular_file(const fs::path& path, Sys& sys, std::uint64_t max_bytes) {
  Fd in(sys, sys.open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0));
  if (!in.ok()) return Error::io(last_error());
  struct stat st;
  if (sys.fstat(in.get(), &st) != 0) return Error::io(last_error());
  if (!S_ISREG(st.st_mode)) return Error::io("not a regular file: " + path.string());
  const auto too_large = [] { return Error::io(std::make_error_code(std::errc::file_too_large)); };
  if (static_cast<std::uint64_t>(st.st_size) > max_bytes) return too_large();
  std::string text;
  text.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t n = sys.read(in.get(), buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error::io(last_error());
    }
    text.append(buf, static_cast<size_t>(n));
    if (text.size() > max_bytes) return too_large();  // grew while being read
  }
  return text;
}

// Device and inode together identify a file, so hard links and links to the same file match. If
// either path cannot be examined the answer is false.
bool same_file(const fs::path& a, const fs::path& b, Sys& sys) {
  struct stat sa, sb;
  return sys.stat(a.c_str(), &sa, true) == 0 && sys.stat(b.c_str(), &sb, true) == 0 &&
         sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// False for a dangling link, and also when the path cannot be examined, for example for lack of
// permission.
bool exists(const fs::path& path, Sys& sys) {
  struct stat st;
  return sys.stat(path.c_str(), &st, true) == 0;
}

bool is_regular_file_entry(const fs::path& path, Sys& sys) {
  struct stat st;
  return sys.stat(path.c_str(), &st, false) == 0 && S_ISREG(st.st_mode);
}

std::error_code remove_file(const fs::path& path, Sys& sys) {
  if (sys.unlink(path.c_str()) != 0) return last_error();
  return {};
}

// Flushing the folder makes a new or renamed entry survive a crash, which an fsync of the file
// alone does not promise.
std::error_code sync_dir(const fs::path& dir, Sys& sys) {
  Fd fd(sys, sys.open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
  if (!fd.ok()) return last_error();
  if (sys.fsync(fd.get()) != 0) return last_error();
  return {};
}

// Drops the lock held so far and takes over the other's. Setting the source to -1 leaves one owner
// to close the descriptor.
DirLock& DirLock::operator=(DirLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) sys_->close(fd_);
    fd_ = other.fd_;
    sys_ = other.sys_;
    other.fd_ = -1;
  }
  return *this;
}

DirLock::~DirLock() {
  if (fd_ >= 0) sys_->close(fd_);  // closing the last descriptor releases the lock
}

// Waits until the exclusive lock is free. The lock is advisory: it holds back only those who also
// call flock on this folder.
Result<DirLock> lock_dir(const fs::path& dir, Sys& sys) {
  // The folder is named: a run or an undo that stops here says which folder it could not use.
  auto failed = [&](const std::error_code& ec) {
    return Error::io(detail::shown(dir) + ": " + Error::os_message(ec));
  };
  int fd = sys.open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return failed(last_error());
  while (sys.flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    // The error is taken before close, which could change errno.
    std::error_code ec = last_error();
    sys.close(fd);
    return failed(ec);
  }
  return DirLock(fd, &sys);
}

}  // namespace zelk::fsops
