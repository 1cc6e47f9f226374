#pragma once
// The SMPTE Labels register as a table from label to register symbol.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mxf_regxml/key.hpp"
#include "mxf_regxml/register_parser.hpp"
#include "mxf_regxml/result.hpp"

namespace mxf_regxml {

class LabelsTable {
 public:
  // The register symbol of a label in URN form; nothing when the text does not parse or the
  // label is not registered. An exact match wins; otherwise the version byte (byte 8) is
  // ignored, because files carry labels at other register versions than the one listed.
  std::optional<std::string> lookup(std::string_view urn) const;

  std::size_t size() const { return exact_.size(); }

 private:
  friend Result<LabelsTable> read_labels(std::string_view labels_text, RegisterParser& parser);
  // A label and where its symbol stands in symbols_. Lookups are rare (only labels whose codec or
  // pattern their digits do not tell), so the tables are sorted arrays rather than hash maps:
  // thousands fewer allocations when the dictionary is built.
  struct Entry {
    Key16 key;
    std::uint32_t at = 0;
    std::uint32_t length = 0;
  };
  static const Entry* find(const std::vector<Entry>& table, const Key16& key);
  std::string symbols_;
  std::vector<Entry> exact_;        // by key, one entry per key (the first one listed)
  std::vector<Entry> versionless_;  // the same with byte 8 zeroed
};

// Builds the labels table from the text of the Labels register.
Result<LabelsTable> read_labels(std::string_view labels_text);
// The same, parsing in the memory of `parser` (see register_parser.hpp).
Result<LabelsTable> read_labels(std::string_view labels_text, RegisterParser& parser);

}  // namespace mxf_regxml
