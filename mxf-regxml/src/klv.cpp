/*
 * Reads one KLV header from a source and holds the work kept out of the inline decoder: matching
 * the fill key and wording failures. read_klv_at() fetches the opening bytes and hands them to
 * decode_klv(), which calls klv_problem() only once a check has failed.
 */
#include "klv.hpp"

#include "text.hpp"

namespace mxf_regxml::detail {

// Index 7, the version byte, is skipped. The size is not checked, so `k` must hold at least 16
// bytes.
bool is_fill_key(std::span<const std::uint8_t> k) {
  static constexpr std::uint8_t kFill[] = {0x06, 0x0e, 0x2b, 0x34, 0x01, 0x01, 0x01, 0x00,
                                           0x03, 0x01, 0x02, 0x10, 0x01, 0x00, 0x00, 0x00};
  for (std::size_t i = 0; i < 16; ++i) {
    if (i != 7 && k[i] != kFill[i]) return false;
  }
  return true;
}

std::string key_text(std::span<const std::uint8_t> k) {
  std::string s;
  append_hex(s, k.first(16));
  return s;
}

// Repeats the decoder's checks in its order, so the last return is reached only with the key,
// length and value offset already set in `klv`, and `left - klv.value_offset` cannot wrap.
std::string klv_problem(std::span<const std::uint8_t> head, std::uint64_t left, std::uint64_t at, const Klv& klv,
                        const char* bound) {
  if (left < 17) {
    return "truncated KLV at offset " + std::to_string(at) + ": " + std::to_string(left) +
           " bytes left, too few for a key and a length";
  }
  if (head[16] >= 0x80) {
    const std::size_t n = head[16] & 0x7f;
    if (n == 0) return "KLV at offset " + std::to_string(at) + " has an indefinite BER length";
    if (n > 8) return "KLV at offset " + std::to_string(at) + " has a BER length of " + std::to_string(n) + " bytes";
    if (left < 17 + n) return "truncated BER length at offset " + std::to_string(at + 16);
  }
  return "KLV at offset " + std::to_string(at) + " (key " + key_text(klv.key) + ") runs past the end of " + bound +
         " (" + std::to_string(klv.length) + " bytes declared, " + std::to_string(left - klv.value_offset) + " remain)";
}

Result<Klv> read_klv_at(ByteSource& source, std::uint64_t offset, std::vector<std::uint8_t>& scratch) {
  const std::uint64_t size = source.size();
  if (offset > size) return fail("offset " + std::to_string(offset) + " lies past the end of the file");
  // 16 key bytes, one length byte and up to 8 more make 25; fewer near the end of the file.
  scratch.assign(static_cast<std::size_t>(std::min<std::uint64_t>(25, size - offset)), 0);
  if (auto r = source.read_at(offset, scratch); !r) return fail(r.error());
  Klv klv;
  std::string error;
  if (!decode_klv(scratch, size - offset, offset, "the file", klv, error)) return fail(std::move(error));
  klv.key_offset = offset;
  // From relative to absolute: at offset 1000 a length opening with 0x83 puts the value at 17 + 3
  // = 20, so 1020.
  klv.value_offset += offset;
  return klv;
}

}  // namespace mxf_regxml::detail
