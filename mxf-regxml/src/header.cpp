#include "header.hpp"

#include <algorithm>
#include <cstring>
#include <string>

#include "header_window.hpp"
#include "klv.hpp"
#include "reuse.hpp"

namespace mxf_regxml::detail {

namespace {

// MXF allows a run-in of up to 64 KiB before the header partition pack.
constexpr std::uint64_t kMaxRunIn = 65536;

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

// Keeps a set the dictionary names: checks its items, notes its InstanceUID and places its value,
// in the first piece where it was read or copied to `bytes`. Runs for every set of the header, so
// the vector and result steps are kept inline.
[[gnu::flatten]] Result<void> keep_set(HeaderMetadata& h, HeaderWindow& window, const Klv& klv, std::uint64_t key_at,
                                       std::int32_t group, std::uint16_t uid_tag) {
  auto value = window.bytes(klv.value_offset, static_cast<std::size_t>(klv.length));
  if (!value) return fail(value.error());
  auto uid = check_set(*value, key_at, uid_tag);
  if (!uid) return fail(uid.error());
  const auto index = static_cast<std::int32_t>(h.sets.size());
  if (*uid != nullptr) h.instances.by_instance.push_back(InstanceEntry::of(*uid, index));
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
  return {};
}

}  // namespace

void HeaderMetadata::clear() {
  // A pathological header may have grown these; a real one needs a fraction of a megabyte.
  constexpr std::size_t kKeep = std::size_t{1} << 20;
  claimed_bytes = 0;
  primer.clear(kKeep);
  clear_keeping(bytes, kKeep);
  // Else kept, at their sizes.
  if (first_piece.capacity() > kKeep) std::vector<std::uint8_t>().swap(first_piece);
  if (window.capacity() > kKeep) std::vector<std::uint8_t>().swap(window);
  clear_keeping(sets, kKeep);
  instances.clear(kKeep);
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
  auto uid_tag = h.primer.read(*primer_value, dict);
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
        // Reading the value may replace the window the key points into: keep_set does not look at it.
        if (auto r = keep_set(h, window, *klv, pos + klv->key_offset, group, *uid_tag); !r) return r;
        kept += klv->length + kSetBookkeeping;
      }
    }
    at = klv->value_offset + klv->length;
  }
  h.instances.build();
  return {};
}

}  // namespace mxf_regxml::detail
