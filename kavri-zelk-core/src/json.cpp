#include "zelk/json.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <limits>
#include <new>
#include <stdexcept>
#include <nlohmann/json.hpp>

#include "zelk/text.hpp"

namespace zelk::json {

// ---- Value ----------------------------------------------------------------------------------

Value Value::array() { return array(Array()); }

Value Value::object() { return object(Object()); }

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

bool operator==(const Value& a, const Value& b) {
  a.build_items();
  b.build_items();
  return a.data_ == b.data_;
}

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

// The typed readers' wording for a fault the lexer or parser found; nlohmann's own texts and
// exception ids never reach the user. `read` is the text up to the last byte the lexer took.
std::string fault_text(std::string_view what, std::string_view read) {
  const auto has = [&](std::string_view part) { return what.find(part) != std::string_view::npos; };
  if (has("number overflow")) return "number out of range";
  if (has("control character")) return "control character (\\u0000-\\u001F) found while parsing a string";
  if (has("ill-formed UTF-8")) return "invalid unicode code point";
  if (has("surrogate")) return "lone leading surrogate in hex escape";
  if (has("after backslash") || has("4 hex digits")) return "invalid escape";
  if (has("invalid number")) return "invalid number";
  // An unexpected token is the last byte read; what came before it, white space aside.
  const bool closing = !read.empty() && (read.back() == ']' || read.back() == '}');
  std::size_t i = read.empty() ? 0 : read.size() - 1;
  while (i > 0 && is_json_space(read[i - 1])) --i;
  const bool after_comma = i > 0 && read[i - 1] == ',';
  if (closing && after_comma) return "trailing comma";
  if (has("while parsing object key")) return "key must be a string";
  if (has("while parsing object separator")) return "expected `:`";
  if (has("while parsing object ")) return "expected `,` or `}`";
  if (has("while parsing array ")) return "expected `,` or `]`";
  return "expected value";
}

}  // namespace

// Builds values from nlohmann's SAX events. Arrays and objects nested deeper than `build_depth`
// are not built: a value standing at that depth is placed as a pending container that knows only
// where its text is, and everything inside it is merely checked by the lexer.
class ValueBuilder {
 public:
  using json = nlohmann::json;

  ValueBuilder(std::string_view text, const std::size_t* pulled, std::size_t build_depth)
      : text_(text), pulled_(pulled), build_depth_(build_depth) {}

  bool null() { return scalar(Value(), *pulled_); }
  bool boolean(bool b) { return scalar(Value(b), *pulled_); }
  bool number_integer(json::number_integer_t n) { return scalar(Value(n), number_end()); }
  bool number_unsigned(json::number_unsigned_t n) { return scalar(Value(n), number_end()); }
  bool number_float(json::number_float_t d, const json::string_t&) { return scalar(Value(d), number_end()); }
  bool string(json::string_t& s) { return building() ? scalar(Value(std::move(s)), *pulled_) : true; }
  bool binary(json::binary_t&) { return false; }  // not produced by the JSON reader

  bool start_object(std::size_t) { return open(false); }
  bool start_array(std::size_t) { return open(true); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(json::string_t& k) {
    if (building()) keys_.push_back({std::move(k), *pulled_});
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

  Value& root() { return root_; }

 private:
  // Whether values at the current depth are built.
  bool building() const { return kinds_.size() <= build_depth_; }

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
    if (!building()) return true;
    v.end = end;
    place(std::move(v));
    return true;
  }

  void place(Value v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return;
    }
    Value& parent = *stack_.back();
    if (auto* items = std::get_if<Value::Array>(&parent.data_)) {
      items->push_back(std::move(v));
    } else {
      Key k = std::move(keys_.back());
      keys_.pop_back();
      std::get<Value::Object>(parent.data_).push_back({std::move(k.name), std::move(v), k.end});
    }
  }

  bool open(bool array) {
    if (kinds_.size() >= kMaxDepth) {
      error_ = positioned("recursion limit exceeded", text_, *pulled_);
      return false;
    }
    const bool build = building();
    kinds_.push_back(array);
    if (!build) return true;
    Value v = array ? Value::array() : Value::object();
    v.begin = *pulled_ - 1;
    // Containers are placed first and filled in place; vectors of Values only move on growth of the
    // parent, which never happens while a child is open because the child is the parent's last item.
    place(std::move(v));
    stack_.push_back(last_placed());
    return true;
  }

  Value* last_placed() {
    if (stack_.empty()) return &root_;
    Value& parent = *stack_.back();
    if (auto* items = std::get_if<Value::Array>(&parent.data_)) return &items->back();
    return &std::get<Value::Object>(parent.data_).back().value;
  }

  bool close() {
    kinds_.pop_back();
    if (!building()) return true;
    Value& v = *stack_.back();
    v.end = *pulled_;
    // A container at the build depth keeps its items for later.
    if (kinds_.size() == build_depth_) v.pending_ = text_.data();
    stack_.pop_back();
    return true;
  }

  std::string syntax_message(std::size_t position, std::string_view what) const {
    if (root_done()) return "trailing characters";
    if (position > text_.size()) {
      if (what.find("missing closing quote") != std::string_view::npos) return "EOF while parsing a string";
      std::size_t i = text_.size();
      while (i > 0 && is_json_space(text_[i - 1])) --i;
      const char last = i > 0 ? text_[i - 1] : '\0';
      if (kinds_.empty() || last == ':' || last == ',') return "EOF while parsing a value";
      return kinds_.back() ? "EOF while parsing a list" : "EOF while parsing an object";
    }
    return fault_text(what, text_.substr(0, position));
  }

  // The top-level value is complete: anything more is trailing.
  bool root_done() const { return kinds_.empty() && (root_.type() != Type::Null || root_.end != Value::npos); }

  struct Key {
    std::string name;
    std::size_t end;
  };

  std::string_view text_;
  const std::size_t* pulled_;
  std::size_t build_depth_;
  Value root_;
  std::vector<Value*> stack_;  // the built containers still open
  std::vector<bool> kinds_;    // every open container, true for an array
  std::vector<Key> keys_;
  std::string error_;
};

namespace {

constexpr std::size_t kBuildAll = std::numeric_limits<std::size_t>::max();

// Runs `work`; running out of memory in it is reported as kOutOfMemory.
template <class Work>
auto memory_failure_as_error(Work&& work) -> decltype(work()) {
  try {
    return work();
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  return Error::json(std::string(kOutOfMemory));
}

Result<Value> parse_with(std::string_view text, std::size_t build_depth) {
  return memory_failure_as_error([&]() -> Result<Value> {
    std::size_t pulled = 0;
    ValueBuilder builder(text, &pulled, build_depth);
    const bool ok = nlohmann::json::sax_parse(CountingIterator(text.data(), text.data(), &pulled),
                                              CountingIterator(text.data() + text.size(), text.data(), nullptr),
                                              &builder);
    return builder.finish(ok);
  });
}

}  // namespace

Result<Value> parse(std::string_view text) { return parse_with(text, kBuildAll); }

Result<Value> parse_on_demand(std::string_view text) { return parse_with(text, 1); }

void Value::build_pending_items() const {
  // The text was checked whole when it was parsed; this reads one level of it again.
  const char* base = pending_;
  const std::string_view text(base, end);
  std::size_t pulled = begin;
  ValueBuilder builder(text, &pulled, 1);
  const bool ok = nlohmann::json::sax_parse(CountingIterator(base + begin, base, &pulled),
                                            CountingIterator(base + end, base, nullptr), &builder);
  if (ok) data_ = std::move(builder.root().data_);
  pending_ = nullptr;
}

Result<void> read_text(std::string_view text,
                       const std::function<Result<void>(const Reader&, const Value&)>& read) {
  return memory_failure_as_error([&]() -> Result<void> {
    auto value = parse_on_demand(text);
    if (!value) return std::move(value).error();
    return read(Reader(text), *value);
  });
}

// ---- Writing --------------------------------------------------------------------------------

namespace {

class Writer {
 public:
  Writer(Style style, std::string& out) : pretty_(style == Style::Pretty), out_(out) {}

  Result<void> write(const Value& v, std::size_t depth) {
    switch (v.type()) {
      case Type::Null: out_ += "null"; break;
      case Type::Bool: out_ += *v.as_bool() ? "true" : "false"; break;
      case Type::Unsigned: fmt::format_to(std::back_inserter(out_), "{}", *v.as_unsigned()); break;
      case Type::Negative: fmt::format_to(std::back_inserter(out_), "{}", *v.as_negative()); break;
      case Type::Float: out_ += nlohmann::json(*v.as_float()).dump(); break;
      case Type::String: return string(*v.as_string());
      case Type::Array: {
        const auto& items = *v.as_array();
        return container('[', ']', items.size(), depth, [&](std::size_t i) { return write(items[i], depth + 1); });
      }
      case Type::Object: {
        const auto& members = *v.as_object();
        return container('{', '}', members.size(), depth, [&](std::size_t i) -> Result<void> {
          ZELK_TRY(string(members[i].key));
          out_ += pretty_ ? ": " : ":";
          return write(members[i].value, depth + 1);
        });
      }
    }
    return ok();
  }

 private:
  template <class Item>
  Result<void> container(char open, char close, std::size_t count, std::size_t depth, Item&& item) {
    out_ += open;
    for (std::size_t i = 0; i < count; ++i) {
      if (i > 0) out_ += ',';
      indent(depth + 1);
      ZELK_TRY(item(i));
    }
    if (count > 0) indent(depth);
    out_ += close;
    return ok();
  }

  void indent(std::size_t depth) {
    if (!pretty_) return;
    out_ += '\n';
    out_.append(2 * depth, ' ');
  }

  // UTF-8 kept as it is; only what JSON requires is escaped. The text between two escapes goes in
  // one piece: histories are mostly long paths with nothing to escape.
  Result<void> string(std::string_view s) {
    out_ += '"';
    std::size_t plain = 0;  // start of the text not yet written
    for (std::size_t i = 0; i < s.size();) {
      const auto c = static_cast<unsigned char>(s[i]);
      if (c >= 0x80) {
        const text::Decoded d = text::decode_at(s, i);
        if (!d.valid) return Error::json(fmt::format("invalid UTF-8 byte at index {}: 0x{:02X}", i, c));
        i += d.length;
        continue;
      }
      if (c >= 0x20 && c != '"' && c != '\\') {
        ++i;
        continue;
      }
      out_.append(s, plain, i - plain);
      switch (c) {
        case '"': out_ += "\\\""; break;
        case '\\': out_ += "\\\\"; break;
        case '\b': out_ += "\\b"; break;
        case '\f': out_ += "\\f"; break;
        case '\n': out_ += "\\n"; break;
        case '\r': out_ += "\\r"; break;
        case '\t': out_ += "\\t"; break;
        default: fmt::format_to(std::back_inserter(out_), "\\u{:04x}", static_cast<unsigned>(c));
      }
      plain = ++i;
    }
    out_.append(s, plain);
    out_ += '"';
    return ok();
  }

  bool pretty_;
  std::string& out_;
};

}  // namespace

Result<std::string> dump(const Value& value, Style style) {
  std::string out;
  ZELK_TRY(dump_to(out, value, style, 0));
  return out;
}

Result<void> dump_to(std::string& out, const Value& value, Style style, std::size_t depth) {
  return memory_failure_as_error([&]() -> Result<void> { return Writer(style, out).write(value, depth); });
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
