// Writing: strings escaped as JSON needs, values dumped compact or pretty.

#include <fmt/format.h>

#include <iterator>
#include <nlohmann/json.hpp>

#include "json_support.hpp"
#include "zelk/json.hpp"
#include "zelk/text.hpp"

namespace zelk::json {

using detail::memory_failure_as_error;

namespace {
constexpr std::string_view kInvalidPath = "path contains invalid UTF-8 characters";
}  // namespace

// UTF-8 kept as it is; only what JSON requires is escaped. The text between two escapes goes in
// one piece: histories are mostly long paths with nothing to escape.
Result<void> append_string(std::string& out, std::string_view s) {
  // Output is appended as it is produced: on an error, out keeps the opening quote and whatever
  // came before the bad byte.
  out += '"';
  std::size_t plain = 0;  // start of the text not yet written
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      // Stepping over the whole sequence keeps its continuation bytes from being taken for
      // characters of their own.
      const text::Decoded d = text::decode_at(s, i);
      if (!d.valid) return Error::json(fmt::format("invalid UTF-8 byte at index {}: 0x{:02X}", i, c));
      i += d.length;
      continue;
    }
    if (c >= 0x20 && c != '"' && c != '\\') {
      ++i;
      continue;
    }
    // Flush the plain run before its escape. For a"b the quote is found at i = 1: "a" is written,
    // then the escape, plain becomes 2, and the final append writes "b".
    out.append(s, plain, i - plain);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: fmt::format_to(std::back_inserter(out), "\\u{:04x}", static_cast<unsigned>(c));
    }
    plain = ++i;
  }
  out.append(s, plain);
  out += '"';
  return ok();
}

// Swaps the error with byte index and value for one fixed message about paths; out may still hold
// partial text.
Result<void> append_path(std::string& out, std::string_view native) {
  if (!append_string(out, native)) return Error::json(std::string(kInvalidPath));
  return ok();
}

namespace {

class Writer {
 public:
  Writer(Style style, std::string& out) : pretty_(style == Style::Pretty), out_(out) {}

  // depth is the nesting level of v itself, 0 for the root. Containers pass depth + 1 to their
  // items, and the first error ends the whole walk.
  Result<void> write(const Value& v, std::size_t depth) {
    switch (v.type()) {
      case Type::Null: out_ += "null"; break;
      case Type::Bool: out_ += *v.as_bool() ? "true" : "false"; break;
      case Type::Unsigned: fmt::format_to(std::back_inserter(out_), "{}", *v.as_unsigned()); break;
      case Type::Negative: fmt::format_to(std::back_inserter(out_), "{}", *v.as_negative()); break;
      // nlohmann keeps a float recognisable as one, writing 1.0 rather than 1, and writes null for
      // NaN and infinities, which JSON cannot express.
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
    // Commas go before every item but the first, so none trails. An empty container skips both
    // indents and stays [] or {} even in pretty style.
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
    // Two spaces per level: in [[1]] the inner bracket gets 2 and the 1 gets 4.
    out_ += '\n';
    out_.append(2 * depth, ' ');
  }

  Result<void> string(std::string_view s) { return append_string(out_, s); }

  bool pretty_;
  std::string& out_;
};

}  // namespace

Result<std::string> dump(const Value& value, Style style) {
  return memory_failure_as_error([&]() -> Result<std::string> {
    // The text is built locally, so a failed dump hands no partial text to the caller.
    std::string out;
    ZELK_TRY(Writer(style, out).write(value, 0));
    return out;
  });
}

Result<Value> path_value(const std::filesystem::path& path) { return native_path_value(path.native()); }

Result<Value> native_path_value(std::string_view native) {
  // Refused here, when the value is made, since append_string would otherwise fail on the same
  // bytes at dump time.
  if (!text::is_valid_utf8(native)) return Error::json(std::string(kInvalidPath));
  return Value(native);
}
}  // namespace zelk::json
