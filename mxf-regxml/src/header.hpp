#pragma once
// The header partition of an MXF file as local sets: partition pack, primer pack and the sets of
// the header metadata, with every offset checked against the header byte count. Only the sets the
// dictionary names are kept; fill, dark sets and the rest of the header are skipped unread.

#include <cstdint>
#include <span>
#include <vector>

#include "dictionary_data.hpp"
#include "instance_index.hpp"
#include "local_set.hpp"
#include "mxf_regxml/byte_source.hpp"
#include "mxf_regxml/result.hpp"
#include "primer.hpp"

namespace mxf_regxml::detail {

// Sets kept from one header, at most: far beyond any real header (Avid cards hold about 100 KiB),
// and what keeps a header that claims gigabytes from being held in memory. Each set counts with
// what keeping it costs beside its value (kSetBookkeeping), so that a header of millions of empty
// sets is held to the same bound.
constexpr std::uint64_t kMaxSetBytes = std::uint64_t{16} << 20;

// Beside its value, a kept set costs its LocalSet, its UID's InstanceEntry with up to four slots of
// the UID table, and the converter's one-byte mark of it.
constexpr std::uint64_t kSetBookkeeping = sizeof(LocalSet) + sizeof(InstanceEntry) + 4 * sizeof(std::int32_t) + 1;

struct HeaderMetadata {
  std::uint64_t claimed_bytes = 0;        // the header byte count of the partition pack
  std::vector<std::uint8_t> first_piece;  // the header's first piece as read: its sets are used in place
  std::vector<std::uint8_t> bytes;        // the values of the kept sets read later, back to back
  Primer primer;
  std::vector<LocalSet> sets;        // the sets the Groups register names, in stored order
  InstanceIndex instances;           // of `sets`
  std::vector<std::uint8_t> window;  // the later piece of the file last read

  std::span<const std::uint8_t> value(const LocalSet& set) const {
    return std::span(set.in_first_piece ? first_piece : bytes).subspan(set.offset, set.length);
  }

  static constexpr std::int32_t kNotInPrimer = Primer::kNotInPrimer;

  // The element the primer maps a tag to (kNone when the element is unregistered), or
  // kNotInPrimer.
  std::int32_t primer_element(std::uint16_t tag) const { return primer.element(tag); }

  // The set whose InstanceUID is `uid` (16 bytes), or kNone.
  std::int32_t instance(const std::uint8_t* uid) const { return instances.find(uid); }

  // Empties the record, keeping its buffers for the next header unless they grew large.
  void clear();
};

// Reads the header partition's header metadata into `h` and splits it into local sets, keeping
// those whose key the dictionary names. Fails on anything that is not a readable MXF header
// partition, or on a header that holds more than kMaxSetBytes of such sets.
Result<void> read_header_metadata(ByteSource& source, const DictionaryData& dict, HeaderMetadata& h);

}  // namespace mxf_regxml::detail
