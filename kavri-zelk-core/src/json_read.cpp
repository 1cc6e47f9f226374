// The typed reader: records, variants and basic types read from values, and its messages.

#include <fmt/format.h>
#include <sys/mman.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

#include "json_support.hpp"
#include "zelk/json.hpp"
#include "zelk/text.hpp"

namespace zelk::json {

using detail::positioned;

namespace {

// A text from the file as a message shows it: its first kQuotedCharacters characters, then an
// ellipsis, so a huge value cannot make a huge message.
constexpr std::size_t kQuotedCharacters = 40;

// Counts decoded characters but returns bytes, so a cut never falls inside a multi-byte character:
// fifty two-byte characters give 80. A string of forty characters or fewer gives its full size,
// which callers compare with to learn whether anything was cut.
std::size_t cut_length(std::string_view s) {
  std::size_t i = 0;
  for (std::size_t n = 0; i < s.size() && n < kQuotedCharacters; ++n) i += text::decode_at(s, i).length;
  return i;
}

std::string cut(std::string_view s) {
  const std::size_t keep = cut_length(s);
  if (keep == s.size()) return std::string(s);
  return std::string(s.substr(0, keep)) + "\u2026";
}

// A found string as messages quote it: escaped quotes, backslashes and control characters; cut
// with an ellipsis after the closing quote.
std::string debug_quoted(std::string_view whole) {
  // The cut is made before escaping, so the limit counts characters of the source; the quoted text
  // can be longer once escapes are added.
  const std::string_view s = whole.substr(0, cut_length(whole));
  std::string out = "\"";
  for (std::size_t i = 0; i < s.size();) {
    const text::Decoded d = text::decode_at(s, i);
    const char32_t c = d.code_point;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case 0: out += "\\0"; break;
      default:
        if (c < 0x20 || (c >= 0x7F && c < 0xA0)) {
          out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
        } else {
          // A valid character is copied byte for byte; for bytes that do not decode, the code
          // point the decoder gave is encoded instead.
          out += d.valid ? std::string(s.substr(i, d.length)) : text::encode(c);
        }
    }
    i += d.length;
  }
  return out + (s.size() < whole.size() ? "\"\u2026" : "\"");
}

// The shortest digits that read back as the same double; plain notation from 1e-5 up to 1e16,
// exponent form outside: 1.5, 2.0, 0.0001, 1e16, 1.5e-7.
std::string float_text(double d) {
  // NaN and the infinities must leave here, since the steps below expect digits and an exponent.
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
  // The sign is taken from the sign bit rather than a comparison with zero, so negative zero comes
  // out as -0.0.
  std::string out = std::signbit(d) ? "-" : "";
  d = std::fabs(d);
  if (d == 0) return out + "0.0";
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  const std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));  // "1.2345e+02"
  const std::size_t e = sci.find('e');
  // The digits without their point: 1.2345e+02 gives "12345", with exp10 2 and kk 3.
  std::string digits;
  for (char c : sci.substr(0, e)) {
    if (c != '.') digits += c;
  }
  int exp10 = 0;
  // std::from_chars accepts a minus but no plus, so a plus is stepped over; otherwise exp10 would
  // stay 0.
  std::from_chars(sci.data() + e + (sci[e + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exp10);
  const int length = static_cast<int>(digits.size());
  const int kk = exp10 + 1;  // 10^(kk-1) <= d < 10^kk
  // All digits stand before the point, padded with zeros: 1e15 has one digit and kk 16, so fifteen
  // zeros follow. 1e16 has kk 17 and falls through to the exponent form.
  if (length <= kk && kk <= 16) return out + digits + std::string(static_cast<std::size_t>(kk - length), '0') + ".0";
  // The point falls inside the digits: "12345" with kk 3 gives 123.45.
  if (0 < kk && kk <= 16) return out + digits.substr(0, kk) + "." + digits.substr(kk);
  // Values below one: 0.0001 has kk -3, so three zeros come between the point and the 1. 1e-5 has
  // kk -4 and is still plain; 1e-6 has kk -5 and is not.
  if (-5 < kk && kk <= 0) return out + "0." + std::string(static_cast<std::size_t>(-kk), '0') + digits;
  const std::string mantissa = length == 1 ? digits : digits.substr(0, 1) + "." + digits.substr(1);
  return out + mantissa + "e" + std::to_string(kk - 1);
}

std::size_t offset_of(const Value& v) {
  // A wrong container is reported at its opening bracket, a wrong scalar just after it.
  return (v.type() == Type::Array || v.type() == Type::Object) ? v.begin : v.end;
}

// An integer that does not fit is an invalid value, anything else an invalid type: for "u8", 300
// and -1 give the first, 1.5 and "7" the second. `out` is written only on success.
template <class U>
Result<void> read_unsigned(const Reader& r, const Value& v, U& out, std::string_view name) {
  if (const auto* u = v.as_unsigned()) {
    if (*u > std::numeric_limits<U>::max()) return r.invalid_value(v, name);
    out = static_cast<U>(*u);
    return ok();
  }
  if (v.as_negative() != nullptr) return r.invalid_value(v, name);
  return r.invalid_type(v, name);
}

template <class I>
Result<void> read_signed(const Reader& r, const Value& v, I& out, std::string_view name) {
  if (const auto* u = v.as_unsigned()) {
    // The limit is widened to 64 unsigned bits rather than the number narrowed, so 2^63 read as
    // "i64" is refused instead of wrapping to a negative.
    if (*u > static_cast<std::uint64_t>(std::numeric_limits<I>::max())) return r.invalid_value(v, name);
    out = static_cast<I>(*u);
    return ok();
  }
  if (const auto* n = v.as_negative()) {
    // Negative numbers are held apart from unsigned ones, so only the lower bound needs a test
    // here.
    if (*n < std::numeric_limits<I>::min()) return r.invalid_value(v, name);
    out = static_cast<I>(*n);
    return ok();
  }
  return r.invalid_type(v, name);
}

}  // namespace

std::string describe(const Value& v) {
  switch (v.type()) {
    case Type::Null: return "null";
    case Type::Bool: return *v.as_bool() ? "boolean `true`" : "boolean `false`";
    case Type::Unsigned: return fmt::format("integer `{}`", *v.as_unsigned());
    case Type::Negative: return fmt::format("integer `{}`", *v.as_negative());
    case Type::Float: return fmt::format("floating point `{}`", float_text(*v.as_float()));
    case Type::String: return "string " + debug_quoted(*v.as_string());
    case Type::Array: return "sequence";
    case Type::Object: return "map";
  }
  return "value";
}

// The position is left out when the reader has none to give or the value carries npos. An input
// takes precedence over the source text, and finding the line then means reading that input again
// up to the offset.
Error Reader::error(std::string message, std::size_t offset) const {
  if (!positioned_ || offset == Value::npos) return Error::json(std::move(message));
  if (input_ != nullptr) return Error::json(positioned(std::move(message), *input_, offset));
  return Error::json(positioned(std::move(message), source_, offset));
}

// Adds to the running total before testing it, so a refused charge stays counted. The window is
// looked up afresh at each call and counts against the same limit; reaching the limit exactly
// still passes. Without a budget nothing is counted.
Result<void> Reader::charge(std::size_t bytes, const Value& at) const {
  if (budget_ == nullptr) return ok();
  budget_->used += bytes;
  const std::uint64_t window = budget_->window != nullptr ? *budget_->window : 0;
  if (budget_->used + window <= budget_->limit) return ok();
  return error(fmt::format("the records need more memory than {} bytes", budget_->limit), at.end);
}

Result<void> Reader::charge(const std::string& kept, const Value& at) const {
  // What the allocator takes for a string kept outside the object: its capacity, the final NUL
  // and a chunk header, in 16-byte steps.
  constexpr std::size_t kInline = 15;
  if (budget_ == nullptr || kept.capacity() <= kInline) return ok();
  // A capacity of 40 needs 40 + 1 + 8 = 49 bytes and is charged as 64; a capacity of 15 or less
  // was let through free above.
  return charge(std::max<std::size_t>(32, (kept.capacity() + 1 + 8 + 15) / 16 * 16), at);
}

Error Reader::invalid_type(const Value& found, std::string_view expected) const {
  return error(fmt::format("invalid type: {}, expected {}", describe(found), expected), offset_of(found));
}

Error Reader::invalid_value(const Value& found, std::string_view expected) const {
  return error(fmt::format("invalid value: {}, expected {}", describe(found), expected), offset_of(found));
}

Error Reader::invalid_length(std::size_t length, std::string_view expected, const Value& at) const {
  return error(fmt::format("invalid length {}, expected {}", length, expected), at.end);
}

// A value records only where its number ends, so the start is found by walking back over number
// characters: in [1.50] the end is 5 and the walk stops at 1. The caller must pass a number, as
// the type is not tested. The result is a view into the source text, or empty when that text is
// not at hand.
std::string_view Reader::number_text(const Value& number) const {
  // Only text read whole keeps a number's characters; profiles, the one record that shows them,
  // are read so.
  if (!positioned_ || input_ != nullptr || number.end == Value::npos || number.end > source_.size()) return {};
  const auto in_number = [](char c) {
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
  };
  std::size_t start = number.end;
  while (start > 0 && in_number(source_[start - 1])) --start;
  return source_.substr(start, number.end - start);
}

// Accepts an object, matched by name, or an array, matched by the order of `fields`. Targets are
// filled as members are read, so a failure can leave some already written, and an optional field
// that is absent leaves its target untouched.
Result<void> Reader::read_struct(const Value& v, std::string_view name, std::initializer_list<Field> fields) const {
  if (v.type() == Type::Object) {
    std::vector<bool> seen(fields.size(), false);
    ZELK_TRY(members(v, [&](const std::string& key, std::size_t key_end, const Value& value) -> Result<void> {
      const auto it = std::find_if(fields.begin(), fields.end(), [&](const Field& f) { return f.name == key; });
      if (it == fields.end()) return ok();  // unknown members are skipped whatever their value
      const auto index = static_cast<std::size_t>(it - fields.begin());
      // Repeated keys survive parsing as separate members, so they are caught here; only known
      // fields are checked.
      if (seen[index]) return error(fmt::format("duplicate field `{}`", key), key_end);
      seen[index] = true;
      return it->read(*this, value, it->target);
    }));
    std::size_t index = 0;
    for (const Field& f : fields) {
      // The increment has to stay in the left operand: behind `f.required` it would be skipped for
      // optional fields and the index would drift from the field.
      if (!seen[index++] && f.required) return error(fmt::format("missing field `{}`", f.name), v.end);
    }
    return ok();
  }
  if (v.type() == Type::Array) {
    const std::size_t n = fields.size();
    std::size_t count = 0;
    ZELK_TRY(items(v, [&](const Value& item) -> Result<void> {
      // Surplus items are not read, but counting goes on so the message can give the full length:
      // five items for three fields report length 5.
      if (++count > n) return ok();  // only counted
      const Field& f = *(fields.begin() + (count - 1));
      return f.read(*this, item, f.target);
    }));
    // In array form each field must be present, whether or not it is marked required, since
    // position alone identifies it.
    if (count < n) {
      return invalid_length(count, fmt::format("struct {} with {} element{}", name, n, n == 1 ? "" : "s"), v);
    }
    if (count > n) return invalid_length(count, "fewer elements in array", v);
    return ok();
  }
  return invalid_type(v, fmt::format("struct {}", name));
}

// Returns the index of the name in `names`, which the caller maps to its own variant. "a" and
// {"a": null} are read alike.
Result<std::size_t> Reader::read_variant(const Value& v, std::span<const std::string_view> names) const {
  std::string name;
  std::size_t at = Value::npos;
  std::optional<Value> payload;
  if (const auto* s = v.as_string()) {
    name = *s;
    at = v.end;
  } else if (v.type() == Type::Object) {
    std::size_t count = 0;
    ZELK_TRY(members(v, [&](const std::string& key, std::size_t key_end, const Value& value) -> Result<void> {
      // Only the first member is kept, but all are counted, so an empty object and one with two
      // keys fail the same test below.
      if (++count == 1) {
        name = key;
        at = key_end;
        payload = value;
      }
      return ok();
    }));
    if (count != 1) return invalid_value(v, "map with a single key");
  } else {
    return invalid_type(v, "string or map");
  }
  const auto it = std::find(names.begin(), names.end(), name);
  if (it == names.end()) {
    std::string expected;
    if (names.size() == 1) {
      expected = fmt::format("`{}`", names[0]);
    } else if (names.size() == 2) {
      expected = fmt::format("`{}` or `{}`", names[0], names[1]);
    } else {
      expected = "one of ";
      for (std::size_t i = 0; i < names.size(); ++i) expected += fmt::format("{}`{}`", i ? ", " : "", names[i]);
    }
    if (names.empty()) return error(fmt::format("unknown variant `{}`, there are no variants", cut(name)), at);
    return error(fmt::format("unknown variant `{}`, expected {}", cut(name), expected), at);
  }
  // Checked after the name, so an unknown variant is reported as such even if its payload is also
  // wrong.
  if (payload && !payload->is_null()) return invalid_type(*payload, "unit");
  return static_cast<std::size_t>(it - names.begin());
}

Result<void> read_json(const Reader& r, const Value& v, std::string& out) {
  if (v.as_string() == nullptr) return r.invalid_type(v, "a string");
  out = v.take_string();
  // Charged after the assignment because the cost depends on the capacity `out` ended up with;
  // when the charge fails, `out` has already been set.
  return r.charge(out, v);
}

Result<void> read_json(const Reader& r, const Value& v, bool& out) {
  const auto* b = v.as_bool();
  if (b == nullptr) return r.invalid_type(v, "a boolean");
  out = *b;
  return ok();
}

Result<void> read_json(const Reader& r, const Value& v, std::uint8_t& out) { return read_unsigned(r, v, out, "u8"); }
Result<void> read_json(const Reader& r, const Value& v, std::uint16_t& out) { return read_unsigned(r, v, out, "u16"); }
Result<void> read_json(const Reader& r, const Value& v, std::uint32_t& out) { return read_unsigned(r, v, out, "u32"); }
Result<void> read_json(const Reader& r, const Value& v, std::uint64_t& out) { return read_unsigned(r, v, out, "u64"); }
Result<void> read_json(const Reader& r, const Value& v, std::int32_t& out) { return read_signed(r, v, out, "i32"); }
Result<void> read_json(const Reader& r, const Value& v, std::int64_t& out) { return read_signed(r, v, out, "i64"); }

// Integers are accepted too, and above 2^53 they may be rounded: 9007199254740993 becomes
// 9007199254740992.
Result<void> read_json(const Reader& r, const Value& v, double& out) {
  if (const auto* f = v.as_float()) {
    out = *f;
  } else if (const auto* u = v.as_unsigned()) {
    out = static_cast<double>(*u);
  } else if (const auto* n = v.as_negative()) {
    out = static_cast<double>(*n);
  } else {
    return r.invalid_type(v, "f64");
  }
  return ok();
}

Result<void> read_json(const Reader& r, const Value& v, char32_t& out) {
  const auto* s = v.as_string();
  if (s == nullptr) return r.invalid_type(v, "a character");
  const auto c = text::single_character(*s);
  // A string that is not a single character has the right type but the wrong content, hence an
  // invalid value rather than an invalid type.
  if (!c) return r.invalid_value(v, "a character");
  out = *c;
  return ok();
}

Result<void> read_json(const Reader& r, const Value& v, std::filesystem::path& out) {
  if (v.as_string() == nullptr) return r.invalid_type(v, "path string");
  out = v.take_string();
  return r.charge(out.native(), v);
}

namespace detail {

// Failure is thrown as std::bad_alloc, which memory_failure_as_error turns into an error result
// when the call runs inside it. mmap signals failure with MAP_FAILED, not null, and refuses a size
// of zero, so that throws as well. The pages start zeroed.
void* map_pages(std::size_t bytes) {
  void* pages = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pages == MAP_FAILED) throw std::bad_alloc();
  return pages;
}

// Takes the same address and size that map_pages was used with; a smaller size would leave the
// remaining pages mapped.
void unmap_pages(void* pages, std::size_t bytes) noexcept { ::munmap(pages, bytes); }

}  // namespace detail

}  // namespace zelk::json
