/*
 * Turns the XML of a Labels register into a table that gives the symbol for a label's URN.
 * read_labels() fills two arrays of entries, one by full key and one by the key
 * element_match_key() makes, both pointing into one shared string of symbols. It then sorts both
 * by key_less(), the order the binary search in find() depends on.
 */
#include "mxf_regxml/labels.hpp"

#include <pugixml.hpp>

#include <algorithm>
#include <cstring>

#include "dictionary_data.hpp"
#include "register_parser.hpp"

namespace mxf_regxml {

namespace {

bool key_less(const Key16& a, const Key16& b) { return std::memcmp(a.data(), b.data(), a.size()) < 0; }

}  // namespace

// lower_bound gives the first entry not below `key`, which may be a larger key or the end, hence
// the equality test. The result points into `table`.
const LabelsTable::Entry* LabelsTable::find(const std::vector<Entry>& table, const Key16& key) {
  const auto it = std::lower_bound(table.begin(), table.end(), key,
                                   [](const Entry& e, const Key16& k) { return key_less(e.key, k); });
  return it != table.end() && it->key == key ? &*it : nullptr;
}

std::optional<std::string> LabelsTable::lookup(std::string_view urn) const {
  const auto key = parse_urn(urn);
  if (!key) return std::nullopt;
  const Entry* e = find(exact_, *key);
  // An exact match wins; only without one is the key reduced in the same way as the stored ones
  // and looked up again.
  if (e == nullptr) e = find(versionless_, detail::element_match_key(*key));
  if (e == nullptr) return std::nullopt;
  return symbols_.substr(e->at, e->length);
}

Result<LabelsTable> read_labels(std::string_view labels_text) {
  // The overload called here catches its own bad_alloc; this handler is for constructing the
  // parser.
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
      // An entry without a readable UL or without a symbol is passed over, not treated as a
      // failure.
      if (!key || symbol.empty()) continue;
      // The offset is taken before the symbol is appended. Symbols lie end to end without
      // separators: after a first one of 3 characters, a second of 4 gets at = 3, length = 4.
      const LabelsTable::Entry e{*key, static_cast<std::uint32_t>(table.symbols_.size()),
                                 static_cast<std::uint32_t>(symbol.size())};
      table.symbols_ += symbol;
      table.exact_.push_back(e);
      table.versionless_.push_back({detail::element_match_key(*key), e.at, e.length});
    }
    if (table.exact_.empty()) return fail("Labels register holds no labels");
    // Sorted stably, so that of a label listed twice (or, without its version byte, of two labels
    // alike) the first one listed stays. The register lists its labels nearly in order, and without
    // their version bytes in order: checking costs one comparison a label, sorting a dozen.
    using Entry = LabelsTable::Entry;
    const auto less = [](const Entry& a, const Entry& b) { return key_less(a.key, b.key); };
    for (std::vector<Entry>* t : {&table.exact_, &table.versionless_}) {
      if (!std::is_sorted(t->begin(), t->end(), less)) std::stable_sort(t->begin(), t->end(), less);
      // unique drops only neighbours with equal keys, so it must follow the sort.
      t->erase(std::unique(t->begin(), t->end(), [](const Entry& a, const Entry& b) { return a.key == b.key; }),
               t->end());
      t->shrink_to_fit();
    }
    table.symbols_.shrink_to_fit();
    return table;
  } catch (const std::bad_alloc&) {
    return fail("out of memory while reading the Labels register");
  }
}

}  // namespace mxf_regxml
