#pragma once
// The lookup of a header's sets by InstanceUID, which strong references name.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "dictionary_data.hpp"

namespace mxf_regxml::detail {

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
  std::size_t hash() const { return hash_halves(high, low); }
};

struct InstanceIndex {
  std::vector<InstanceEntry> by_instance;  // one per UID (the first set holding it), see find()
  // by_instance indexed by an open-addressed table of positions in it (-1 for none), or, when a
  // header's UIDs crowd the table (a crafted one), sorted instead: a lookup never walks far.
  // Every UID in the table lies within kMaxProbes slots of its home slot, so a lookup that has
  // walked that far without finding it knows it is not there.
  std::vector<std::int32_t> instance_slots;
  static constexpr std::size_t kMaxProbes = 64;
  bool instances_sorted = false;

  // The set whose InstanceUID is `uid` (16 bytes), or kNone.
  std::int32_t find(const std::uint8_t* uid) const {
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
  void build();

  // Empties the index, keeping its buffers for the next header unless they grew past `keep` bytes.
  void clear(std::size_t keep);
};

}  // namespace mxf_regxml::detail
