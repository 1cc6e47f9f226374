#pragma once
// The header partition of an MXF file as local sets: partition pack, primer pack and the sets of
// the header metadata, with every offset checked against the header byte count. Only the sets the
// dictionary names are kept; fill, dark sets and the rest of the header are skipped unread.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "dictionary_data.hpp"
#include "mxf_regxml/byte_source.hpp"
#include "mxf_regxml/result.hpp"

namespace mxf_regxml::detail {

// Sets kept from one header, at most: far beyond any real header (Avid cards hold about 100 KiB),
// and what keeps a header that claims gigabytes from being held in memory. Each set counts with
// what keeping it costs beside its value (kSetBookkeeping), so that a header of millions of empty
// sets is held to the same bound.
constexpr std::uint64_t kMaxSetBytes = std::uint64_t{16} << 20;

struct LocalSet {
  std::uint32_t offset = 0;  // of the set's value, in HeaderMetadata::first_piece or ::bytes
  std::uint32_t length = 0;  // of the value
  std::int32_t group = kNone;
  bool in_first_piece = false;
};

// One item of a local set: 2-byte tag, 2-byte length, value.
struct SetItem {
  std::uint16_t tag = 0;
  std::span<const std::uint8_t> value;
};

// The items of a set's value, which reading has already checked to be whole.
class SetItems {
 public:
  explicit SetItems(std::span<const std::uint8_t> value) : value_(value) {}
  template <class F>
  void for_each(F&& f) const {
    for (std::size_t pos = 0; pos + 4 <= value_.size();) {
      const auto tag = static_cast<std::uint16_t>(value_[pos] << 8 | value_[pos + 1]);
      const std::size_t length = static_cast<std::size_t>(value_[pos + 2] << 8 | value_[pos + 3]);
      f(SetItem{tag, value_.subspan(pos + 4, length)});
      pos += 4 + length;
    }
  }

 private:
  std::span<const std::uint8_t> value_;
};

// Primer entry: local tag, and what the tag's element UL names in the dictionary.
struct PrimerEntry {
  std::uint16_t tag = 0;
  std::int32_t element = kNone;  // index in DictionaryData::elements, kNone when unregistered
};

// An InstanceUID as two words, for ordering and comparing without byte loops.
struct InstanceEntry {
  std::uint64_t high = 0;
  std::uint64_t low = 0;
  std::int32_t set = kNone;

  static InstanceEntry of(const std::uint8_t* uid, std::int32_t set) {
    InstanceEntry e;
    std::memcpy(&e.high, uid, 8);
    std::memcpy(&e.low, uid + 8, 8);
    e.set = set;
    return e;
  }
  // By UID, then by set: the first set holding a UID sorts first.
  friend bool operator<(const InstanceEntry& a, const InstanceEntry& b) {
    if (a.high != b.high) return a.high < b.high;
    if (a.low != b.low) return a.low < b.low;
    return a.set < b.set;
  }
  bool same_uid(const InstanceEntry& o) const { return high == o.high && low == o.low; }
  std::size_t hash() const {
    std::uint64_t h = high ^ (low * 0x9e3779b97f4a7c15ULL);
    h ^= h >> 31;
    h *= 0xbf58476d1ce4e5b9ULL;
    h ^= h >> 29;
    return static_cast<std::size_t>(h);
  }
};

// Beside its value, a kept set costs its LocalSet, its UID's InstanceEntry with up to four slots of
// the UID table, and the converter's one-byte mark of it.
constexpr std::uint64_t kSetBookkeeping = sizeof(LocalSet) + sizeof(InstanceEntry) + 4 * sizeof(std::int32_t) + 1;

struct HeaderMetadata {
  std::uint64_t claimed_bytes = 0;   // the header byte count of the partition pack
  std::vector<std::uint8_t> first_piece;  // the header's first piece as read: its sets are used in place
  std::vector<std::uint8_t> bytes;   // the values of the kept sets read later, back to back
  std::vector<PrimerEntry> primer;   // in stored order, one entry per tag (the first one stored)
  std::vector<std::int32_t> tag_element;  // by local tag: the primer's element, or kNotInPrimer
  std::vector<LocalSet> sets;        // the sets the Groups register names, in stored order
  std::vector<InstanceEntry> by_instance;  // one per UID (the first set holding it), see instance()
  // by_instance indexed by an open-addressed table of positions in it (-1 for none), or, when a
  // header's UIDs crowd the table (a crafted one), sorted instead: a lookup never walks far.
  // Every UID in the table lies within kMaxProbes slots of its home slot, so a lookup that has
  // walked that far without finding it knows it is not there.
  std::vector<std::int32_t> instance_slots;
  static constexpr std::size_t kMaxProbes = 64;
  bool instances_sorted = false;
  std::vector<std::uint8_t> window;  // the later piece of the file last read

  std::span<const std::uint8_t> value(const LocalSet& set) const {
    return std::span(set.in_first_piece ? first_piece : bytes).subspan(set.offset, set.length);
  }

  static constexpr std::int32_t kNotInPrimer = -2;

  // The element the primer maps a tag to (kNone when the element is unregistered), or
  // kNotInPrimer.
  std::int32_t primer_element(std::uint16_t tag) const { return tag_element[tag]; }

  // The set whose InstanceUID is `uid` (16 bytes), or kNone.
  std::int32_t instance(const std::uint8_t* uid) const {
    const InstanceEntry key = InstanceEntry::of(uid, kNone);  // kNone sorts before every set
    if (instances_sorted) {
      const auto it = std::lower_bound(by_instance.begin(), by_instance.end(), key);
      return it != by_instance.end() && it->same_uid(key) ? it->set : kNone;
    }
    if (instance_slots.empty()) return kNone;
    const std::size_t mask = instance_slots.size() - 1;
    std::size_t i = key.hash() & mask;
    for (std::size_t probe = 0; probe <= kMaxProbes; ++probe, i = (i + 1) & mask) {
      const std::int32_t at = instance_slots[i];
      if (at < 0) return kNone;
      if (by_instance[static_cast<std::size_t>(at)].same_uid(key)) return by_instance[static_cast<std::size_t>(at)].set;
    }
    return kNone;
  }

  // Builds the lookup of by_instance, which holds the UIDs in stored order.
  void index_instances();

  // Empties the record, keeping its buffers for the next header unless they grew large.
  void clear();
};

// Reads the header partition's header metadata into `h` and splits it into local sets, keeping
// those whose key the dictionary names. Fails on anything that is not a readable MXF header
// partition, or on a header that holds more than kMaxSetBytes of such sets.
Result<void> read_header_metadata(ByteSource& source, const DictionaryData& dict, HeaderMetadata& h);

}  // namespace mxf_regxml::detail
