#pragma once
// KLV bytes: the keys the header reader tells apart, and the key and BER length that open every KLV.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "mxf_regxml/byte_source.hpp"
#include "mxf_regxml/result.hpp"

namespace mxf_regxml::detail {

inline constexpr std::uint8_t kPartitionPrefix[] = {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x05, 0x01};  // then version byte
inline constexpr std::uint8_t kPartitionMiddle[] = {0x0d, 0x01, 0x02, 0x01, 0x01};              // bytes 9 to 13

[[gnu::always_inline]] inline bool is_partition_key(std::span<const std::uint8_t> k) {
  return k.size() >= 16 && std::equal(std::begin(kPartitionPrefix), std::end(kPartitionPrefix), k.begin()) &&
         std::equal(std::begin(kPartitionMiddle), std::end(kPartitionMiddle), k.begin() + 8);
}

// Byte 14 of a partition key: 0x02 header, 0x03 body, 0x04 footer; byte 15 the status.
inline bool is_header_partition_key(std::span<const std::uint8_t> k) {
  return is_partition_key(k) && k[13] == 0x02 && k[14] >= 0x01 && k[14] <= 0x04 && k[15] == 0x00;
}

inline bool is_primer_key(std::span<const std::uint8_t> k) {
  return is_partition_key(k) && k[13] == 0x05 && k[14] == 0x01 && k[15] == 0x00;
}

// KLV fill, any version.
bool is_fill_key(std::span<const std::uint8_t> k);

// A local set with 2-byte tags and 2-byte lengths (byte 6 = 0x53).
[[gnu::always_inline]] inline bool is_local_set_key(std::span<const std::uint8_t> k) {
  return k[0] == 0x06 && k[1] == 0x0e && k[2] == 0x2b && k[3] == 0x34 && k[4] == 0x02 && k[5] == 0x53;
}

// `b` as a big-endian number (at most 8 bytes).
inline std::uint64_t be(std::span<const std::uint8_t> b) {
  std::uint64_t v = 0;
  for (const std::uint8_t x : b) v = (v << 8) | x;
  return v;
}

// The `n` (1 to 8) big-endian bytes at the start of `b` as a number. Writers mostly use 8-byte BER
// lengths, which a header read in whole pieces usually has room to load as one word.
inline std::uint64_t ber_value(std::span<const std::uint8_t> b, std::size_t n) {
  if constexpr (std::endian::native == std::endian::little) {
    if (b.size() >= 8) {
      std::uint64_t word;
      std::memcpy(&word, b.data(), 8);
      word = __builtin_bswap64(word);
      return n == 8 ? word : word >> (64 - 8 * n);
    }
  }
  return be(b.first(n));
}

// The first 16 bytes of `k` in hex, for failure texts.
std::string key_text(std::span<const std::uint8_t> k);

struct Klv {
  std::uint64_t key_offset = 0;
  std::uint64_t value_offset = 0;
  std::uint64_t length = 0;
  std::span<const std::uint8_t> key;
};

// Why the KLV at the start of `head` does not decode or does not fit (see decode_klv). Kept out of
// the decoder, which runs for every KLV of every header, so that the decoder stays small.
[[gnu::cold]] std::string klv_problem(std::span<const std::uint8_t> head, std::uint64_t left, std::uint64_t at,
                                      const Klv& klv, const char* bound);

// Decodes the key and BER length at the start of `head` (whose absolute position is `at`), where
// `left` bytes remain from `at` to the end of what holds the KLV, `bound` in failure texts ("the
// file"); `head` holds the first of them, at least 25 when there are. value_offset is relative to
// `head`, and the value must end within the `left` bytes. False on failure, with `error` set.
// Kept inline, as are the key tests above: they run for every KLV of every header.
[[gnu::always_inline]] inline bool decode_klv(std::span<const std::uint8_t> head, std::uint64_t left, std::uint64_t at,
                                              const char* bound, Klv& klv, std::string& error) {
  if (left >= 17) {
    klv.key = head.first(16);
    const std::uint8_t first = head[16];
    if (first < 0x80) {
      klv.length = first;
      klv.value_offset = 17;
      if (klv.length <= left - 17) return true;
    } else if (const std::size_t n = first & 0x7f; n != 0 && n <= 8 && left >= 17 + n) {
      klv.length = ber_value(head.subspan(17), n);
      klv.value_offset = 17 + n;
      if (klv.length <= left - klv.value_offset) return true;
    }
  }
  error = klv_problem(head, left, at, klv, bound);
  return false;
}

// Reads the KLV header at `offset` of the source, its value bounded by the file size. The key
// points into `scratch`.
Result<Klv> read_klv_at(ByteSource& source, std::uint64_t offset, std::vector<std::uint8_t>& scratch);

}  // namespace mxf_regxml::detail
