/*
 * Turns the XML texts of three registers into one in-memory MetadataDictionary. Each import walks
 * the leaf entries, copies what it needs into a vector and maps the entry's key to its position
 * there through a KeyIndex, which answers lookups only once sealed. Elements look up their types
 * by key, so the type index has to be sealed before elements are imported. One parser and one
 * Interner serve all three imports, and each register is imported before the next is parsed. The
 * tag texts come last, when the vectors have their final size.
 */
#include "mxf_regxml/dictionary.hpp"

#include <pugixml.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <string>
#include <vector>

#include "dictionary_data.hpp"
#include "register_parser.hpp"

namespace mxf_regxml {

namespace {

using detail::DictionaryData;
using detail::ElementDef;
using detail::GroupDef;
using detail::kNone;
using detail::TypeDef;
using detail::TypeKind;

// The Entries element of a register, parsed by `parser`.
Result<pugi::xml_node> entries_of(RegisterParser& parser, std::string_view text, const char* name,
                                  const char* root_name) {
  // A parse failure is passed on as it stands; the test is on the Result, not on the node in it.
  auto root = detail::RegisterParserAccess::root(parser, text, name, root_name);
  if (!root) return root;
  const pugi::xml_node entries = root->child("Entries");
  if (!entries) return fail(std::string(name) + " register has no Entries");
  return entries;
}

// A missing child reads as empty text. The view points into the parsed document, so whatever
// outlives the parse has to be copied.
std::string_view text_of(const pugi::xml_node& entry, const char* child) { return entry.child(child).child_value(); }

std::optional<Key16> ul_of(const pugi::xml_node& entry, const char* child) { return parse_urn(text_of(entry, child)); }

// Numbers namespaces in the order they are first met. The registers name a few dozen, and entries
// come in runs of one namespace: the last one met is tried first, then the short list.
class Interner {
 public:
  // Holds a reference to the dictionary's own list: the numbers handed out are positions in that
  // list, so names are only ever appended.
  explicit Interner(std::vector<std::string>& names) : names_(names) {}
  std::int32_t operator()(std::string_view ns) {
    if (ns.empty()) return kNone;
    if (last_ != kNone && names_[static_cast<std::size_t>(last_)] == ns) return last_;
    const auto it = std::find(names_.begin(), names_.end(), ns);
    // Taken before the append, which may invalidate the iterator. With two names held and a third
    // one new, the distance to the end is 2, the position the append then fills.
    last_ = static_cast<std::int32_t>(it - names_.begin());
    if (it == names_.end()) names_.emplace_back(ns);
    return last_;
  }

 private:
  std::vector<std::string>& names_;
  std::int32_t last_ = kNone;
};

// Accepts the text only if all of it is one number that fits Int. Empty text, blanks, a "0x"
// prefix or trailing characters give nullopt, as does "1ffff" read in base 16 into 16 bits.
template <class Int>
std::optional<Int> parse_int(std::string_view text, int base = 10) {
  Int v{};
  const auto* end = text.data() + text.size();
  const auto r = std::from_chars(text.data(), end, v, base);
  if (r.ec != std::errc() || r.ptr != end) return std::nullopt;
  return v;
}

// Bytes 2, 3, 6 and 7 are not looked at, so labels that differ only in their version byte (7)
// count as the same type.
bool same_type_ul(const Key16& a, std::array<std::uint8_t, 8> tail) {
  // Types register labels are 060e2b34.0104010x.<tail>; compare the tail only.
  return a[0] == 0x06 && a[1] == 0x0e && a[4] == 0x01 && a[5] == 0x04 &&
         std::equal(tail.begin(), tail.end(), a.begin() + 8);
}

// The label tests come before the kind text because they are the more specific: an entry filed as
// "Record" whose label ends in 03 01 01 00 and four zeros becomes Rational, not Record. `size`
// matters only for the floating-point types.
TypeKind kind_from_text(std::string_view kind, const Key16& ul, std::uint32_t size) {
  if (same_type_ul(ul, {0x01, 0x03, 0x01, 0x00, 0, 0, 0, 0})) return TypeKind::Auid;
  if (same_type_ul(ul, {0x01, 0x03, 0x02, 0x00, 0, 0, 0, 0})) return TypeKind::Umid;
  if (same_type_ul(ul, {0x01, 0x03, 0x03, 0x00, 0, 0, 0, 0})) return TypeKind::Uuid;
  if (same_type_ul(ul, {0x03, 0x01, 0x01, 0x00, 0, 0, 0, 0})) return TypeKind::Rational;
  if (same_type_ul(ul, {0x03, 0x01, 0x07, 0x00, 0, 0, 0, 0})) return TypeKind::TimeStamp;
  if (same_type_ul(ul, {0x01, 0x04, 0x01, 0x00, 0, 0, 0, 0})) return TypeKind::Boolean;
  if (kind == "Integer") {
    // The floating-point types are filed as integers; only 4-byte IEEE floats are decoded.
    if (ul[8] == 0x01 && ul[9] == 0x02) return size == 4 ? TypeKind::Float : TypeKind::Opaque;
    return TypeKind::Integer;
  }
  if (kind == "Character") return TypeKind::Character;
  if (kind == "String") return TypeKind::String;
  if (kind == "Rename") return TypeKind::Rename;
  if (kind == "Enumeration") return TypeKind::Enumeration;
  if (kind == "Record") return TypeKind::Record;
  if (kind == "FixedArray") return TypeKind::FixedArray;
  if (kind == "VariableArray" || kind == "Set") return TypeKind::VariableArray;
  if (kind == "StrongReference") return TypeKind::StrongReference;
  if (kind == "WeakReference") return TypeKind::WeakReference;
  return TypeKind::Opaque;
}

// Calls f(entry, ul) for every leaf entry that has a label: the nodes only group the register.
template <class F>
void for_each_leaf(const pugi::xml_node& entries, F&& f) {
  for (const pugi::xml_node entry : entries.children("Entry")) {
    if (text_of(entry, "Kind") != "LEAF") continue;
    // A leaf whose UL does not parse is skipped without an error, so positions in the vectors
    // count the kept entries, not those of the register.
    if (const auto ul = ul_of(entry, "UL")) f(entry, *ul);
  }
}

// Works in two passes, since a type may name a base or member type that stands further down in the
// register: the first stores and indexes all types, the second turns keys into positions.
void import_types(DictionaryData& d, const pugi::xml_node& entries, Interner& intern) {
  for_each_leaf(entries, [&](const pugi::xml_node& entry, const Key16& ul) {
    TypeDef t;
    t.symbol = text_of(entry, "Symbol");
    t.ns = intern(text_of(entry, "NamespaceName"));
    // A missing or unreadable size becomes 0, which the Character case below replaces by a width.
    t.size = parse_int<std::uint32_t>(text_of(entry, "TypeSize")).value_or(0);
    t.is_signed = text_of(entry, "TypeQualifiers").find("isSigned") != std::string_view::npos;
    t.kind = kind_from_text(text_of(entry, "TypeKind"), ul, t.size);
    if (t.kind == TypeKind::Character && t.size == 0) {
      // Character (UTF-16) is the two-byte one; Char and UTF8Character are single bytes.
      t.size = same_type_ul(ul, {0x01, 0x10, 0x01, 0x00, 0, 0, 0, 0}) ? 2 : 1;
    }
    if (const auto base = ul_of(entry, "BaseType")) {
      // The flag tells a type without a base from one whose base is not found; `base` is kNone in
      // both cases.
      t.base_key = *base;
      t.has_base = true;
    }
    if (const pugi::xml_node facets = entry.child("Facets")) {
      for (const pugi::xml_node facet : facets.children("Facet")) {
        if (t.kind == TypeKind::Record) {
          TypeDef::Member m;
          m.symbol = text_of(facet, "Symbol");
          // The member is added even when its Type does not parse, so members keep the order and
          // number of the facets.
          if (const auto mt = ul_of(facet, "Type")) m.type_key = *mt;
          t.members.push_back(std::move(m));
        } else if (t.kind == TypeKind::Enumeration) {
          // Facets whose Value is not a plain decimal integer, such as a URN, leave no name
          // behind.
          if (const auto v = parse_int<std::int64_t>(text_of(facet, "Value"))) {
            t.names.emplace_back(*v, std::string(text_of(facet, "Symbol")));
          }
        }
      }
    }
    // Has to run before the push_back, while the size still equals the position this type will
    // get. If two entries share a match key, both are stored but the index leads to the first.
    d.type_index.emplace(detail::element_match_key(ul), static_cast<std::int32_t>(d.types.size()));
    d.types.push_back(std::move(t));
  });
  // Until this call find() returns -1 for every key, so resolving any earlier would leave all
  // types without base and member types.
  d.type_index.seal();
  auto resolve = [&d](const Key16& key) { return d.type_index.find(detail::element_match_key(key)); };
  for (TypeDef& t : d.types) {
    // References name a group, not a type; the converter does not need the group.
    if (t.has_base && t.kind != TypeKind::StrongReference && t.kind != TypeKind::WeakReference) {
      // A base that is not in the register leaves kNone here; it does not fail the import.
      t.base = resolve(t.base_key);
    }
    for (auto& m : t.members) m.type = resolve(m.type_key);
  }
}

void import_elements(DictionaryData& d, const pugi::xml_node& entries, Interner& intern) {
  for_each_leaf(entries, [&](const pugi::xml_node& entry, const Key16& ul) {
    ElementDef e;
    e.symbol = text_of(entry, "Symbol");
    e.ns = intern(text_of(entry, "NamespaceName"));
    if (const auto type = ul_of(entry, "Type")) {
      // The match key clears the version byte, so a reference with 02 there finds a type
      // registered with 01. An unknown type gives kNone, the same as an element without a Type.
      e.type = d.type_index.find(detail::element_match_key(*type));
    }
    d.element_index.emplace(detail::element_match_key(ul), static_cast<std::int32_t>(d.elements.size()));
    d.elements.push_back(std::move(e));
  });
  d.element_index.seal();
}

void import_groups(DictionaryData& d, const pugi::xml_node& entries, Interner& intern) {
  for_each_leaf(entries, [&](const pugi::xml_node& entry, const Key16& ul) {
    GroupDef g;
    g.symbol = text_of(entry, "Symbol");
    g.ns = intern(text_of(entry, "NamespaceName"));
    if (const auto parent = ul_of(entry, "Parent")) {
      g.parent_key = *parent;
      g.has_parent = true;
    }
    if (const pugi::xml_node contents = entry.child("Contents")) {
      for (const pugi::xml_node record : contents.children("Record")) {
        const auto item = ul_of(record, "UL");
        // Local tags are written in hexadecimal without a prefix: "3c0a" gives 15370.
        const auto tag = parse_int<std::uint16_t>(text_of(record, "LocalTag"), 16);
        // A record needs both a label and a tag; one without a readable tag is left out of the
        // static list.
        if (item && tag) g.local_tags.emplace_back(*tag, *item);
      }
    }
    d.group_index.emplace(detail::group_match_key(ul), static_cast<std::int32_t>(d.groups.size()));
    d.groups.push_back(std::move(g));
  });
  d.group_index.seal();
  // Parents are looked up only after sealing, because a group may stand before its parent in the
  // register. An unknown parent stays kNone.
  for (GroupDef& g : d.groups) {
    if (g.has_parent) g.parent = d.group_index.find(detail::group_match_key(g.parent_key));
  }
}

}  // namespace

MetadataDictionary::MetadataDictionary(std::unique_ptr<detail::DictionaryData> data) : data_(std::move(data)) {}
// Moving hands over the pointer and leaves the DictionaryData where it is, so the tags' views into
// its tag_text stay valid. The moved-from dictionary holds no data, and its accessors must not be
// called.
MetadataDictionary::MetadataDictionary(MetadataDictionary&&) noexcept = default;
MetadataDictionary& MetadataDictionary::operator=(MetadataDictionary&&) noexcept = default;
// The special members are defaulted here, where DictionaryData is a complete type, as the
// unique_ptr needs to delete it.
MetadataDictionary::~MetadataDictionary() = default;

// The counts are of stored entries, so entries that share a match key are each counted.
std::size_t MetadataDictionary::element_count() const { return data_->elements.size(); }
std::size_t MetadataDictionary::group_count() const { return data_->groups.size(); }
std::size_t MetadataDictionary::type_count() const { return data_->types.size(); }

// Bytes 5 and 7 of the key are ignored in the match. The view points into the dictionary and lasts
// no longer than its data; an unknown key gives an empty view.
std::string_view MetadataDictionary::group_symbol(std::span<const std::uint8_t, 16> key) const {
  Key16 k;
  std::copy(key.begin(), key.end(), k.begin());
  const std::int32_t i = data_->group_index.find(detail::group_match_key(k));
  return i == kNone ? std::string_view{} : data_->groups[static_cast<std::size_t>(i)].symbol;
}

// Unlike for groups, only byte 7 is ignored here: byte 5 has to match the register's.
std::string_view MetadataDictionary::element_symbol(std::span<const std::uint8_t, 16> key) const {
  Key16 k;
  std::copy(key.begin(), key.end(), k.begin());
  const std::int32_t i = data_->element_index.find(detail::element_match_key(k));
  return i == kNone ? std::string_view{} : data_->elements[static_cast<std::size_t>(i)].symbol;
}

// The parser can be local because the dictionary keeps its own copies of all texts. The catch here
// also covers building the parser, which happens outside the other overload's try.
Result<MetadataDictionary> import_registers(std::span<const std::string_view> texts) {
  try {
    RegisterParser parser;
    return import_registers(texts, parser);
  } catch (const std::bad_alloc&) {
    return fail("out of memory while importing the registers");
  }
}

Result<MetadataDictionary> import_registers(std::span<const std::string_view> texts, RegisterParser& parser) {
  // Checked first, since the texts are told apart by position alone and indexed without further
  // tests: 0 Elements, 1 Groups, 2 Types.
  if (texts.size() != 3) {
    return fail("expected the Elements, Groups and Types registers (3 texts), got " + std::to_string(texts.size()));
  }
  try {
    // Sized by the longest of the three texts, as the same parser takes them one after another.
    detail::RegisterParserAccess::reserve(parser, std::max({texts[0].size(), texts[1].size(), texts[2].size()}));
    auto data = std::make_unique<DictionaryData>();
    // Types first: elements name their types, and the namespaces are numbered in this order.
    Interner intern(data->namespaces);
    auto types = entries_of(parser, texts[2], "Types", "TypesRegister");
    if (!types) return fail(types.error());
    import_types(*data, *types, intern);
    auto elements = entries_of(parser, texts[0], "Elements", "ElementsRegister");
    if (!elements) return fail(elements.error());
    import_elements(*data, *elements, intern);
    auto groups = entries_of(parser, texts[1], "Groups", "GroupsRegister");
    if (!groups) return fail(groups.error());
    import_groups(*data, *groups, intern);
    // The tags are written into one text first and pointed to once it no longer grows.
    std::vector<std::pair<detail::TagNames*, detail::TagNames::Offsets>> pending;
    std::string& text = data->tag_text;
    // Keeps the address of each TagNames, so from here until the last point_into the types, their
    // members, the elements and the groups must not be added to or moved. Namespace 3 and symbol
    // "Title" give the name "r3:Title"; written first, its start tag stands at 32 with 10 bytes
    // and its end tag at 74 with 12.
    auto tags = [&](detail::TagNames& tag, std::int32_t ns, const std::string& symbol) {
      std::string name;
      if (ns != kNone) {
        name += 'r';
        name += std::to_string(ns);
        name += ':';
      }
      name += symbol;
      pending.emplace_back(&tag, detail::TagNames::write(text, name));
    };
    for (TypeDef& t : data->types) {
      tags(t.tag, t.ns, t.symbol);
      for (auto& m : t.members) tags(m.tag, t.ns, m.symbol);
    }
    for (ElementDef& e : data->elements) tags(e.tag, e.ns, e.symbol);
    for (GroupDef& g : data->groups) tags(g.tag, g.ns, g.symbol);
    // May move the text to a smaller block, so it has to come before the views are set; after that
    // the text must not change.
    text.shrink_to_fit();
    for (const auto& [tag, offsets] : pending) tag->point_into(text, offsets);
    // Catches registers that parse but have no usable leaf entry. Testing after all three imports
    // lets the message give all the counts.
    if (data->elements.empty() || data->groups.empty() || data->types.empty()) {
      return fail("a register holds no entries (elements " + std::to_string(data->elements.size()) + ", groups " +
                  std::to_string(data->groups.size()) + ", types " + std::to_string(data->types.size()) + ")");
    }
    return MetadataDictionary(std::move(data));
  } catch (const std::bad_alloc&) {
    return fail("out of memory while importing the registers");
  }
}

}  // namespace mxf_regxml
