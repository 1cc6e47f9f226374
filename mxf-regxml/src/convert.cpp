#include "mxf_regxml/convert.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdio>
#include <string>

#include "dictionary_data.hpp"
#include "header.hpp"
#include "text.hpp"

namespace mxf_regxml {

namespace {

using detail::DictionaryData;
using detail::HeaderMetadata;
using detail::kNone;
using detail::LocalSet;
using detail::SetItem;
using detail::TypeDef;
using detail::TypeKind;
using Bytes = std::span<const std::uint8_t>;

// Strong references deeper than this are damage, not structure (real files nest about ten).
constexpr int kMaxSetDepth = 64;
// RegXML of real headers is two to four times their size; far more means a crafted blow-up.
constexpr std::size_t kMaxGrowth = 32;
// And never more than this, whatever the header claims: real documents stay below a megabyte, and
// the reader needs several times a document's size to read it.
constexpr std::size_t kMaxOutput = std::size_t{16} << 20;
// Nor more elements than this: reading a document back costs about a hundred bytes per element
// beside its text, so a header of many empty items would cost the reader far more than its bytes
// tell. Real headers write a few thousand.
constexpr std::size_t kMaxElements = 400'000;
// Types nest a few levels (record of arrays of records); the register cannot loop us further.
constexpr int kMaxTypeDepth = 16;

std::uint64_t be(Bytes b) {
  std::uint64_t v = 0;
  for (const std::uint8_t x : b) v = (v << 8) | x;
  return v;
}

std::int64_t be_signed(Bytes b) {
  const std::uint64_t v = be(b);
  const unsigned bits = static_cast<unsigned>(b.size() * 8);
  if (bits == 0 || bits >= 64) return static_cast<std::int64_t>(v);
  const std::uint64_t sign = std::uint64_t{1} << (bits - 1);
  return static_cast<std::int64_t>((v ^ sign) - sign);
}

// The tags of an array item whose type has no name, laid out as the dictionary lays out tags.
const detail::TagNames& item_tags() {
  static const detail::TagNames tags = [] {
    static std::string text;
    const auto offsets = detail::TagNames::write(text, "Item");
    detail::TagNames t;
    t.point_into(text, offsets);
    return t;
  }();
  return tags;
}

Key16 key_of(Bytes b) {
  Key16 k{};
  std::copy_n(b.begin(), 16, k.begin());
  return k;
}

class Writer {
 public:
  Writer(const DictionaryData& dict, const HeaderMetadata& header)
      : dict_(dict),
        header_(header),
        state_(header.sets.size(), State::Unwritten),
        ns_used_(dict.namespaces.size()),
        limit_(static_cast<std::size_t>(
            std::min<std::uint64_t>(header.claimed_bytes * kMaxGrowth + (1u << 20), kMaxOutput))) {}

  // Appends the document to `out`; on failure `out` may hold part of it.
  Result<void> write_document(std::int32_t root, std::string& out) {
    // Room for the document at once, as real headers write two to four times their sets' bytes: a
    // large one is then not copied as it grows, nor laid out afresh in memory at each doubling.
    std::uint64_t held = 0;
    for (const LocalSet& set : header_.sets) held += set.length;
    out.reserve(out.size() + static_cast<std::size_t>(std::min<std::uint64_t>(held * 4 + 4096, limit_)));
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    body_ = &out;
    body_start_ = out.size();
    if (auto r = write_set(root, 0); !r) return r;
    std::string decls;
    for (std::size_t i = 0; i < ns_used_.size(); ++i) {
      if (!ns_used_[i]) continue;
      decls += " xmlns:r" + std::to_string(i) + "=\"";
      std::string uri;
      detail::append_xml_escaped(uri, dict_.namespaces[i]);
      for (const char c : uri) {
        decls += c == '"' ? std::string_view("&quot;") : std::string_view(&c, 1);
      }
      decls += '"';
    }
    // The root's start tag is the first '>' of the body: symbols never contain one.
    out.insert(out.find('>', body_start_), decls);
    return {};
  }

 private:
  enum class State : std::uint8_t { Unwritten, Writing, Written };

  std::string& out() { return *body_; }

  // Checked after every property and array item, so that no set, however long, writes much past
  // the limit.
  bool past_limit() const { return body_->size() - body_start_ > limit_ || elements_ > kMaxElements; }
  [[gnu::cold]] Failure limit_failure() const {
    if (elements_ > kMaxElements) return fail("the RegXML grows past " + std::to_string(kMaxElements) + " elements");
    return fail("the RegXML grows past " + std::to_string(limit_) + " bytes");
  }

  // Where the output stands, so that an element that does not decode can be taken back whole.
  struct Mark {
    std::size_t bytes;
    std::size_t elements;
  };
  Mark mark() const { return {body_->size(), elements_}; }
  void take_back(Mark m) {
    body_->resize(m.bytes);
    elements_ = m.elements;
  }

  // `tag` names the element in namespace `ns` (kNone for none).
  void open(std::int32_t ns, const detail::TagNames& tag, int level) {
    if (ns != kNone) ns_used_[static_cast<std::size_t>(ns)] = 1;
    ++elements_;
    detail::TagNames::indented(out(), tag.open, static_cast<std::size_t>(level) * 2);
  }

  void close(const detail::TagNames& tag, int level, bool nested) {
    detail::TagNames::indented(out(), tag.close, nested ? static_cast<std::size_t>(level) * 2 : 0);
  }

  template <class Int>
  void number(Int v) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out().append(buf, r.ptr);
  }

  const TypeDef* type(std::int32_t t) const { return t == kNone ? nullptr : &dict_.types[static_cast<std::size_t>(t)]; }

  // Follows renames to the type that says how the bytes look.
  const TypeDef* resolved(std::int32_t t) const {
    const TypeDef* def = type(t);
    for (int hops = 0; def != nullptr && def->kind == TypeKind::Rename && hops < kMaxTypeDepth; ++hops) {
      def = type(def->base);
    }
    return def != nullptr && def->kind == TypeKind::Rename ? nullptr : def;
  }

  // Size in bytes of a value of the type, or 0 when it varies (or is unknown).
  std::uint64_t fixed_size(const TypeDef* t, int depth = 0) const {
    if (t == nullptr || depth > kMaxTypeDepth) return 0;
    switch (t->kind) {
      case TypeKind::Integer:
      case TypeKind::Float:
      case TypeKind::Character: return t->size;
      case TypeKind::Boolean: return 1;
      case TypeKind::Enumeration: return fixed_size(resolved(t->base), depth + 1);
      case TypeKind::Auid:
      case TypeKind::Uuid:
      case TypeKind::StrongReference:
      case TypeKind::WeakReference: return 16;
      case TypeKind::Umid: return 32;
      case TypeKind::Rational:
      case TypeKind::TimeStamp: return 8;
      case TypeKind::Record: {
        std::uint64_t sum = 0;
        for (const auto& m : t->members) {
          const std::uint64_t s = fixed_size(resolved(m.type), depth + 1);
          if (s == 0) return 0;
          sum += s;
        }
        return sum;
      }
      case TypeKind::FixedArray: return t->size * fixed_size(resolved(t->base), depth + 1);
      default: return 0;
    }
  }

  static bool is_byte(const TypeDef* t) { return t != nullptr && t->kind == TypeKind::Integer && t->size == 1; }

  void hex(Bytes b) { detail::append_hex(out(), b); }

  void integer(const TypeDef& t, Bytes b) {
    if (t.is_signed) {
      number(be_signed(b));
    } else {
      number(be(b));
    }
  }

  void utf16(Bytes b) { detail::append_xml_utf16(out(), b); }

  void bytes_text(Bytes b) {
    std::size_t n = 0;
    while (n < b.size() && b[n] != 0) ++n;
    detail::append_xml_escaped(out(), std::string_view(reinterpret_cast<const char*>(b.data()), n));
  }

  // YYYY-MM-DDThh:mm:ss.mmmZ; each field is taken modulo its width so that it keeps its digits.
  void timestamp(Bytes b) {
    const std::int64_t year = be_signed(b.first(2));
    if (year < 0 || year > 9999) {  // a damaged year: printf's padding of signs and long numbers
      char buf[48];
      std::snprintf(buf, sizeof buf, "%04lld-", static_cast<long long>(year));
      out() += buf;
    } else {
      put_digits(static_cast<unsigned>(year), 4);
      out() += '-';
    }
    put_digits(b[2] % 100u, 2);
    out() += '-';
    put_digits(b[3] % 100u, 2);
    out() += 'T';
    put_digits(b[4] % 100u, 2);
    out() += ':';
    put_digits(b[5] % 100u, 2);
    out() += ':';
    put_digits(b[6] % 100u, 2);
    out() += '.';
    put_digits((b[7] * 4u) % 1000u, 3);
    out() += 'Z';
  }

  // `v` (below 10^width) in exactly `width` decimal digits.
  void put_digits(unsigned v, int width) {
    char buf[4];
    for (int i = width - 1; i >= 0; --i, v /= 10) buf[i] = static_cast<char>('0' + v % 10);
    out().append(buf, static_cast<std::size_t>(width));
  }

  // Writes the value `b` of type `t`, as text or as child elements at `level` + 1. False when the
  // bytes do not fit the type: the caller then drops the property.
  Result<bool> value(const TypeDef* t, Bytes b, int level, bool& nested, int depth) {
    if (depth > kMaxTypeDepth) return false;
    if (t == nullptr) {
      hex(b);
      return true;
    }
    switch (t->kind) {
      case TypeKind::Integer:
        if (b.size() != t->size || t->size == 0 || t->size > 8) return false;
        integer(*t, b);
        return true;
      case TypeKind::Float: {
        if (b.size() != 4) return false;
        const float f = std::bit_cast<float>(static_cast<std::uint32_t>(be(b)));
        char buf[32];
        const auto r = std::to_chars(buf, buf + sizeof buf, f);
        out().append(buf, r.ptr);
        return true;
      }
      case TypeKind::Boolean:
        if (b.size() != 1) return false;
        out() += b[0] != 0 ? "true" : "false";
        return true;
      case TypeKind::Enumeration: {
        const TypeDef* base = resolved(t->base);
        if (base != nullptr && base->kind == TypeKind::Auid) return value(base, b, level, nested, depth + 1);
        if (base == nullptr || base->kind != TypeKind::Integer || b.size() != base->size || b.empty() || b.size() > 8) {
          return false;
        }
        const std::int64_t v = base->is_signed ? be_signed(b) : static_cast<std::int64_t>(be(b));
        for (const auto& [number, symbol] : t->names) {
          if (number == v) {
            out() += symbol;
            return true;
          }
        }
        integer(*base, b);
        return true;
      }
      case TypeKind::Character:
        if (b.size() != t->size) return false;
        t->size == 2 ? utf16(b) : bytes_text(b);
        return true;
      case TypeKind::String: {
        const TypeDef* ch = resolved(t->base);
        ch != nullptr && ch->size == 2 ? utf16(b) : bytes_text(b);
        return true;
      }
      case TypeKind::Auid:
        if (b.size() != 16) return false;
        detail::append_auid_urn(out(), b.first<16>());
        return true;
      case TypeKind::Uuid:
        if (b.size() != 16) return false;
        detail::append_uuid_urn(out(), b.first<16>());
        return true;
      case TypeKind::Umid:
        if (b.size() != 32) return false;
        out() += "urn:smpte:umid:";
        detail::append_hex_groups(out(), b, 8, '.');
        return true;
      case TypeKind::Rational:
        if (b.size() != 8) return false;
        number(be_signed(b.first(4)));
        out() += '/';
        number(be_signed(b.subspan(4, 4)));
        return true;
      case TypeKind::TimeStamp:
        if (b.size() != 8) return false;
        timestamp(b);
        return true;
      case TypeKind::Record: {
        if (t->members.empty() || fixed_size(t) != b.size()) return false;
        std::size_t at = 0;
        for (const auto& m : t->members) {
          const TypeDef* mt = resolved(m.type);
          const auto n = static_cast<std::size_t>(fixed_size(mt));
          auto r = child(t->ns, m.tag, mt, b.subspan(at, n), level, nested, depth);
          if (!r || !*r) return r;
          at += n;
        }
        return true;
      }
      case TypeKind::FixedArray: {
        const TypeDef* item = resolved(t->base);
        if (is_byte(item)) {
          hex(b);
          return true;
        }
        const std::uint64_t n = fixed_size(item);
        if (n == 0 || n * t->size != b.size()) return false;
        return items(item, b, static_cast<std::size_t>(n), level, nested, depth);
      }
      case TypeKind::VariableArray: {
        const TypeDef* item = resolved(t->base);
        if (is_byte(item)) {  // byte arrays are stored bare, without a count
          hex(b);
          return true;
        }
        if (b.size() < 8) return false;
        const std::uint64_t count = be(b.first(4));
        const std::uint64_t size = be(b.subspan(4, 4));
        if (size == 0 ? count != 0 || b.size() != 8 : count > (b.size() - 8) / size || 8 + count * size != b.size()) {
          return false;
        }
        return items(item, b.subspan(8), static_cast<std::size_t>(size), level, nested, depth);
      }
      case TypeKind::StrongReference:
        if (b.size() != 16) return false;
        return reference(b, level, nested);
      case TypeKind::WeakReference:
        if (b.size() != 16) return false;
        // Weak references hold a label or an instance's UUID, as stored.
        if (b[0] == 0x06 && b[1] == 0x0e && b[2] == 0x2b && b[3] == 0x34) {
          detail::append_ul_urn(out(), b.first<16>());
        } else {
          detail::append_uuid_urn(out(), b.first<16>());
        }
        return true;
      case TypeKind::Rename: return value(resolved(t->base), b, level, nested, depth + 1);
      default: hex(b); return true;
    }
  }

  // Array items of `size` bytes each: a strong reference writes the set itself, anything else a
  // child element named by the item type.
  Result<bool> items(const TypeDef* item, Bytes b, std::size_t size, int level, bool& nested, int depth) {
    for (std::size_t at = 0; at + size <= b.size() && size != 0; at += size) {
      const Bytes one = b.subspan(at, size);
      if (item != nullptr && item->kind == TypeKind::StrongReference) {
        if (size != 16) return false;
        if (auto r = reference(one, level, nested); !r) return r;
        continue;
      }
      const detail::TagNames& unnamed = item_tags();
      auto r = child(item != nullptr ? item->ns : kNone, item != nullptr ? item->tag : unnamed, item, one, level,
                     nested, depth);
      if (!r) return r;
      // An item that does not decode is dropped on its own; its siblings stay.
      if (past_limit()) return limit_failure();
    }
    return true;
  }

  // A child element holding one value; dropped (and reported false) when the value does not decode.
  Result<bool> child(std::int32_t ns, const detail::TagNames& tag, const TypeDef* t, Bytes b, int level, bool& nested,
                     int depth) {
    if (!nested) {
      out() += '\n';
      nested = true;
    }
    const Mark before = mark();
    open(ns, tag, level + 1);
    bool inner = false;
    auto r = value(t, b, level + 1, inner, depth + 1);
    if (!r) return r;
    if (!*r) {
      take_back(before);
      return false;
    }
    close(tag, level + 1, inner);
    return true;
  }

  // The set a strong reference points to, written in place. A reference to nothing known is left
  // out; a reference back to a set being written is a cycle.
  Result<bool> reference(Bytes uid, int level, bool& nested) {
    const std::int32_t target = header_.instance(uid.data());
    if (target == kNone) return true;
    switch (state_[static_cast<std::size_t>(target)]) {
      case State::Writing: return fail("strong reference cycle through set " + uuid_urn(key_of(uid)));
      case State::Written: return true;  // a set has one owner; a second reference would duplicate it
      case State::Unwritten: break;
    }
    if (!nested) {
      out() += '\n';
      nested = true;
    }
    if (auto r = write_set(target, level + 1); !r) return fail(r.error());
    return true;
  }

  // The element a tag of the set stands for, or kNone when no register names it.
  std::int32_t item_element(const LocalSet& set, std::uint16_t tag) const {
    if (const std::int32_t e = header_.primer_element(tag); e != HeaderMetadata::kNotInPrimer) return e;
    // A tag missing from the primer may still be a static tag of the set's class or its parents.
    std::int32_t g = set.group;
    for (int hops = 0; g != kNone && hops < kMaxTypeDepth; ++hops) {
      const auto& group = dict_.groups[static_cast<std::size_t>(g)];
      for (const auto& [t, ul] : group.local_tags) {
        if (t != tag) continue;
        return dict_.element_index.find(detail::element_match_key(ul));
      }
      g = group.parent;
    }
    return kNone;
  }

  Result<void> write_set(std::int32_t index, int level) {
    if (set_depth_ >= kMaxSetDepth) {
      return fail("strong references nest deeper than " + std::to_string(kMaxSetDepth) + " sets");
    }
    ++set_depth_;
    if (past_limit()) return limit_failure();
    const LocalSet& set = header_.sets[static_cast<std::size_t>(index)];
    state_[static_cast<std::size_t>(index)] = State::Writing;
    const auto& group = dict_.groups[static_cast<std::size_t>(set.group)];
    open(group.ns, group.tag, level);
    out() += '\n';
    Result<void> failed;
    detail::SetItems(header_.value(set)).for_each([&](const SetItem& item) {
      if (!failed.ok()) return;
      const std::int32_t e = item_element(set, item.tag);
      if (e == kNone) return;  // dark or private property
      const auto& element = dict_.elements[static_cast<std::size_t>(e)];
      const Mark before = mark();
      open(element.ns, element.tag, level + 1);
      bool nested = false;
      auto r = value(resolved(element.type), item.value, level + 1, nested, 0);
      if (!r) {
        failed = fail(r.error());
        return;
      }
      if (!*r) {
        take_back(before);
        return;
      }
      close(element.tag, level + 1, nested);
      if (past_limit()) failed = limit_failure();
    });
    if (!failed) return failed;
    close(group.tag, level, true);
    state_[static_cast<std::size_t>(index)] = State::Written;
    --set_depth_;
    return {};
  }

  const DictionaryData& dict_;
  const HeaderMetadata& header_;
  std::vector<State> state_;
  std::vector<std::uint8_t> ns_used_;
  std::size_t limit_;
  std::size_t elements_ = 0;  // written so far
  int set_depth_ = 0;
  std::string* body_ = nullptr;
  std::size_t body_start_ = 0;
};

}  // namespace

Result<void> convert_header_to_regxml(ByteSource& source, std::string& out, const MetadataDictionary& dict) {
  const std::size_t mark = out.size();
  // The header's buffers are kept for the next file this thread converts.
  thread_local HeaderMetadata header;
  auto result = [&]() -> Result<void> {
    try {
      if (auto r = detail::read_header_metadata(source, dict.data(), header); !r) return r;
      std::int32_t preface = kNone;
      for (std::size_t i = 0; i < header.sets.size(); ++i) {
        if (dict.data().groups[static_cast<std::size_t>(header.sets[i].group)].symbol == "Preface") {
          preface = static_cast<std::int32_t>(i);
          break;
        }
      }
      if (preface == kNone) return fail("the header metadata has no Preface set");
      Writer writer(dict.data(), header);
      return writer.write_document(preface, out);
    } catch (const std::bad_alloc&) {
      return fail("out of memory while converting the header metadata");
    }
  }();
  if (!result) out.resize(mark);
  header.clear();
  return result;
}

}  // namespace mxf_regxml
