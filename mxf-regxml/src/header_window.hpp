#pragma once
// The header metadata as the reader sees it: a window onto the source that reads only the pieces
// asked for.

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "klv.hpp"
#include "mxf_regxml/byte_source.hpp"
#include "mxf_regxml/result.hpp"

namespace mxf_regxml::detail {

// The header metadata as a window onto the source: the bytes from `base` for `size` bytes, read a
// large piece at a time (a real header in one read) and only where something is asked for, so a
// header byte count of gigabytes costs only the bytes that are looked at. The first piece stays
// where it was read, in `first`, so that the sets in it need no copy; later pieces take turns in
// `later`.
class HeaderWindow {
 public:
  static constexpr std::size_t kPiece = std::size_t{128} * 1024;

  HeaderWindow(ByteSource& source, std::uint64_t base, std::uint64_t size, std::vector<std::uint8_t>& first,
               std::vector<std::uint8_t>& later)
      : source_(source), base_(base), size_(size), first_(first), later_(later) {}

  std::uint64_t size() const { return size_; }

  // The `length` bytes at `at` when the piece in memory holds them, else null.
  [[gnu::always_inline]] const std::uint8_t* held(std::uint64_t at, std::size_t length) const {
    return at >= held_at_ && at - held_at_ <= held_ && length <= held_ - (at - held_at_) ? piece_ + (at - held_at_)
                                                                                         : nullptr;
  }

  // Whether the bytes that bytes() gave last lie in the first piece, and so stay in `first`.
  bool in_first_piece() const { return in_first_; }

  // `length` bytes from `at` (relative to the header), which the caller keeps within the header.
  Result<std::span<const std::uint8_t>> bytes(std::uint64_t at, std::size_t length) {
    if (held(at, length) == nullptr) {
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(std::max(length, kPiece), size_ - at));
      const bool first = !read_any_;
      std::vector<std::uint8_t>& buffer = first ? first_ : later_;
      if (buffer.size() < n) buffer.resize(n);  // kept between headers: no clearing each time
      held_ = 0;
      if (auto r = source_.read_at(base_ + at, std::span(buffer).first(n)); !r) {
        return fail("reading the header metadata: " + r.error());
      }
      read_any_ = true;
      in_first_ = first;
      piece_ = buffer.data();
      held_at_ = at;
      held_ = n;
    }
    return std::span<const std::uint8_t>(piece_ + (at - held_at_), length);
  }

  // The KLV at `pos`; its value must end within the header. Null on failure, with `error` set.
  // Runs for every KLV of the header, so it is kept inline in the reading loop.
  [[gnu::always_inline]] const Klv* klv(std::uint64_t pos, Klv& klv, std::string& error) {
    const std::uint64_t left = size_ - pos;
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(25, left));
    const std::uint8_t* head = held(pos, want);
    if (head == nullptr) {
      auto piece = bytes(pos, want);
      if (!piece) {
        error = piece.error();
        return nullptr;
      }
      head = piece->data();
    }
    if (!decode_klv(std::span(head, want), left, base_ + pos, "the header metadata", klv, error)) return nullptr;
    klv.key_offset = pos;
    klv.value_offset += pos;
    return &klv;
  }

 private:
  ByteSource& source_;
  std::uint64_t base_;
  std::uint64_t size_;
  std::vector<std::uint8_t>& first_;
  std::vector<std::uint8_t>& later_;
  const std::uint8_t* piece_ = nullptr;  // the piece in memory, in first_ or later_
  std::uint64_t held_at_ = 0;
  std::size_t held_ = 0;
  bool read_any_ = false;
  bool in_first_ = false;
};

}  // namespace mxf_regxml::detail
