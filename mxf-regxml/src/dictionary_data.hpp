#pragma once
// What the converter keeps from the Elements, Groups and Types registers.

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "mxf_regxml/key.hpp"

namespace mxf_regxml::detail {

// The two 8-byte halves of a 16-byte key or UID mixed into one hash.
inline std::size_t hash_halves(std::uint64_t a, std::uint64_t b) {
  std::uint64_t h = a ^ (b * 0x9e3779b97f4a7c15ULL);
  h ^= h >> 31;
  h *= 0xbf58476d1ce4e5b9ULL;
  h ^= h >> 29;
  return static_cast<std::size_t>(h);
}

struct Key16Hash {
  std::size_t operator()(const Key16& k) const noexcept {
    // Keys share their first bytes (060e2b34...), so both halves are mixed in.
    std::uint64_t a = 0, b = 0;
    std::memcpy(&a, k.data(), 8);
    std::memcpy(&b, k.data() + 8, 8);
    return hash_halves(a, b);
  }
};

// A table from key to index, filled while a register is imported and then sized once: open
// addressing over a power-of-two array at most half full, so a lookup is a hash and a probe or two.
// Its content is the registers', never a file's, so no input can lengthen its probe chains.
class KeyIndex {
 public:
  // Adds a key unless it is already there (the first one stays). Call seal() before looking up.
  void emplace(const Key16& key, std::int32_t value) { pending_.push_back({key, value}); }

  void seal() {
    std::size_t capacity = 16;
    while (capacity < pending_.size() * 2) capacity *= 2;
    slots_.assign(capacity, Slot{});
    mask_ = capacity - 1;
    for (const Slot& e : pending_) {
      std::size_t i = Key16Hash{}(e.key) & mask_;
      while (slots_[i].value != kEmpty && !same(slots_[i].key, e.key)) i = (i + 1) & mask_;
      if (slots_[i].value == kEmpty) slots_[i] = e;
    }
    pending_.clear();
    pending_.shrink_to_fit();
  }

  // The value of `key`, or -1 when it is not in the table.
  std::int32_t find(const Key16& key) const {
    if (slots_.empty()) return kEmpty;
    for (std::size_t i = Key16Hash{}(key)&mask_;; i = (i + 1) & mask_) {
      const Slot& s = slots_[i];
      if (s.value == kEmpty || same(s.key, key)) return s.value;
    }
  }

 private:
  static constexpr std::int32_t kEmpty = -1;
  static bool same(const Key16& a, const Key16& b) {
    std::uint64_t a0, a1, b0, b1;
    std::memcpy(&a0, a.data(), 8);
    std::memcpy(&a1, a.data() + 8, 8);
    std::memcpy(&b0, b.data(), 8);
    std::memcpy(&b1, b.data() + 8, 8);
    return ((a0 ^ b0) | (a1 ^ b1)) == 0;
  }
  struct Slot {
    Key16 key{};
    std::int32_t value = kEmpty;
  };
  std::vector<Slot> pending_;
  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
};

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

// An element's start and end tags as the converter writes them: "<r3:Symbol>" and
// "</r3:Symbol>\n" (the prefix names the symbol's namespace; none when it has no namespace).
struct TagNames {
  std::string_view open;  // both point into DictionaryData::tag_text
  std::string_view close;

  // Each tag is preceded in its text by this many spaces, so that a tag indented that far or
  // less is written in one piece: see indented().
  static constexpr std::size_t kIndentRoom = 32;

  // Appends the tag text (`open` or `close` of some TagNames) to `out` after `spaces` spaces.
  static void indented(std::string& out, std::string_view tag, std::size_t spaces) {
    if (spaces <= kIndentRoom) {
      out.append(tag.data() - spaces, spaces + tag.size());
    } else {
      out.append(spaces, ' ');
      out += tag;
    }
  }

  // Writes the tags of `name` ("r3:Symbol") to `text`, each after its room of spaces, and returns
  // where they stand in it, for pointing to once `text` no longer grows.
  struct Offsets {
    std::size_t open_at, open_size, close_at, close_size;
  };
  static Offsets write(std::string& text, std::string_view name) {
    // One tag: its room of spaces, then `first`, the name and `last`.
    auto tag = [&](std::string_view first, std::string_view last, std::size_t& at, std::size_t& size) {
      text.append(kIndentRoom, ' ');
      at = text.size();
      text += first;
      text += name;
      text += last;
      size = text.size() - at;
    };
    Offsets o{};
    tag("<", ">", o.open_at, o.open_size);
    tag("</", ">\n", o.close_at, o.close_size);
    return o;
  }
  void point_into(std::string_view text, const Offsets& o) {
    open = text.substr(o.open_at, o.open_size);
    close = text.substr(o.close_at, o.close_size);
  }
};

struct TypeDef {
  std::string symbol;
  TagNames tag;
  std::int32_t ns = kNone;
  TypeKind kind = TypeKind::Unknown;
  std::uint32_t size = 0;  // Integer and Character bytes, FixedArray element count
  bool is_signed = false;
  std::int32_t base = kNone;  // Rename, Enumeration, String, arrays, references: the type below
  Key16 base_key{};
  bool has_base = false;
  struct Member {
    std::string symbol;
    TagNames tag;  // in the record type's namespace
    std::int32_t type = kNone;
    Key16 type_key{};
  };
  std::vector<Member> members;                              // Record facets
  std::vector<std::pair<std::int64_t, std::string>> names;  // integer Enumeration values
};

// What the converter reads for every property comes first, in one cache line.
struct ElementDef {
  TagNames tag;
  std::int32_t ns = kNone;
  std::int32_t type = kNone;
  std::string symbol;
};

struct GroupDef {
  std::string symbol;
  TagNames tag;
  std::int32_t ns = kNone;
  std::int32_t parent = kNone;
  Key16 parent_key{};
  bool has_parent = false;
  std::vector<std::pair<std::uint16_t, Key16>> local_tags;  // static tag -> element UL
};

struct DictionaryData {
  DictionaryData() = default;
  DictionaryData(const DictionaryData&) = delete;  // the tags point into this one's tag_text
  DictionaryData& operator=(const DictionaryData&) = delete;

  std::vector<std::string> namespaces;
  // Every start and end tag, back to back: a property's two tags usually share a cache line.
  std::string tag_text;
  std::vector<TypeDef> types;
  std::vector<ElementDef> elements;
  std::vector<GroupDef> groups;
  KeyIndex type_index;     // element_match_key
  KeyIndex element_index;  // element_match_key
  KeyIndex group_index;    // group_match_key
};

}  // namespace mxf_regxml::detail
