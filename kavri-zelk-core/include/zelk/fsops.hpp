#pragma once
// The file-system layer under plan execution, the history file and undo. Media here is often the
// only copy of a shoot, so nothing in this layer ever replaces an existing file: moves fail when the
// target exists, copies appear under their name only once complete and on disk.
//
// Every system call goes through `Sys`, so a test can make the k-th call fail (or every call from the
// k-th on, which is what a crash looks like from the disk's side) and check the tree afterwards.
// The calls themselves and the descriptors they hand out live in fsops_seam.cpp; writing files in
// fsops_write.cpp, moving and finding them in fsops_move.cpp, reading and comparing in fsops_read.cpp.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "zelk/result.hpp"

namespace zelk::fsops {

namespace fs = std::filesystem;

// The system calls this layer makes, with their usual return values and errno.
class Sys {
 public:
  virtual ~Sys() = default;
  virtual int open(const char* path, int flags, mode_t mode);
  virtual int close(int fd);
  virtual int fstat(int fd, struct stat* st);
  virtual int stat(const char* path, struct stat* st, bool follow_links);
  virtual ssize_t read(int fd, void* buf, size_t n);
  virtual ssize_t pread(int fd, void* buf, size_t n, off_t offset);
  virtual ssize_t write(int fd, const void* buf, size_t n);
  virtual ssize_t copy_file_range(int in, int out, size_t n);
  virtual int ficlone(int dst, int src);
  virtual int fchmod(int fd, mode_t mode);
  virtual int ftruncate(int fd, off_t length);
  // posix_fadvise: returns the error number itself and leaves errno alone.
  virtual int fadvise(int fd, off_t offset, off_t length, int advice);
  virtual int fsync(int fd);
  // Starts writing back a range without waiting (sync_file_range with SYNC_FILE_RANGE_WRITE).
  virtual int start_writeback(int fd, off_t offset, off_t length);
  virtual int rename(const char* from, const char* to, unsigned flags);
  virtual int link(int from_dir, const char* from, const char* to, int flags);
  virtual int unlink(const char* path);
  virtual int flock(int fd, int op);
  // Descriptor-relative forms, for acting on files found beneath a folder's descriptor.
  virtual int openat(int dir, const char* path, int flags, mode_t mode);
  // openat2 with RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS; -1 with ENOSYS where the kernel lacks it.
  virtual int open_beneath(int dir, const char* path, int flags);
  virtual int fstatat(int dir, const char* name, struct stat* st, int flags);
  virtual int renameat(int from_dir, const char* from, int to_dir, const char* to, unsigned flags);
  virtual int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags);
  virtual int unlinkat(int dir, const char* name, int flags);
};

// The real system calls; stateless, shared by every thread.
Sys& system_calls();

// Closes a descriptor, through the `Sys` that opened it, when it goes out of scope.
class Fd {
 public:
  Fd() = default;
  Fd(Sys& sys, int fd) : sys_(&sys), fd_(fd) {}
  Fd(Fd&& other) noexcept : sys_(other.sys_), fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      sys_ = other.sys_;
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }

 private:
  void reset() {
    if (fd_ >= 0) sys_->close(fd_);
    fd_ = -1;
  }
  Sys* sys_ = nullptr;
  int fd_ = -1;
};

// An exclusive advisory lock on a folder, held on the folder's own descriptor so that no lock file
// appears among the user's media. Released when destroyed.
class DirLock {
 public:
  DirLock() = default;
  bool held() const { return fd_.ok(); }

 private:
  friend Result<DirLock> lock_dir(const fs::path& dir, Sys& sys);
  explicit DirLock(Fd fd) : fd_(std::move(fd)) {}
  Fd fd_;  // closing the last descriptor releases the lock
};

// Waits for and takes the exclusive lock on `dir`.
Result<DirLock> lock_dir(const fs::path& dir, Sys& sys = system_calls());

// ---- Writing -------------------------------------------------------------------------------------

// A name no other writer is likely to pick, hidden so file browsers do not show a leftover. Its
// length is fixed, so a target whose name is near the file system's limit still gets one beside it.
std::string temp_file_name();

// Copies the content (and read, write and execute bits) of the regular file `from` to the new file `to`, failing
// with EEXIST when `to` exists. The data goes into an unnamed (or hidden, where the file system has
// no unnamed files) temporary file in `to`'s folder, by reflink or in-kernel copy where possible, is
// flushed, and is then linked into place without replacing; no temporary file is left on any path.
std::error_code copy_no_replace(const fs::path& from, const fs::path& to, Sys& sys = system_calls());

// Writes `content` to `path` through a temporary file in the same folder, flushed, renamed over
// `path` and followed by a flush of the folder. A symbolic link at `path` is replaced, not followed.
// With `mode`, the new file gets exactly those permission bits (umask aside, it is created 0666).
std::error_code replace_file(const fs::path& path, std::string_view content, Sys& sys = system_calls(),
                             std::optional<mode_t> mode = std::nullopt);

// Writes `content` over the existing regular file `path` in place: emptied, written, flushed. For a
// file in a folder where no temporary file can be made; a failure can leave it partly written.
std::error_code overwrite_file(const fs::path& path, std::string_view content, Sys& sys = system_calls());

// The bytes written to a new file beside `target`, flushed to disk and renamed over it, so the
// target holds either its old contents or the new ones, never a torn mix. A symbolic link at the
// target is followed (the file it names is replaced, the link stays); an existing file's permission
// bits are kept. An existing target that is not a regular file is refused and left as it is ("{} is
// not a regular file"). Where no file can be made beside the target (a folder the user may not
// write to), a writable target is written in place. Failures are Error::Io; the temporary file
// never stays behind.
Result<void> write_file_replacing(const fs::path& target, std::string_view bytes, Sys& sys = system_calls());

// Flushes a folder's entries (new names, removed names) to disk.
std::error_code sync_dir(const fs::path& dir, Sys& sys = system_calls());

// ---- Moving and finding --------------------------------------------------------------------------

// Renames `from` to `to` and fails with EEXIST when `to` exists. Tries renameat2(RENAME_NOREPLACE);
// where the file system lacks that flag, link then unlink; where it lacks hard links too, a rename
// after checking that nothing is at `to`. Across file systems it fails with EXDEV (no copying).
std::error_code move_no_replace(const fs::path& from, const fs::path& to, Sys& sys = system_calls());

// The same between names in folders open at `from_dir` and `to_dir` (AT_FDCWD for plain paths).
std::error_code move_no_replace_at(int from_dir, const char* from, int to_dir, const char* to,
                                   Sys& sys = system_calls());

// Opens (O_PATH) the folder holding `relative`, a path below the folder open at `root`, without
// ever leaving that folder: links are followed only while they stay inside it and magic links never
// (openat2 RESOLVE_BENEATH). Where the kernel lacks openat2 (or a sandbox refuses it), the walk
// follows no link at all.
// Fails with EXDEV when the path would leave the folder.
int open_parent_beneath(int root, const fs::path& relative, Sys& sys = system_calls());

std::error_code remove_file(const fs::path& path, Sys& sys = system_calls());

// ---- Reading and comparing -----------------------------------------------------------------------

// Reads a regular file whole. Anything else (a FIFO, a device, a symbolic link) is refused without
// opening it for real, so a crafted entry cannot block or redirect the read. A file larger than
// `max_bytes` is refused with the system's "File too large" before anything is read.
Result<std::string> read_regular_file(const fs::path& path, Sys& sys = system_calls(),
                                      std::uint64_t max_bytes = UINT64_MAX);

// A regular file opened as read_regular_file opens it, to be read in pieces: a history is never
// held whole. Reading past `max_bytes` (a file that grew while read) fails with "File too large".
class RegularFile {
 public:
  static Result<RegularFile> open(const fs::path& path, Sys& sys, std::uint64_t max_bytes);
  // The size when opened.
  std::uint64_t size() const { return size_; }
  int fd() const { return fd_.get(); }
  // Up to `n` bytes from `offset` (fewer only at the end); retried when interrupted.
  Result<std::size_t> read_at(std::uint64_t offset, char* out, std::size_t n) const;

 private:
  RegularFile(Fd fd, Sys& sys, std::uint64_t size, std::uint64_t max_bytes)
      : fd_(std::move(fd)), sys_(&sys), size_(size), max_bytes_(max_bytes) {}
  Fd fd_;
  Sys* sys_;
  std::uint64_t size_;
  std::uint64_t max_bytes_;
};

// The whole file as bytes, or nothing when it holds more than `max_bytes` (no more than that is
// read); Error::Io with the system's text when it cannot be read. Links are followed, and anything
// that opens is read as it stands: non-blocking, so a FIFO does not wait for a writer.
Result<std::optional<std::string>> read_whole_file(const fs::path& path, std::uint64_t max_bytes,
                                                   Sys& sys = system_calls());

// True when the two open regular files have the same size and the same bytes, read in pieces.
Result<bool> same_content(int a, int b, Sys& sys = system_calls());

// True when both paths name the same file (device and inode), links followed.
bool same_file(const fs::path& a, const fs::path& b, Sys& sys = system_calls());

// True when the path's metadata can be read, links followed.
bool exists(const fs::path& path, Sys& sys = system_calls());

// True when the path itself (a link not followed) is a regular file.
bool is_regular_file_entry(const fs::path& path, Sys& sys = system_calls());

}  // namespace zelk::fsops
