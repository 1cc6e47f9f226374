// The tree parser: nlohmann's SAX events built into values, with positions and the typed
// readers' wording of syntax faults.

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>

#include "json_support.hpp"
#include "zelk/json.hpp"

namespace zelk::json {

using detail::is_json_space;
using detail::PlainRuns;
using detail::positioned;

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
  // With `plain`, the runs it names are passed over and `passed` counts their bytes.
  CountingIterator(const char* p, const char* base, std::size_t* pulled, const PlainRuns* plain = nullptr,
                   std::size_t* passed = nullptr)
      : p_(p), base_(base), pulled_(pulled), passed_(passed) {
    if (plain != nullptr) {
      next_ = plain->data();
      runs_end_ = plain->data() + plain->size();
    }
  }
  // The lexer takes a NUL byte for the end of the input, which would let "[1]\0junk" pass. JSON
  // never allows a raw NUL, so it is shown as another control character, which the lexer refuses.
  reference operator*() const { return *p_ == '\0' ? '\x01' : *p_; }
  CountingIterator& operator++() {
    ++p_;
    if (next_ != runs_end_ && p_ == base_ + next_->first) {
      p_ = base_ + next_->second;
      *passed_ += next_->second - next_->first;
      ++next_;
    }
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
  std::size_t* passed_ = nullptr;
  const std::pair<std::size_t, std::size_t>* next_ = nullptr;  // the next run passed over
  const std::pair<std::size_t, std::size_t>* runs_end_ = nullptr;
};

std::pair<std::size_t, std::size_t> line_column(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  const std::string_view before = text.substr(0, offset);
  const std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  const std::size_t nl = before.rfind('\n');
  const std::size_t column = nl == std::string_view::npos ? offset : offset - nl - 1;
  return {line, column};
}

// The typed readers' wording for a fault the lexer or parser found; nlohmann's own texts and
// exception ids never reach the user. `read` is the text up to the last byte the lexer took.
std::string fault_text(std::string_view what, std::string_view read) {
  // The library quotes the faulty token after "last read:"; its text, which could hold any of the
  // phrases below, is no part of the fault's kind.
  what = what.substr(0, what.find("; last read: '"));
  const auto has = [&](std::string_view part) { return what.find(part) != std::string_view::npos; };
  if (has("number overflow")) return "number out of range";
  if (has("control character")) return "control character (\\u0000-\\u001F) found while parsing a string";
  if (has("ill-formed UTF-8")) return "invalid unicode code point";
  if (has("must follow U+D800")) return "lone trailing surrogate in hex escape";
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

  // `passed`: the bytes the lexer was not shown (runs of plain characters), which its own count of
  // where a fault stands leaves out.
  ValueBuilder(std::string_view text, const std::size_t* pulled, std::size_t build_depth,
               const std::size_t* passed = nullptr)
      : text_(text), pulled_(pulled), passed_(passed), build_depth_(build_depth) {}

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
    if (passed_ != nullptr) position += *passed_;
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
  const std::size_t* passed_;
  std::size_t build_depth_;
  Value root_;
  std::vector<Value*> stack_;  // the built containers still open
  std::vector<bool> kinds_;    // every open container, true for an array
  std::vector<Key> keys_;
  std::string error_;
};

namespace detail {

std::string positioned(std::string message, std::string_view text, std::size_t offset) {
  const auto [line, column] = line_column(text, offset);
  return fmt::format("{} at line {} column {}", message, line, column);
}

std::string positioned(std::string message, const Input& input, std::size_t offset) {
  std::string piece(std::size_t{64} << 10, '\0');
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t at = 0; at < offset;) {
    auto got = input.read_at(at, piece.data(), std::min(piece.size(), offset - at));
    if (!got) return message;
    if (*got == 0) break;
    for (std::size_t i = 0; i < *got; ++i) {
      if (piece[i] == '\n') {
        ++line;
        line_start = at + i + 1;
      }
    }
    at += *got;
  }
  return fmt::format("{} at line {} column {}", message, line, offset - std::min(offset, line_start));
}

Result<Value> parse_with(std::string_view text, std::size_t build_depth, const PlainRuns& plain) {
  return memory_failure_as_error([&]() -> Result<Value> {
    std::size_t pulled = 0;
    std::size_t passed = 0;
    ValueBuilder builder(text, &pulled, build_depth, &passed);
    const bool ok =
        nlohmann::json::sax_parse(CountingIterator(text.data(), text.data(), &pulled, &plain, &passed),
                                  CountingIterator(text.data() + text.size(), text.data(), nullptr), &builder);
    return builder.finish(ok);
  });
}

}  // namespace detail

Result<Value> parse(std::string_view text) { return detail::parse_with(text, std::numeric_limits<std::size_t>::max()); }

Result<Value> parse_on_demand(std::string_view text) { return detail::parse_with(text, 1); }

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

}  // namespace zelk::json
