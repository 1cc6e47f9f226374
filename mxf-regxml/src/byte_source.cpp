/*
 * Serves positioned reads either from a caller's memory block or from a regular file through one
 * read-ahead buffer. Both sources check the requested range against their size before touching any
 * data, and the later offset arithmetic relies on that check. For files, small reads are copied
 * out of the buffer, which is refilled on a miss, while large ones bypass it and leave it intact.
 * The file size is taken once, at opening.
 */
#include "mxf_regxml/byte_source.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

namespace mxf_regxml {

namespace {

bool range_inside(std::uint64_t offset, std::uint64_t length, std::uint64_t size) {
  // Subtracting avoids the wrap that offset + length could suffer near 2^64. With size 100, offset
  // 90 and length 20, 20 <= 10 fails; the first test keeps the subtraction from going below zero.
  return offset <= size && length <= size - offset;
}

Failure past_end(std::uint64_t offset, std::uint64_t length, std::uint64_t size) {
  return fail("read of " + std::to_string(length) + " bytes at offset " + std::to_string(offset) +
              " runs past the end of the data (" + std::to_string(size) + " bytes)");
}

}  // namespace

Result<void> MemoryByteSource::read_at(std::uint64_t offset, std::span<std::uint8_t> out) {
  if (!range_inside(offset, out.size(), bytes_.size())) return past_end(offset, out.size(), bytes_.size());
  std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), out.size(), out.begin());
  return {};
}

std::optional<FileByteSource> FileByteSource::open(const std::filesystem::path& path, std::error_code& ec) {
  ec.clear();
  // Non-blocking: whatever stands at the path by now (a FIFO swapped in after the caller looked)
  // must not hold the open until a writer comes. What was opened is then judged by its descriptor.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    ec.assign(errno, std::generic_category());
    return std::nullopt;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // Saved before close, which may itself change errno.
    ec.assign(errno, std::generic_category());
    ::close(fd);
    return std::nullopt;
  }
  if (!S_ISREG(st.st_mode)) {
    ec = std::make_error_code(S_ISDIR(st.st_mode) ? std::errc::is_a_directory : std::errc::not_supported);
    ::close(fd);
    return std::nullopt;
  }
  return FileByteSource(fd, st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0);
}

FileByteSource::FileByteSource(int fd, std::uint64_t size) : fd_(fd), size_(size), buffer_(kBufferSize) {}

// The source gives up its descriptor (-1), so only one object closes it and later reads on the old
// one fail.
FileByteSource::FileByteSource(FileByteSource&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      size_(other.size_),
      buffer_(std::move(other.buffer_)),
      buffer_offset_(other.buffer_offset_),
      buffer_len_(std::exchange(other.buffer_len_, 0)) {}

FileByteSource& FileByteSource::operator=(FileByteSource&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    size_ = other.size_;
    buffer_ = std::move(other.buffer_);
    buffer_offset_ = other.buffer_offset_;
    buffer_len_ = std::exchange(other.buffer_len_, 0);
  }
  return *this;
}

FileByteSource::~FileByteSource() {
  if (fd_ >= 0) ::close(fd_);
}

namespace {

// pread until `out` is full; a short file is an error, not a partial result.
Result<void> pread_all(int fd, std::uint64_t offset, std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(std::string("read failed: ") + std::strerror(errno));
    }
    // Zero means end of file; without this exit the loop would never finish. It happens when the
    // file has shrunk since its size was taken.
    if (n == 0) return fail("the file ended early at offset " + std::to_string(offset + done));
    done += static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace

Result<void> FileByteSource::fill(std::uint64_t offset) {
  // Needs offset <= size_, which read_at has checked. Near the end the window shrinks: offset 9000
  // of 10000 bytes gives 1000.
  const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.size(), size_ - offset));
  // A failed read may leave the buffer half overwritten, so it counts as empty until the read
  // succeeds.
  buffer_len_ = 0;
  auto r = pread_all(fd_, offset, std::span(buffer_).first(want));
  if (!r) return r;
  buffer_offset_ = offset;
  buffer_len_ = want;
  return {};
}

Result<void> FileByteSource::read_at(std::uint64_t offset, std::span<std::uint8_t> out) {
  if (fd_ < 0) return fail("the file is not open");
  if (!range_inside(offset, out.size(), size_)) return past_end(offset, out.size(), size_);
  // Large reads (the header metadata in one piece) go straight to the file.
  if (out.size() >= buffer_.size()) return pread_all(fd_, offset, out);
  // The whole range must be buffered. With bytes 0 to 8191 held, 16 bytes at 8190 miss and refill
  // from 8190.
  const bool hit = buffer_len_ != 0 && offset >= buffer_offset_ && offset + out.size() <= buffer_offset_ + buffer_len_;
  if (!hit) {
    auto r = fill(offset);
    if (!r) return r;
  }
  std::copy_n(buffer_.begin() + static_cast<std::ptrdiff_t>(offset - buffer_offset_), out.size(), out.begin());
  return {};
}

}  // namespace mxf_regxml
