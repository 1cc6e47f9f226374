/*
 * Forwards the Sys methods to Linux system calls and takes the folder lock through them. The
 * wrappers add no retries and pass results on unchanged, so callers handle EINTR, short counts and
 * errno themselves. lock_dir is such a caller: it opens the folder, waits for the lock and hands
 * the descriptor to a DirLock.
 */
#include "zelk/fsops.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/openat2.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "fsops_internal.hpp"
#include "path_helpers.hpp"

namespace zelk::fsops {

using internal::last_error;

int Sys::open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int Sys::close(int fd) { return ::close(fd); }
int Sys::fstat(int fd, struct stat* st) { return ::fstat(fd, st); }
int Sys::stat(const char* path, struct stat* st, bool follow_links) {
  return ::fstatat(AT_FDCWD, path, st, follow_links ? 0 : AT_SYMLINK_NOFOLLOW);
}
ssize_t Sys::read(int fd, void* buf, size_t n) { return ::read(fd, buf, n); }
// Reads at a given position and leaves the descriptor's offset alone, so it does not disturb
// sequential reads of the same file.
ssize_t Sys::pread(int fd, void* buf, size_t n, off_t offset) { return ::pread(fd, buf, n, offset); }
ssize_t Sys::write(int fd, const void* buf, size_t n) { return ::write(fd, buf, n); }
// The null offsets advance both descriptors, so a later read or write continues where this copy
// stopped.
ssize_t Sys::copy_file_range(int in, int out, size_t n) { return ::copy_file_range(in, nullptr, out, nullptr, n, 0); }
int Sys::ficlone(int dst, int src) { return ::ioctl(dst, FICLONE, src); }
int Sys::fchmod(int fd, mode_t mode) { return ::fchmod(fd, mode); }
int Sys::ftruncate(int fd, off_t length) { return ::ftruncate(fd, length); }
// Unlike its neighbours, posix_fadvise returns the error number itself and does not set errno.
int Sys::fadvise(int fd, off_t offset, off_t length, int advice) { return ::posix_fadvise(fd, offset, length, advice); }
int Sys::fsync(int fd) { return ::fsync(fd); }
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
// The size argument tells the kernel which layout of open_how it is given. A kernel without the
// call fails with ENOSYS, which open_parent_beneath answers with its own walk.
int Sys::open_beneath(int dir, const char* path, int flags) {
  struct open_how how {};
  how.flags = static_cast<std::uint64_t>(flags);
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  return static_cast<int>(::syscall(SYS_openat2, dir, path, &how, sizeof how));
}
int Sys::fstatat(int dir, const char* name, struct stat* st, int flags) { return ::fstatat(dir, name, st, flags); }
int Sys::renameat(int from_dir, const char* from, int to_dir, const char* to, unsigned flags) {
  return ::renameat2(from_dir, from, to_dir, to, flags);
}
int Sys::linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
  return ::linkat(from_dir, from, to_dir, to, flags);
}
int Sys::unlinkat(int dir, const char* name, int flags) { return ::unlinkat(dir, name, flags); }

// Built on first use and shared by the whole process; the language makes that initialization
// thread-safe.
Sys& system_calls() {
  static Sys sys;
  return sys;
}

Result<DirLock> lock_dir(const fs::path& dir, Sys& sys) {
  // The folder is named: a run or an undo that stops here says which folder it could not use.
  auto failed = [&](const std::error_code& ec) { return Error::io(detail::shown(dir) + ": " + Error::os_message(ec)); };
  Fd fd(sys, sys.open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
  if (!fd.ok()) return failed(last_error());
  // A signal can interrupt the wait, which then starts again.
  while (sys.flock(fd.get(), LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    return failed(last_error());
  }
  // Moving `fd` passes on the descriptor that carries the lock, so it stays open after this
  // function returns.
  return DirLock(std::move(fd));
}

}  // namespace zelk::fsops
