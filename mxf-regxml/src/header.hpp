#pragma once
// The header partition of an MXF file as bytes and local sets: partition pack, primer pack and the
// sets of the header metadata, with every offset checked against the header byte count.

#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "dictionary_data.hpp"
#include "mxf_regxml/byte_source.hpp"
#include "mxf_regxml/result.hpp"

namespace mxf_regxml::detail {

struct SetItem {
  std::uint16_t tag = 0;
  std::uint16_t length = 0;
  std::uint32_t offset = 0;  // of the value, in HeaderMetadata::bytes
};

struct LocalSet {
  Key16 key{};
  std::uint32_t offset = 0;  // of the set's key, in HeaderMetadata::bytes
  std::int32_t group = kNone;
  std::vector<SetItem> items;
};

struct HeaderMetadata {
  std::uint64_t file_offset = 0;                    // where the header metadata (the primer pack) starts
  std::vector<std::uint8_t> bytes;                  // the header metadata, header byte count long
  std::unordered_map<std::uint16_t, Key16> primer;  // local tag -> element UL
  std::vector<LocalSet> sets;                       // the sets the Groups register names, in stored order
  KeyMap<std::int32_t> by_instance;                 // InstanceUID -> index in sets (first one wins)

  std::span<const std::uint8_t> value(const SetItem& item) const {
    return std::span(bytes).subspan(item.offset, item.length);
  }
};

// Reads the header partition's header metadata and splits it into local sets, keeping those whose
// key the dictionary names. Fails on anything that is not a readable MXF header partition.
Result<HeaderMetadata> read_header_metadata(ByteSource& source, const DictionaryData& dict);

}  // namespace mxf_regxml::detail
