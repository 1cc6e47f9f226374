#include "mxf_regxml/labels.hpp"

#include <pugixml.hpp>

#include <cstring>

#include "dictionary_data.hpp"

namespace mxf_regxml {

std::size_t LabelsTable::KeyHash::operator()(const Key16& k) const noexcept { return detail::Key16Hash{}(k); }

std::optional<std::string> LabelsTable::lookup(std::string_view urn) const {
  const auto key = parse_urn(urn);
  if (!key) return std::nullopt;
  if (const auto it = exact_.find(*key); it != exact_.end()) return it->second;
  if (const auto it = versionless_.find(detail::element_match_key(*key)); it != versionless_.end()) return it->second;
  return std::nullopt;
}

Result<LabelsTable> read_labels(std::string_view labels_text) {
  try {
    pugi::xml_document doc;
    // Element text is all we need, kept in the element itself rather than in a node of its own.
    constexpr unsigned kFlags = pugi::parse_minimal | pugi::parse_escapes | pugi::parse_embed_pcdata;
    const auto r = doc.load_buffer(labels_text.data(), labels_text.size(), kFlags, pugi::encoding_utf8);
    if (!r) {
      return fail(std::string("Labels register is not well-formed XML: ") + r.description() + " at offset " +
                  std::to_string(r.offset));
    }
    const pugi::xml_node root = doc.document_element();
    if (std::strcmp(root.name(), "LabelsRegister") != 0) {
      return fail(std::string("Labels register has the root element <") + root.name() + ">, expected <LabelsRegister>");
    }
    LabelsTable table;
    for (const pugi::xml_node entry : root.child("Entries").children("Entry")) {
      const auto key = parse_urn(entry.child("UL").child_value());
      const std::string_view symbol = entry.child("Symbol").child_value();
      if (!key || symbol.empty()) continue;
      table.exact_.emplace(*key, symbol);
      // The first label wins where two differ only in their version byte.
      table.versionless_.emplace(detail::element_match_key(*key), symbol);
    }
    if (table.exact_.empty()) return fail("Labels register holds no labels");
    return table;
  } catch (const std::bad_alloc&) {
    return fail("out of memory while reading the Labels register");
  }
}

}  // namespace mxf_regxml
