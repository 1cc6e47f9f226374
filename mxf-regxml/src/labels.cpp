#include "mxf_regxml/labels.hpp"

#include <pugixml.hpp>

#include <cstring>

#include "dictionary_data.hpp"
#include "register_parser.hpp"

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
    RegisterParser parser;
    return read_labels(labels_text, parser);
  } catch (const std::bad_alloc&) {
    return fail("out of memory while reading the Labels register");
  }
}

Result<LabelsTable> read_labels(std::string_view labels_text, RegisterParser& parser) {
  try {
    auto root = detail::RegisterParserAccess::root(parser, labels_text, "Labels", "LabelsRegister");
    if (!root) return fail(root.error());
    LabelsTable table;
    for (const pugi::xml_node entry : root->child("Entries").children("Entry")) {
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
