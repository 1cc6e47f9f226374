#include "zelk/json.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>

#include "zelk/text.hpp"

namespace zelk::json {

// ---- Value ----------------------------------------------------------------------------------

Value Value::array(Array items) {
  Value v;
  v.data_ = std::move(items);
  return v;
}

Value Value::object(Object members) {
  Value v;
  v.data_ = std::move(members);
  return v;
}

const Value* Value::find(std::string_view key) const {
  if (const auto* members = as_object()) {
    for (const Member& m : *members) {
      if (m.key == key) return &m.value;
    }
  }
  return nullptr;
}

Value& Value::push(Value item) {
  if (auto* items = as_array()) items->push_back(std::move(item));
  return *this;
}

Value& Value::push(std::string key, Value item) {
  if (auto* members = as_object()) members->push_back({std::move(key), std::move(item)});
  return *this;
}

bool operator==(const Value& a, const Value& b) { return a.data_ == b.data_; }

// ---- Parsing --------------------------------------------------------------------------------

namespace {

// Walks the text for the lexer and counts the bytes it has pulled, which gives every SAX event its
// offset (nlohmann's SAX interface reports none).
class CountingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = char;

  CountingIterator() = default;
  CountingIterator(const char* p, const char* base, std::size_t* pulled) : p_(p), base_(base), pulled_(pulled) {}
  // The lexer takes a NUL byte for the end of the input, which would let "[1]\0junk" pass. JSON
  // never allows a raw NUL, so it is shown as another control character, which the lexer refuses.
  reference operator*() const { return *p_ == '\0' ? '\x01' : *p_; }
  CountingIterator& operator++() {
    ++p_;
    if (pulled_ != nullptr) *pulled_ = static_cast<std::size_t>(p_ - base_);
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator old = *this;
    ++*this;
    return old;
  }
  friend bool operator==(const CountingIterator& a, const CountingIterator& b) { return a.p_ == b.p_; }

 private:
  const char* p_ = nullptr;
  const char* base_ = nullptr;
  std::size_t* pulled_ = nullptr;
};

std::pair<std::size_t, std::size_t> line_column(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  const std::string_view before = text.substr(0, offset);
  const std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  const std::size_t nl = before.rfind('\n');
  const std::size_t column = nl == std::string_view::npos ? offset : offset - nl - 1;
  return {line, column};
}

std::string positioned(std::string message, std::string_view text, std::size_t offset) {
  const auto [line, column] = line_column(text, offset);
  return fmt::format("{} at line {} column {}", message, line, column);
}

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

class TreeBuilder {
 public:
  using json = nlohmann::json;

  TreeBuilder(std::string_view text, const std::size_t* pulled) : text_(text), pulled_(pulled) {}

  bool null() { return scalar(Value(), *pulled_); }
  bool boolean(bool b) { return scalar(Value(b), *pulled_); }
  bool number_integer(json::number_integer_t n) { return scalar(Value(n), number_end()); }
  bool number_unsigned(json::number_unsigned_t n) { return scalar(Value(n), number_end()); }
  bool number_float(json::number_float_t d, const json::string_t&) { return scalar(Value(d), number_end()); }
  bool string(json::string_t& s) { return scalar(Value(std::move(s)), *pulled_); }
  bool binary(json::binary_t&) { return false; }  // not produced by the JSON reader

  bool start_object(std::size_t) { return open(Value::object()); }
  bool start_array(std::size_t) { return open(Value::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(json::string_t& k) {
    keys_.push_back({std::move(k), *pulled_});
    return true;
  }

  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) {
    error_ = positioned(syntax_message(position, ex.what()), text_, position);
    return false;
  }

  Result<Value> finish(bool ok) {
    if (!error_.empty()) return Error::json(error_);
    if (!ok) return Error::json(positioned("EOF while parsing a value", text_, text_.size()));
    return std::move(root_);
  }

 private:
  // The lexer reads one byte past a number unless the number ends the text.
  std::size_t number_end() const {
    const std::size_t n = *pulled_;
    if (n > 0 && n <= text_.size()) {
      const char last = text_[n - 1];
      if (is_json_space(last) || last == ',' || last == ']' || last == '}') return n - 1;
    }
    return n;
  }

  bool scalar(Value v, std::size_t end) {
    v.end = end;
    place(std::move(v));
    return true;
  }

  void place(Value v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      done_ = true;
      return;
    }
    Value& parent = *stack_.back();
    if (auto* items = parent.as_array()) {
      items->push_back(std::move(v));
    } else {
      Key k = std::move(keys_.back());
      keys_.pop_back();
      parent.as_object()->push_back({std::move(k.name), std::move(v), k.end});
    }
  }

  bool open(Value v) {
    if (stack_.size() >= kMaxDepth) {
      error_ = positioned("recursion limit exceeded", text_, *pulled_);
      return false;
    }
    v.begin = *pulled_ - 1;
    // Containers are placed first and filled in place; vectors of Values only move on growth of the
    // parent, which never happens while a child is open because the child is the parent's last item.
    place(std::move(v));
    stack_.push_back(last_placed());
    done_ = false;
    return true;
  }

  Value* last_placed() {
    if (stack_.empty()) return &root_;
    Value& parent = *stack_.back();
    if (auto* items = parent.as_array()) return &items->back();
    return &parent.as_object()->back().value;
  }

  bool close() {
    stack_.back()->end = *pulled_;
    stack_.pop_back();
    done_ = stack_.empty();
    return true;
  }

  std::string syntax_message(std::size_t position, std::string_view what) const {
    if (done_) return "trailing characters";
    // nlohmann: "[json.exception.parse_error.101] parse error at line 1, column 2: <detail>"
    std::string_view detail = what;
    if (const auto colon = detail.find(": "); colon != std::string_view::npos) detail.remove_prefix(colon + 2);
    if (position > text_.size()) {
      if (detail.find("missing closing quote") != std::string_view::npos) return "EOF while parsing a string";
      std::size_t i = text_.size();
      while (i > 0 && is_json_space(text_[i - 1])) --i;
      const char last = i > 0 ? text_[i - 1] : '\0';
      if (stack_.empty() || last == ':' || last == ',') return "EOF while parsing a value";
      return stack_.back()->as_array() != nullptr ? "EOF while parsing a list" : "EOF while parsing an object";
    }
    return std::string(detail);
  }

  struct Key {
    std::string name;
    std::size_t end;
  };

  std::string_view text_;
  const std::size_t* pulled_;
  Value root_;
  std::vector<Value*> stack_;
  std::vector<Key> keys_;
  std::string error_;
  bool done_ = false;
};

}  // namespace

Result<Value> parse(std::string_view text) {
  std::size_t pulled = 0;
  TreeBuilder builder(text, &pulled);
  bool ok = false;
  try {
    ok = nlohmann::json::sax_parse(CountingIterator(text.data(), text.data(), &pulled),
                                   CountingIterator(text.data() + text.size(), text.data(), nullptr), &builder);
  } catch (const std::exception& e) {
    return Error::json(e.what());
  }
  return builder.finish(ok);
}

// ---- Writing --------------------------------------------------------------------------------

namespace {

nlohmann::ordered_json to_nlohmann(const Value& v) {
  switch (v.type()) {
    case Type::Null: return nullptr;
    case Type::Bool: return *v.as_bool();
    case Type::Unsigned: return *v.as_unsigned();
    case Type::Negative: return *v.as_negative();
    case Type::Float: return *v.as_float();
    case Type::String: return *v.as_string();
    case Type::Array: {
      auto out = nlohmann::ordered_json::array();
      for (const Value& item : *v.as_array()) out.push_back(to_nlohmann(item));
      return out;
    }
    case Type::Object: {
      auto out = nlohmann::ordered_json::object();
      for (const Member& m : *v.as_object()) out[m.key] = to_nlohmann(m.value);
      return out;
    }
  }
  return nullptr;
}

}  // namespace

Result<std::string> dump(const Value& value, Style style) {
  try {
    return to_nlohmann(value).dump(style == Style::Pretty ? 2 : -1, ' ', false,
                                   nlohmann::ordered_json::error_handler_t::strict);
  } catch (const nlohmann::json::exception& e) {
    std::string_view what = e.what();
    if (const auto close = what.find("] "); close != std::string_view::npos) what.remove_prefix(close + 2);
    return Error::json(std::string(what));
  }
}

Result<Value> path_value(const std::filesystem::path& path) {
  if (!text::is_valid_utf8(path.native())) return Error::json("path contains invalid UTF-8 characters");
  return Value(path.native());
}

// ---- Reading --------------------------------------------------------------------------------

namespace {

// A found string as messages quote it: escaped quotes, backslashes and control characters.
std::string debug_quoted(std::string_view s) {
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
          out += d.valid ? std::string(s.substr(i, d.length)) : text::encode(c);
        }
    }
    i += d.length;
  }
  return out + "\"";
}

// The shortest digits that read back as the same double; plain notation from 1e-5 up to 1e16,
// exponent form outside: 1.5, 2.0, 0.0001, 1e16, 1.5e-7.
std::string float_text(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
  std::string out = std::signbit(d) ? "-" : "";
  d = std::fabs(d);
  if (d == 0) return out + "0.0";
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  const std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));  // "1.2345e+02"
  const std::size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e)) {
    if (c != '.') digits += c;
  }
  int exp10 = 0;
  std::from_chars(sci.data() + e + (sci[e + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exp10);
  const int length = static_cast<int>(digits.size());
  const int kk = exp10 + 1;  // 10^(kk-1) <= d < 10^kk
  if (length <= kk && kk <= 16) return out + digits + std::string(static_cast<std::size_t>(kk - length), '0') + ".0";
  if (0 < kk && kk <= 16) return out + digits.substr(0, kk) + "." + digits.substr(kk);
  if (-5 < kk && kk <= 0) return out + "0." + std::string(static_cast<std::size_t>(-kk), '0') + digits;
  const std::string mantissa = length == 1 ? digits : digits.substr(0, 1) + "." + digits.substr(1);
  return out + mantissa + "e" + std::to_string(kk - 1);
}

std::size_t offset_of(const Value& v) {
  // A wrong container is reported at its opening bracket, a wrong scalar just after it.
  return (v.type() == Type::Array || v.type() == Type::Object) ? v.begin : v.end;
}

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
    if (*u > static_cast<std::uint64_t>(std::numeric_limits<I>::max())) return r.invalid_value(v, name);
    out = static_cast<I>(*u);
    return ok();
  }
  if (const auto* n = v.as_negative()) {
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

Error Reader::error(std::string message, std::size_t offset) const {
  if (!positioned_ || offset == Value::npos) return Error::json(std::move(message));
  return Error::json(positioned(std::move(message), source_, offset));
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

Result<void> Reader::read_struct(const Value& v, std::string_view name, std::initializer_list<Field> fields) const {
  if (const auto* members = v.as_object()) {
    std::vector<bool> seen(fields.size(), false);
    for (const Member& m : *members) {
      const auto it = std::find_if(fields.begin(), fields.end(), [&](const Field& f) { return f.name == m.key; });
      if (it == fields.end()) continue;  // unknown members are skipped whatever their value
      const auto index = static_cast<std::size_t>(it - fields.begin());
      if (seen[index]) return error(fmt::format("duplicate field `{}`", m.key), m.key_end);
      seen[index] = true;
      ZELK_TRY(it->read(*this, m.value, it->target));
    }
    std::size_t index = 0;
    for (const Field& f : fields) {
      if (!seen[index++] && f.required) return error(fmt::format("missing field `{}`", f.name), v.end);
    }
    return ok();
  }
  if (const auto* items = v.as_array()) {
    const std::size_t n = fields.size();
    std::size_t index = 0;
    for (const Field& f : fields) {
      if (index >= items->size()) {
        return invalid_length(items->size(), fmt::format("struct {} with {} element{}", name, n, n == 1 ? "" : "s"), v);
      }
      ZELK_TRY(f.read(*this, (*items)[index++], f.target));
    }
    if (items->size() > n) return invalid_length(items->size(), "fewer elements in array", v);
    return ok();
  }
  return invalid_type(v, fmt::format("struct {}", name));
}

Result<std::size_t> Reader::read_variant(const Value& v, std::span<const std::string_view> names) const {
  const std::string* name = nullptr;
  std::size_t at = Value::npos;
  const Value* payload = nullptr;
  if (const auto* s = v.as_string()) {
    name = s;
    at = v.end;
  } else if (const auto* members = v.as_object()) {
    if (members->size() != 1) return invalid_value(v, "map with a single key");
    name = &members->front().key;
    at = members->front().key_end;
    payload = &members->front().value;
  } else {
    return invalid_type(v, "string or map");
  }
  const auto it = std::find(names.begin(), names.end(), *name);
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
    if (names.empty()) return error(fmt::format("unknown variant `{}`, there are no variants", *name), at);
    return error(fmt::format("unknown variant `{}`, expected {}", *name, expected), at);
  }
  if (payload != nullptr && !payload->is_null()) return invalid_type(*payload, "unit");
  return static_cast<std::size_t>(it - names.begin());
}

Result<void> read_json(const Reader& r, const Value& v, std::string& out) {
  const auto* s = v.as_string();
  if (s == nullptr) return r.invalid_type(v, "a string");
  out = *s;
  return ok();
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
  if (!c) return r.invalid_value(v, "a character");
  out = *c;
  return ok();
}

Result<void> read_json(const Reader& r, const Value& v, std::filesystem::path& out) {
  const auto* s = v.as_string();
  if (s == nullptr) return r.invalid_type(v, "path string");
  out = *s;
  return ok();
}

}  // namespace zelk::json
