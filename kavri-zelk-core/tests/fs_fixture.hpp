#pragma once
// Test helpers for file operations: temporary folders, file contents, and a system-call layer that
// fails on the k-th call or plays a file system without renameat2 flags, unnamed files or hard links,
// or a kernel without openat2.

#include <fcntl.h>
#include <linux/fs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "zelk/fsops.hpp"

namespace zelk::fstest {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    path_ = fs::temp_directory_path() / ("zelk-test-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
    fs::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }
  fs::path operator/(const fs::path& p) const { return path_ / p; }

 private:
  fs::path path_;
};

inline void write_file(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Distinct contents per seed, so a mixed-up file shows.
inline std::string content_for(int seed, std::size_t size = 4096) {
  std::string s(size, '\0');
  std::mt19937 gen(static_cast<unsigned>(seed));
  for (auto& c : s) c = static_cast<char>(gen());
  return s;
}

// Names in a folder, sorted (hidden ones included), to spot leftovers.
inline std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Counts system calls (closing aside) and fails the chosen one with EIO: only that one, or, like a
// process that died there, that one and every later one. It names every call it sees, closing
// included, and keeps the descriptors it handed out that are not closed yet.
class FailingSys : public fsops::Sys {
 public:
  enum class Mode { Once, FromThenOn };

  FailingSys() = default;
  FailingSys(long fail_at, Mode mode) : fail_at_(fail_at), mode_(mode) {}

  // Plays a file system like FAT: no O_TMPFILE, no renameat2 flags, no hard links.
  bool fat_like = false;
  // Plays a kernel without openat2.
  bool no_openat2 = false;
  long calls() const { return calls_; }
  const std::vector<std::string>& names() const { return names_; }
  std::size_t open_descriptors() const { return open_.size(); }

  int open(const char* p, int flags, mode_t mode) override {
    if (fail("open")) return -1;
    if (fat_like && (flags & O_TMPFILE) == O_TMPFILE) return errno = EOPNOTSUPP, -1;
    return opened(Sys::open(p, flags, mode));
  }
  int close(int fd) override {
    names_.emplace_back("close");
    open_.erase(fd);
    return Sys::close(fd);
  }
  int fstat(int fd, struct stat* st) override { return fail("fstat") ? -1 : Sys::fstat(fd, st); }
  int stat(const char* p, struct stat* st, bool follow) override {
    return fail("stat") ? -1 : Sys::stat(p, st, follow);
  }
  ssize_t read(int fd, void* b, size_t n) override { return fail("read") ? -1 : Sys::read(fd, b, n); }
  ssize_t pread(int fd, void* b, size_t n, off_t off) override {
    return fail("pread") ? -1 : Sys::pread(fd, b, n, off);
  }
  ssize_t write(int fd, const void* b, size_t n) override { return fail("write") ? -1 : Sys::write(fd, b, n); }
  ssize_t copy_file_range(int in, int out, size_t n) override {
    return fail("copy_file_range") ? -1 : Sys::copy_file_range(in, out, n);
  }
  int ficlone(int dst, int src) override { return fail("ficlone") ? -1 : Sys::ficlone(dst, src); }
  int fchmod(int fd, mode_t m) override { return fail("fchmod") ? -1 : Sys::fchmod(fd, m); }
  int ftruncate(int fd, off_t length) override { return fail("ftruncate") ? -1 : Sys::ftruncate(fd, length); }
  int fadvise(int fd, off_t off, off_t len, int advice) override {
    return fail("fadvise") ? EIO : Sys::fadvise(fd, off, len, advice);
  }
  int fsync(int fd) override { return fail("fsync") ? -1 : Sys::fsync(fd); }
  int start_writeback(int fd, off_t off, off_t len) override {
    return fail("start_writeback") ? -1 : Sys::start_writeback(fd, off, len);
  }
  int rename(const char* a, const char* b, unsigned flags) override {
    if (fail("rename")) return -1;
    if (fat_like && flags != 0) return errno = EINVAL, -1;
    return Sys::rename(a, b, flags);
  }
  int link(int d, const char* a, const char* b, int flags) override {
    if (fail("link")) return -1;
    if (fat_like) return errno = EPERM, -1;
    return Sys::link(d, a, b, flags);
  }
  int unlink(const char* p) override { return fail("unlink") ? -1 : Sys::unlink(p); }
  int flock(int fd, int op) override { return fail("flock") ? -1 : Sys::flock(fd, op); }
  int openat(int d, const char* p, int flags, mode_t mode) override {
    return fail("openat") ? -1 : opened(Sys::openat(d, p, flags, mode));
  }
  int open_beneath(int d, const char* p, int flags) override {
    if (fail("open_beneath")) return -1;
    if (no_openat2) return errno = ENOSYS, -1;
    return opened(Sys::open_beneath(d, p, flags));
  }
  int fstatat(int d, const char* p, struct stat* st, int flags) override {
    return fail("fstatat") ? -1 : Sys::fstatat(d, p, st, flags);
  }
  int renameat(int fd, const char* a, int td, const char* b, unsigned flags) override {
    if (fail("renameat")) return -1;
    if (fat_like && flags != 0) return errno = EINVAL, -1;
    return Sys::renameat(fd, a, td, b, flags);
  }
  int linkat(int fd, const char* a, int td, const char* b, int flags) override {
    if (fail("linkat")) return -1;
    if (fat_like) return errno = EPERM, -1;
    return Sys::linkat(fd, a, td, b, flags);
  }
  int unlinkat(int d, const char* p, int flags) override { return fail("unlinkat") ? -1 : Sys::unlinkat(d, p, flags); }

 private:
  bool fail(const char* name) {
    names_.emplace_back(name);
    ++calls_;
    bool hit = mode_ == Mode::Once ? calls_ == fail_at_ : (fail_at_ > 0 && calls_ >= fail_at_);
    if (hit) errno = EIO;
    return hit;
  }
  long fail_at_ = 0;
  Mode mode_ = Mode::Once;
  long calls_ = 0;
  std::vector<std::string> names_;
  std::set<int> open_;

  int opened(int fd) {
    if (fd >= 0) open_.insert(fd);
    return fd;
  }
};

}  // namespace zelk::fstest
