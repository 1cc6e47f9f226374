#pragma once
// Where the converter reads bytes from: positioned reads over a file or a memory block.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <system_error>
#include <vector>

#include "mxf_regxml/result.hpp"

namespace mxf_regxml {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Total size in bytes; no read reaches beyond it.
  virtual std::uint64_t size() const = 0;
  // Fills `out` with the bytes at `offset`. Fails, leaving `out` unspecified, when the range
  // does not lie wholly inside the source or the underlying read fails.
  virtual Result<void> read_at(std::uint64_t offset, std::span<std::uint8_t> out) = 0;
};

// A read-only file behind an 8,192-byte buffer. Owns its descriptor.
class FileByteSource final : public ByteSource {
 public:
  static constexpr std::size_t kBufferSize = 8192;

  // Opens `path` for reading (following links) without waiting on it. Anything but a regular file
  // is refused: a directory with is_a_directory, a FIFO, socket or device with not_supported, as
  // std::filesystem::file_size refuses them. On failure `ec` holds the error.
  static std::optional<FileByteSource> open(const std::filesystem::path& path, std::error_code& ec);

  FileByteSource(FileByteSource&& other) noexcept;
  FileByteSource& operator=(FileByteSource&& other) noexcept;
  FileByteSource(const FileByteSource&) = delete;
  FileByteSource& operator=(const FileByteSource&) = delete;
  ~FileByteSource() override;

  std::uint64_t size() const override { return size_; }
  Result<void> read_at(std::uint64_t offset, std::span<std::uint8_t> out) override;

 private:
  FileByteSource(int fd, std::uint64_t size);
  Result<void> fill(std::uint64_t offset);

  int fd_ = -1;
  std::uint64_t size_ = 0;
  std::vector<std::uint8_t> buffer_;
  std::uint64_t buffer_offset_ = 0;  // file offset of buffer_[0]
  std::size_t buffer_len_ = 0;       // valid bytes in buffer_
};

// Bytes held in memory (not copied: the span must outlive the source). For tests and fuzzing.
class MemoryByteSource final : public ByteSource {
 public:
  explicit MemoryByteSource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::uint64_t size() const override { return bytes_.size(); }
  Result<void> read_at(std::uint64_t offset, std::span<std::uint8_t> out) override;

 private:
  std::span<const std::uint8_t> bytes_;
};

}  // namespace mxf_regxml
