#include "header.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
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

// The `n` (1 to 8) big-endian bytes at the start of `b` as a number. Writers mostly use 8-byte BER
// lengths, which a header read in whole pieces usually has room to load as one word.
std::uint64_t ber_value(std::span<const std::uint8_t> b, std::size_t n) {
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

// Why the KLV header at the start of `head` does not decode (see decode_klv_header). Kept out of
// the decoder, which runs for every KLV of every header, so that the decoder stays small.
[[gnu::cold]] std::string klv_header_problem(std::span<const std::uint8_t> head, std::uint64_t left,
                                             std::uint64_t at) {
  if (left < 17) {
    return "truncated KLV at offset " + std::to_string(at) + ": " + std::to_string(left) +
           " bytes left, too few for a key and a length";
  }
  const std::size_t n = head[16] & 0x7f;
  if (n == 0) return "KLV at offset " + std::to_string(at) + " has an indefinite BER length";
  if (n > 8) return "KLV at offset " + std::to_string(at) + " has a BER length of " + std::to_string(n) + " bytes";
  return "truncated BER length at offset " + std::to_string(at + 16);
}

// Decodes the key and BER length at the start of `head` (whose absolute position is `at`), where
// `left` bytes remain from `at` on (`head` holds the first of them, at least 25 when there are);
// value_offset is relative to `head` and the value itself is not checked. False on failure, with
// `error` set.
bool decode_klv_header(std::span<const std::uint8_t> head, std::uint64_t left, std::uint64_t at, Klv& klv,
                       std::string& error) {
  if (left >= 17) {
    klv.key = head.first(16);
    const std::uint8_t first = head[16];
    if (first < 0x80) {
      klv.length = first;
      klv.value_offset = 17;
      return true;
    }
    const std::size_t n = first & 0x7f;
    if (n != 0 && n <= 8 && left >= 17 + n) {
      klv.length = ber_value(head.subspan(17), n);
      klv.value_offset = 17 + n;
      return true;
    }
  }
  error = klv_header_problem(head, left, at);
  return false;
}

Result<Klv> parse_klv_header(std::span<const std::uint8_t> head, std::uint64_t left, std::uint64_t at) {
  Klv klv;
  std::string error;
  if (!decode_klv_header(head, left, at, klv, error)) return fail(std::move(error));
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
  auto klv = parse_klv_header(scratch, size - offset, offset);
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

[[gnu::cold]] std::string too_long(const Klv& klv, std::uint64_t at, std::uint64_t remain) {
  return "KLV at offset " + std::to_string(at) + " (key " + key_text(klv.key) + ") declares " +
         std::to_string(klv.length) + " bytes, " + std::to_string(remain) + " remain";
}

// The header metadata as a window onto the source: the bytes from `base` for `size` bytes, read a
// large piece at a time (a real header in one read) and only where something is asked for, so a
// header byte count of gigabytes costs only the bytes that are looked at. The first piece stays
// where it was read, in `first`, so that the sets in it need no copy; later pieces take turns in
// `later`.
class HeaderWindow {
 public:
  static constexpr std::size_t kPiece = 128 * 1024;

  HeaderWindow(ByteSource& source, std::uint64_t base, std::uint64_t size, std::vector<std::uint8_t>& first,
               std::vector<std::uint8_t>& later)
      : source_(source), base_(base), size_(size), first_(first), later_(later) {}

  std::uint64_t size() const { return size_; }

  // The `length` bytes at `at` when the piece in memory holds them, else null.
  const std::uint8_t* held(std::uint64_t at, std::size_t length) const {
    return at >= held_at_ && at - held_at_ <= held_ && length <= held_ - (at - held_at_)
               ? piece_ + (at - held_at_)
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
  const Klv* klv(std::uint64_t pos, Klv& klv, std::string& error) {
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
    if (!decode_klv_header(std::span(head, want), left, base_ + pos, klv, error)) return nullptr;
    klv.key_offset = pos;
    klv.value_offset += pos;
    if (klv.length > size_ - klv.value_offset) {
      error = too_long(klv, base_ + pos, size_ - klv.value_offset);
      return nullptr;
    }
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

// Fills h.primer and returns the local tag of InstanceUID.
Result<std::uint16_t> parse_primer(HeaderMetadata& h, std::span<const std::uint8_t> v, const DictionaryData& dict) {
  if (v.size() < 8) return fail("the primer pack is too short (" + std::to_string(v.size()) + " bytes)");
  const std::uint64_t count = be(v.subspan(0, 4));
  const std::uint64_t item = be(v.subspan(4, 4));
  if (item != 18) return fail("the primer pack has entries of " + std::to_string(item) + " bytes, expected 18");
  if (count > (v.size() - 8) / 18) {
    return fail("the primer pack declares " + std::to_string(count) + " entries but holds room for " +
                std::to_string((v.size() - 8) / 18));
  }
  // InstanceUID is statically 0x3c0a; should a primer map it elsewhere, the lowest such tag wins.
  std::uint16_t uid_tag = 0x3c0a;
  bool remapped = false;
  const Key16 uid_key = element_match_key(kInstanceUid);
  h.primer.reserve(static_cast<std::size_t>(count));
  // A table over all 65,536 tags, made once per thread; only the primer's tags are set, and
  // clear() sets them back.
  if (h.tag_element.empty()) h.tag_element.assign(65536, HeaderMetadata::kNotInPrimer);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* e = v.data() + 8 + i * 18;
    const auto tag = static_cast<std::uint16_t>(e[0] << 8 | e[1]);
    // A tag listed twice keeps its first UL.
    if (h.tag_element[tag] != HeaderMetadata::kNotInPrimer) continue;
    Key16 ul;
    std::memcpy(ul.data(), e + 2, ul.size());
    const Key16 match = element_match_key(ul);
    if (match == uid_key && (!remapped || tag < uid_tag)) {
      uid_tag = tag;
      remapped = true;
    }
    h.primer.push_back({tag, dict.element_index.find(match)});
    h.tag_element[tag] = h.primer.back().element;
  }
  return uid_tag;
}

// What check_set() finds wrong, kept out of its loop.
[[gnu::cold]] Failure item_too_long(std::uint64_t key_offset, std::uint16_t tag, std::uint16_t length) {
  return fail("local set at offset " + std::to_string(key_offset) + ": item with tag " + std::to_string(tag) +
              " declares " + std::to_string(length) + " bytes, more than the set holds");
}
[[gnu::cold]] Failure set_ends_inside_an_item(std::uint64_t key_offset) {
  return fail("local set at offset " + std::to_string(key_offset) + " ends inside an item's tag and length");
}

// Checks that the items of a set's value are whole and finds its InstanceUID (the first 16-byte
// item with `uid_tag`).
Result<const std::uint8_t*> check_set(std::span<const std::uint8_t> value, std::uint64_t key_offset,
                                      std::uint16_t uid_tag) {
  const std::uint8_t* uid = nullptr;
  const std::uint8_t* p = value.data();
  const std::uint8_t* const end = p + value.size();
  while (end - p >= 4) {
    const auto tag = static_cast<std::uint16_t>(p[0] << 8 | p[1]);
    const auto length = static_cast<std::uint16_t>(p[2] << 8 | p[3]);
    p += 4;
    if (length > end - p) return item_too_long(key_offset, tag, length);
    if (uid == nullptr && tag == uid_tag && length == 16) uid = p;  // InstanceUID usually comes first
    p += length;
  }
  if (p != end) return set_ends_inside_an_item(key_offset);
  return uid;
}

}  // namespace

void HeaderMetadata::clear() {
  // A pathological header may have grown these; a real one needs a fraction of a megabyte.
  constexpr std::size_t kKeep = std::size_t{1} << 20;
  auto reset = [](auto& v, std::size_t keep_items) {
    if (v.capacity() > keep_items) {
      std::remove_reference_t<decltype(v)>().swap(v);
    } else {
      v.clear();
    }
  };
  claimed_bytes = 0;
  for (const PrimerEntry& e : primer) tag_element[e.tag] = kNotInPrimer;
  reset(bytes, kKeep);
  // Else kept, at their sizes.
  if (first_piece.capacity() > kKeep) std::vector<std::uint8_t>().swap(first_piece);
  if (window.capacity() > kKeep) std::vector<std::uint8_t>().swap(window);
  reset(primer, kKeep / sizeof(PrimerEntry));
  reset(sets, kKeep / sizeof(LocalSet));
  reset(by_instance, kKeep / sizeof(InstanceEntry));
  reset(instance_slots, kKeep / sizeof(std::int32_t));
  instances_sorted = false;
}

Result<void> read_header_metadata(ByteSource& source, const DictionaryData& dict, HeaderMetadata& h) {
  h.clear();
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
  h.claimed_bytes = header_bytes;

  // Room for the sets the header can hold, so that a large one is not copied as it grows; pages
  // not written cost nothing.
  h.bytes.reserve(static_cast<std::size_t>(std::min(header_bytes, kMaxSetBytes)));
  HeaderWindow window(source, pos, header_bytes, h.first_piece, h.window);
  std::uint64_t kept = 0;  // bytes of sets kept, wherever they are, with their bookkeeping
  std::string error;
  Klv primer_klv;
  const Klv* primer = window.klv(0, primer_klv, error);
  if (primer == nullptr) return fail("primer pack: " + error);
  if (primer->length > kMaxSetBytes) {
    return fail("the primer pack is larger than " + std::to_string(kMaxSetBytes >> 20) + " MiB (" +
                std::to_string(primer->length) + " bytes)");
  }
  auto primer_value = window.bytes(primer->value_offset, static_cast<std::size_t>(primer->length));
  if (!primer_value) return fail(primer_value.error());
  auto uid_tag = parse_primer(h, *primer_value, dict);
  if (!uid_tag) return fail(uid_tag.error());

  std::uint64_t at = primer->value_offset + primer->length;
  Klv current;
  while (at < window.size()) {
    // Some writers count the fill before the primer pack too, so the byte count can reach into
    // the next partition pack: that ends the header metadata.
    // Zeros where a key belongs are padding: no key is all zero, and reading on would cost the
    // whole claimed byte count in empty KLVs.
    if (window.size() - at >= 16) {
      const std::uint8_t* k = window.held(at, 16);
      if (k == nullptr) {
        auto piece = window.bytes(at, 16);
        if (!piece) return fail(piece.error());
        k = piece->data();
      }
      std::uint64_t halves[2];
      std::memcpy(halves, k, 16);
      if ((halves[0] | halves[1]) == 0 || is_partition_key(std::span<const std::uint8_t>(k, 16))) break;
    }
    const Klv* klv = window.klv(at, current, error);
    if (klv == nullptr) return fail(error);
    if (is_local_set_key(klv->key)) {
      Key16 key;
      std::memcpy(key.data(), klv->key.data(), key.size());
      const std::int32_t group = dict.group_index.find(group_match_key(key));
      if (group != kNone) {
        if (klv->length + kSetBookkeeping > kMaxSetBytes - kept) {
          return fail("the header metadata holds more than " + std::to_string(kMaxSetBytes >> 20) +
                      " MiB of sets (at offset " + std::to_string(pos + klv->key_offset) + ")");
        }
        // The key points into the window, which reading the value may replace.
        const std::uint64_t key_offset = klv->key_offset;
        auto value = window.bytes(klv->value_offset, static_cast<std::size_t>(klv->length));
        if (!value) return fail(value.error());
        auto uid = check_set(*value, pos + key_offset, *uid_tag);
        if (!uid) return fail(uid.error());
        const auto index = static_cast<std::int32_t>(h.sets.size());
        if (*uid != nullptr) h.by_instance.push_back(InstanceEntry::of(*uid, index));
        kept += value->size() + kSetBookkeeping;
        // Filled in place: a temporary copied in would be written in pieces and read back whole.
        LocalSet& set = h.sets.emplace_back();
        set.length = static_cast<std::uint32_t>(value->size());
        set.group = group;
        set.in_first_piece = window.in_first_piece();
        if (set.in_first_piece) {
          set.offset = static_cast<std::uint32_t>(value->data() - h.first_piece.data());
        } else {
          set.offset = static_cast<std::uint32_t>(h.bytes.size());
          h.bytes.insert(h.bytes.end(), value->begin(), value->end());
        }
      }
    }
    at = klv->value_offset + klv->length;
  }
  h.index_instances();
  return {};
}

void HeaderMetadata::index_instances() {
  // A UID placed further than kMaxProbes from its home slot means UIDs that crowd one place of the
  // table, which real (random) UIDs never do; such a header is looked up by sorting instead.
  std::size_t capacity = 16;
  while (capacity < by_instance.size() * 2) capacity *= 2;
  instance_slots.assign(capacity, -1);
  const std::size_t mask = capacity - 1;
  bool crowded = false;
  std::size_t kept = 0;
  std::size_t n = 0;
  for (; n < by_instance.size() && !crowded; ++n) {
    const InstanceEntry e = by_instance[n];
    std::size_t i = e.hash() & mask;
    std::size_t probes = 0;
    bool duplicate = false;
    for (; instance_slots[i] >= 0; i = (i + 1) & mask) {
      // A UID held by two sets names the first of them.
      if (by_instance[static_cast<std::size_t>(instance_slots[i])].same_uid(e)) {
        duplicate = true;
        break;
      }
      if (++probes > kMaxProbes) {
        crowded = true;
        break;
      }
    }
    if (duplicate || crowded) continue;
    by_instance[kept] = e;  // keeps stored order; `kept` never passes `n`
    instance_slots[i] = static_cast<std::int32_t>(kept++);
  }
  // Entries before `n` are kept below `kept` or were later copies of a UID.
  by_instance.erase(by_instance.begin() + static_cast<std::ptrdiff_t>(kept),
                    by_instance.begin() + static_cast<std::ptrdiff_t>(crowded ? n - 1 : n));
  instances_sorted = crowded;
  if (!crowded) return;
  instance_slots.clear();
  std::sort(by_instance.begin(), by_instance.end());
  by_instance.erase(std::unique(by_instance.begin(), by_instance.end(),
                                [](const InstanceEntry& a, const InstanceEntry& b) { return a.same_uid(b); }),
                    by_instance.end());
}

}  // namespace mxf_regxml::detail
