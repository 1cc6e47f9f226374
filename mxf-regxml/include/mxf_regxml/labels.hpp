#pragma once
// The SMPTE Labels register as a table from label to register symbol.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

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
  struct KeyHash {
    std::size_t operator()(const Key16& k) const noexcept;
  };
  std::unordered_map<Key16, std::string, KeyHash> exact_;
  std::unordered_map<Key16, std::string, KeyHash> versionless_;  // byte 8 zeroed
};

// Builds the labels table from the text of the Labels register.
Result<LabelsTable> read_labels(std::string_view labels_text);
// The same, parsing in the memory of `parser` (see register_parser.hpp).
Result<LabelsTable> read_labels(std::string_view labels_text, RegisterParser& parser);

}  // namespace mxf_regxml
