#pragma once
// The metadata dictionary built from the SMPTE Elements, Groups and Types registers: what the
// converter needs to name sets and properties and to decode property values.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "mxf_regxml/register_parser.hpp"
#include "mxf_regxml/result.hpp"

namespace mxf_regxml {

namespace detail {
struct DictionaryData;
}

class MetadataDictionary {
 public:
  MetadataDictionary(MetadataDictionary&&) noexcept;
  MetadataDictionary& operator=(MetadataDictionary&&) noexcept;
  ~MetadataDictionary();

  // Counts of what was imported, for tests and diagnostics.
  std::size_t element_count() const;
  std::size_t group_count() const;
  std::size_t type_count() const;

  // Register symbol of a group (set) key or an element key given as 16 bytes, matched as in
  // files: the version byte (byte 8) ignored, and for groups byte 6 as well.
  std::string_view group_symbol(std::span<const std::uint8_t, 16> key) const;
  std::string_view element_symbol(std::span<const std::uint8_t, 16> key) const;

  const detail::DictionaryData& data() const { return *data_; }

 private:
  friend Result<MetadataDictionary> import_registers(std::span<const std::string_view> texts, RegisterParser& parser);
  explicit MetadataDictionary(std::unique_ptr<detail::DictionaryData> data);
  std::unique_ptr<detail::DictionaryData> data_;
};

// Builds the dictionary from the texts of the Elements, Groups and Types registers, given in
// that order. Fails with a readable reason when a text is missing, is not XML, or is not the
// register expected at its place.
Result<MetadataDictionary> import_registers(std::span<const std::string_view> texts);
// The same, parsing in the memory of `parser` (see register_parser.hpp).
Result<MetadataDictionary> import_registers(std::span<const std::string_view> texts, RegisterParser& parser);

}  // namespace mxf_regxml
