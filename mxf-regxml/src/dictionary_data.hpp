#pragma once
// What the converter keeps from the Elements, Groups and Types registers.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "mxf_regxml/key.hpp"

namespace mxf_regxml::detail {

struct Key16Hash {
  std::size_t operator()(const Key16& k) const noexcept {
    // FNV-1a: keys share their first bytes, so every byte takes part.
    std::uint64_t h = 1469598103934665603ULL;
    for (const std::uint8_t b : k) h = (h ^ b) * 1099511628211ULL;
    return static_cast<std::size_t>(h);
  }
};

template <class V>
using KeyMap = std::unordered_map<Key16, V, Key16Hash>;

// Keys are matched with the version byte (byte 8) cleared; group keys with byte 6 cleared too,
// because files carry the set's coding (0x53) where the register has the wildcard 0x7f.
inline Key16 element_match_key(Key16 k) {
  k[7] = 0;
  return k;
}
inline Key16 group_match_key(Key16 k) {
  k[5] = 0;
  k[7] = 0;
  return k;
}

constexpr std::int32_t kNone = -1;

enum class TypeKind : std::uint8_t {
  Unknown,
  Integer,
  Float,
  Boolean,
  Character,
  String,
  Rename,
  Enumeration,
  Record,
  FixedArray,
  VariableArray,  // also Set: both are stored as a counted batch or array
  StrongReference,
  WeakReference,
  Opaque,  // Indirect, Opaque, Stream and anything else written as hex
  // Records with a fixed text form.
  Auid,
  Uuid,
  Umid,
  Rational,
  TimeStamp,
};

struct TypeDef {
  std::string symbol;
  std::int32_t ns = kNone;
  TypeKind kind = TypeKind::Unknown;
  std::uint32_t size = 0;  // Integer and Character bytes, FixedArray element count
  bool is_signed = false;
  std::int32_t base = kNone;  // Rename, Enumeration, String, arrays, references: the type below
  Key16 base_key{};
  bool has_base = false;
  struct Member {
    std::string symbol;
    std::int32_t type = kNone;
    Key16 type_key{};
  };
  std::vector<Member> members;                              // Record facets
  std::vector<std::pair<std::int64_t, std::string>> names;  // integer Enumeration values
};

struct ElementDef {
  std::string symbol;
  std::int32_t ns = kNone;
  std::int32_t type = kNone;
};

struct GroupDef {
  std::string symbol;
  std::int32_t ns = kNone;
  std::int32_t parent = kNone;
  Key16 parent_key{};
  bool has_parent = false;
  std::vector<std::pair<std::uint16_t, Key16>> local_tags;  // static tag -> element UL
};

struct DictionaryData {
  std::vector<std::string> namespaces;
  std::vector<TypeDef> types;
  std::vector<ElementDef> elements;
  std::vector<GroupDef> groups;
  KeyMap<std::int32_t> type_index;     // element_match_key
  KeyMap<std::int32_t> element_index;  // element_match_key
  KeyMap<std::int32_t> group_index;    // group_match_key
};

}  // namespace mxf_regxml::detail
