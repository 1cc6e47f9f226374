#include "header.hpp"

#include <algorithm>
#include <string>

#include "text.hpp"

namespace mxf_regxml::detail {

namespace {

// MXF allows a run-in of up to 64 KiB before the header partition pack.
constexpr std::uint64_t kMaxRunIn = 65536;

constexpr std::uint8_t kPartitionPrefix[] = {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x05, 0x01};  // then version byte
constexpr std::uint8_t kPartitionMiddle[] = {0x0d, 0x01, 0x02, 0x01, 0x01};              // bytes 9 to 13
constexpr Key16 kInstanceUid = {0x06, 0x0e, 0x2b, 0x34, 0x01, 0x01, 0x01, 0x00,
                                0x01, 0x01, 0x15, 0x02, 0x00, 0x00, 0x00, 0x00};

bool is_partition_key(std::span<const std::uint8_t> k) {
  return k.size() >= 16 && std::equal(std::begin(kPartitionPrefix), std::end(kPartitionPrefix), k.begin()) &&
         std::equal(std::begin(kPartitionMiddle), std::end(kPartitionMiddle), k.begin() + 8);
}

// Byte 14 of a partition key: 0x02 header, 0x03 body, 0x04 footer; byte 15 the status.
bool is_header_partition_key(std::span<const std::uint8_t> k) {
  return is_partition_key(k) && k[13] == 0x02 && k[14] >= 0x01 && k[14] <= 0x04 && k[15] == 0x00;
}

bool is_primer_key(std::span<const std::uint8_t> k) {
  return is_partition_key(k) && k[13] == 0x05 && k[14] == 0x01 && k[15] == 0x00;
}

// KLV fill, any version.
bool is_fill_key(std::span<const std::uint8_t> k) {
  static constexpr std::uint8_t kFill[] = {0x06, 0x0e, 0x2b, 0x34, 0x01, 0x01, 0x01, 0x00,
                                           0x03, 0x01, 0x02, 0x10, 0x01, 0x00, 0x00, 0x00};
  for (std::size_t i = 0; i < 16; ++i) {
    if (i != 7 && k[i] != kFill[i]) return false;
  }
  return true;
}

// A local set with 2-byte tags and 2-byte lengths (byte 6 = 0x53).
bool is_local_set_key(std::span<const std::uint8_t> k) {
  return k[0] == 0x06 && k[1] == 0x0e && k[2] == 0x2b && k[3] == 0x34 && k[4] == 0x02 && k[5] == 0x53;
}

std::uint64_t be(std::span<const std::uint8_t> b) {
  std::uint64_t v = 0;
  for (const std::uint8_t x : b) v = (v << 8) | x;
  return v;
}

std::string key_text(std::span<const std::uint8_t> k) {
  std::string s;
  append_hex(s, k.first(16));
  return s;
}

struct Klv {
  std::uint64_t key_offset = 0;
  std::uint64_t value_offset = 0;
  std::uint64_t length = 0;
  std::span<const std::uint8_t> key;
};

// Decodes the key and BER length at the start of `head` (whose absolute position is `at`);
// value_offset is relative to `head` and the value itself is not checked.
Result<Klv> parse_klv_header(std::span<const std::uint8_t> head, std::uint64_t at) {
  if (head.size() < 17) {
    return fail("truncated KLV at offset " + std::to_string(at) + ": " + std::to_string(head.size()) +
                " bytes left, too few for a key and a length");
  }
  Klv klv;
  klv.key = head.first(16);
  const std::uint8_t first = head[16];
  if (first < 0x80) {
    klv.length = first;
    klv.value_offset = 17;
    return klv;
  }
  const std::size_t n = first & 0x7f;
  if (n == 0) return fail("KLV at offset " + std::to_string(at) + " has an indefinite BER length");
  if (n > 8)
    return fail("KLV at offset " + std::to_string(at) + " has a BER length of " + std::to_string(n) + " bytes");
  if (head.size() < 17 + n) return fail("truncated BER length at offset " + std::to_string(at + 16));
  klv.length = be(head.subspan(17, n));
  klv.value_offset = 17 + n;
  return klv;
}

// One KLV of `bytes` at `pos` (absolute position `base + pos`); its value must end within `bytes`.
Result<Klv> parse_klv(std::span<const std::uint8_t> bytes, std::uint64_t pos, std::uint64_t base) {
  auto klv = parse_klv_header(bytes.subspan(pos), base + pos);
  if (!klv) return klv;
  klv->key_offset = pos;
  klv->value_offset += pos;
  if (klv->length > bytes.size() - klv->value_offset) {
    return fail("KLV at offset " + std::to_string(base + pos) + " (key " + key_text(klv->key) + ") declares " +
                std::to_string(klv->length) + " bytes, " + std::to_string(bytes.size() - klv->value_offset) +
                " remain");
  }
  return klv;
}

// The partition pack sits at the start of the file or after a run-in; returns its offset.
Result<std::uint64_t> find_header_partition(ByteSource& source) {
  const std::uint64_t size = source.size();
  if (size < 17) return fail("not an MXF file: only " + std::to_string(size) + " bytes");
  // Nearly every file starts with the partition pack; only otherwise look for a run-in.
  std::uint8_t first[16];
  if (auto r = source.read_at(0, first); !r) return fail(r.error());
  if (is_header_partition_key(first)) return std::uint64_t{0};
  std::vector<std::uint8_t> head(static_cast<std::size_t>(std::min<std::uint64_t>(size, kMaxRunIn + 16)));
  if (auto r = source.read_at(0, head); !r) return fail(r.error());
  for (std::size_t pos = 0; pos + 16 <= head.size(); ++pos) {
    const auto k = std::span<const std::uint8_t>(head).subspan(pos, 16);
    if (!is_partition_key(k)) continue;
    if (!is_header_partition_key(k)) {
      return fail("the first partition at offset " + std::to_string(pos) + " is not a header partition");
    }
    return static_cast<std::uint64_t>(pos);
  }
  return fail("not an MXF file: no header partition pack in the first " +
              std::to_string(std::min<std::uint64_t>(size, kMaxRunIn)) + " bytes");
}

// Reads a KLV header from the source at `offset`, its value bounded by the file size. The key
// points into `scratch`.
Result<Klv> read_klv_at(ByteSource& source, std::uint64_t offset, std::vector<std::uint8_t>& scratch) {
  const std::uint64_t size = source.size();
  if (offset > size) return fail("offset " + std::to_string(offset) + " lies past the end of the file");
  scratch.assign(static_cast<std::size_t>(std::min<std::uint64_t>(25, size - offset)), 0);
  if (auto r = source.read_at(offset, scratch); !r) return fail(r.error());
  auto klv = parse_klv_header(scratch, offset);
  if (!klv) return klv;
  klv->key_offset = offset;
  klv->value_offset += offset;
  if (klv->length > size - klv->value_offset) {
    return fail("KLV at offset " + std::to_string(offset) + " (key " + key_text(klv->key) +
                ") runs past the end of the file (" + std::to_string(klv->length) + " bytes declared, " +
                std::to_string(size - klv->value_offset) + " remain)");
  }
  return klv;
}

Result<void> parse_primer(HeaderMetadata& h, const Klv& primer) {
  const auto v = std::span<const std::uint8_t>(h.bytes).subspan(primer.value_offset, primer.length);
  if (v.size() < 8) return fail("the primer pack is too short (" + std::to_string(v.size()) + " bytes)");
  const std::uint64_t count = be(v.subspan(0, 4));
  const std::uint64_t item = be(v.subspan(4, 4));
  if (item != 18) return fail("the primer pack has entries of " + std::to_string(item) + " bytes, expected 18");
  if (count > (v.size() - 8) / 18) {
    return fail("the primer pack declares " + std::to_string(count) + " entries but holds room for " +
                std::to_string((v.size() - 8) / 18));
  }
  for (std::uint64_t i = 0; i < count; ++i) {
    const auto e = v.subspan(8 + i * 18, 18);
    Key16 ul;
    std::copy_n(e.begin() + 2, 16, ul.begin());
    h.primer.emplace(static_cast<std::uint16_t>(be(e.first(2))), ul);
  }
  return {};
}

Result<void> parse_set(HeaderMetadata& h, const Klv& klv, std::int32_t group, std::uint16_t uid_tag) {
  LocalSet set;
  std::copy(klv.key.begin(), klv.key.end(), set.key.begin());
  set.offset = static_cast<std::uint32_t>(klv.key_offset);
  set.group = group;
  const std::uint64_t end = klv.value_offset + klv.length;
  std::uint64_t pos = klv.value_offset;
  const Key16* uid = nullptr;
  Key16 uid_value{};
  while (pos < end) {
    if (end - pos < 4) {
      return fail("local set at offset " + std::to_string(h.file_offset + klv.key_offset) +
                  " ends inside an item's tag and length");
    }
    SetItem item;
    item.tag = static_cast<std::uint16_t>(be(std::span(h.bytes).subspan(pos, 2)));
    item.length = static_cast<std::uint16_t>(be(std::span(h.bytes).subspan(pos + 2, 2)));
    item.offset = static_cast<std::uint32_t>(pos + 4);
    if (item.length > end - pos - 4) {
      return fail("local set at offset " + std::to_string(h.file_offset + klv.key_offset) + ": item with tag " +
                  std::to_string(item.tag) + " declares " + std::to_string(item.length) +
                  " bytes, more than the set holds");
    }
    if (item.tag == uid_tag && item.length == 16 && uid == nullptr) {
      std::copy_n(h.bytes.begin() + item.offset, 16, uid_value.begin());
      uid = &uid_value;
    }
    set.items.push_back(item);
    pos += 4 + item.length;
  }
  const auto index = static_cast<std::int32_t>(h.sets.size());
  h.sets.push_back(std::move(set));
  if (uid != nullptr) h.by_instance.emplace(*uid, index);
  return {};
}

}  // namespace

Result<HeaderMetadata> read_header_metadata(ByteSource& source, const DictionaryData& dict) {
  const std::uint64_t size = source.size();
  auto partition_at = find_header_partition(source);
  if (!partition_at) return fail(partition_at.error());

  std::vector<std::uint8_t> scratch;
  auto partition = read_klv_at(source, *partition_at, scratch);
  if (!partition) return fail("header partition pack: " + partition.error());
  if (partition->length < 80) {
    return fail("the header partition pack is too short (" + std::to_string(partition->length) + " bytes)");
  }
  std::uint8_t fields[40];
  if (auto r = source.read_at(partition->value_offset, fields); !r) return fail(r.error());
  const std::uint64_t header_bytes = be(std::span(fields).subspan(32, 8));
  if (header_bytes == 0) return fail("the header partition holds no header metadata (header byte count 0)");

  // The header metadata begins with the primer pack, after any fill that follows the partition pack.
  std::uint64_t pos = partition->value_offset + partition->length;
  for (;;) {
    auto klv = read_klv_at(source, pos, scratch);
    if (!klv) return fail("after the header partition pack: " + klv.error());
    if (is_primer_key(klv->key)) break;
    if (!is_fill_key(klv->key)) {
      return fail("the header metadata does not begin with a primer pack (key " + key_text(klv->key) + " at offset " +
                  std::to_string(pos) + ")");
    }
    pos = klv->value_offset + klv->length;
  }
  if (header_bytes > size - pos) {
    return fail("the header metadata (" + std::to_string(header_bytes) + " bytes from offset " + std::to_string(pos) +
                ") runs past the end of the file (" + std::to_string(size) + " bytes)");
  }
  if (header_bytes > 0xFFFFFFFFu) {
    return fail("the header metadata is larger than 4 GiB (" + std::to_string(header_bytes) + " bytes)");
  }

  HeaderMetadata h;
  h.file_offset = pos;
  h.bytes.resize(static_cast<std::size_t>(header_bytes));
  if (auto r = source.read_at(pos, h.bytes); !r) return fail("reading the header metadata: " + r.error());

  const std::span<const std::uint8_t> bytes(h.bytes);
  auto primer = parse_klv(bytes, 0, pos);
  if (!primer) return fail("primer pack: " + primer.error());
  if (auto r = parse_primer(h, *primer); !r) return fail(r.error());

  // InstanceUID is statically 0x3c0a; should a primer map it elsewhere, the lowest such tag wins
  // (whatever order the map iterates in).
  std::uint16_t uid_tag = 0x3c0a;
  bool remapped = false;
  for (const auto& [tag, ul] : h.primer) {
    if (element_match_key(ul) == element_match_key(kInstanceUid) && (!remapped || tag < uid_tag)) {
      uid_tag = tag;
      remapped = true;
    }
  }

  std::uint64_t at = primer->value_offset + primer->length;
  while (at < bytes.size()) {
    // Some writers count the fill before the primer pack too, so the byte count can reach into
    // the next partition pack: that ends the header metadata.
    if (bytes.size() - at >= 16 && is_partition_key(bytes.subspan(at, 16))) break;
    auto klv = parse_klv(bytes, at, pos);
    if (!klv) return fail(klv.error());
    if (is_local_set_key(klv->key)) {
      Key16 key;
      std::copy(klv->key.begin(), klv->key.end(), key.begin());
      const auto it = dict.group_index.find(group_match_key(key));
      if (it != dict.group_index.end()) {
        if (auto r = parse_set(h, *klv, it->second, uid_tag); !r) return fail(r.error());
      }
    }
    at = klv->value_offset + klv->length;
  }
  return h;
}

}  // namespace mxf_regxml::detail
