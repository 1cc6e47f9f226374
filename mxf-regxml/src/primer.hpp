#pragma once
// The primer pack: what each local tag of the header's sets stands for.

#include <cstdint>
#include <span>
#include <vector>

#include "dictionary_data.hpp"
#include "mxf_regxml/result.hpp"

namespace mxf_regxml::detail {

// Primer entry: local tag, and what the tag's element UL names in the dictionary.
struct PrimerEntry {
  std::uint16_t tag = 0;
  std::int32_t element = kNone;  // index in DictionaryData::elements, kNone when unregistered
};

struct Primer {
  static constexpr std::int32_t kNotInPrimer = -2;

  std::vector<PrimerEntry> entries;       // in stored order, one entry per tag (the first one stored)
  std::vector<std::int32_t> tag_element;  // by local tag: the entry's element, or kNotInPrimer

  // The element the primer maps a tag to (kNone when the element is unregistered), or
  // kNotInPrimer.
  std::int32_t element(std::uint16_t tag) const { return tag_element[tag]; }

  // Reads the primer pack's value `v` into the empty primer and returns the local tag of
  // InstanceUID.
  Result<std::uint16_t> read(std::span<const std::uint8_t> v, const DictionaryData& dict);

  // Empties the primer, keeping its buffers for the next header unless they grew past `keep` bytes.
  void clear(std::size_t keep);
};

}  // namespace mxf_regxml::detail
