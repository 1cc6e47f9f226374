#include "zelk/json.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <new>
#include <optional>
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

// The search runs in insertion order, so of two members with the same key the first wins. A value
// that is not an object gives nullptr, just as a missing key does.
const Value* Value::find(std::string_view key) const {
  if (const auto* members = as_object()) {
    for (const Member& m : *members) {
      if (m.key == key) return &m.value;
    }
  }
  return nullptr;
}

// Pushing onto something that is not an array changes nothing and reports nothing; the item is
// dropped.
Value& Value::push(Value item) {
  if (auto* items = as_array()) items->push_back(std::move(item));
  return *this;
}

// The key is not looked up first, so pushing it twice keeps both members.
Value& Value::push(std::string key, Value item) {
  if (auto* members = as_object()) members->push_back({std::move(key), std::move(item)});
  return *this;
}

std::string Value::take_string() const {
  auto* s = std::get_if<std::string>(&data_);
  if (s == nullptr) return {};
  if (!transient_) return *s;
  transient_ = false;
  return std::move(*s);
}

// Both sides are built first because a container left pending holds no items yet and would compare
// as an empty one.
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
  // The counter belongs to the caller and is shared by all copies of the iterator, so it is right
  // whichever copy the lexer advances. An end iterator can go without one because equality looks
  // at the position alone.
  CountingIterator(const char* p, const char* base, std::size_t* pulled) : p_(p), base_(base), pulled_(pulled) {}
  // The lexer takes a NUL byte for the end of the input, which would let "[1]\0junk" pass. JSON
  // never allows a raw NUL, so it is shown as another control character, which the lexer refuses.
  reference operator*() const { return *p_ == '\0' ? '\x01' : *p_; }
  CountingIterator& operator++() {
    ++p_;
    // Measured from base and not from where the iterator started, so a parse that begins in the
    // middle of a text still yields offsets into the whole text.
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
  // The lexer counts the end of input as one more byte read, so a fault there arrives with an
  // offset past the text; without the clamp the column would be too large.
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

  // Keeps only a view of the text and a pointer to the counter, so both must outlive the builder.
  // The text has to start at the base the offsets are measured from, even if parsing begins later
  // in it.
  ValueBuilder(std::string_view text, const std::size_t* pulled, std::size_t build_depth)
      : text_(text), pulled_(pulled), build_depth_(build_depth) {}

  bool null() { return scalar(Value(), *pulled_); }
  bool boolean(bool b) { return scalar(Value(b), *pulled_); }
  bool number_integer(json::number_integer_t n) { return scalar(Value(n), number_end()); }
  bool number_unsigned(json::number_unsigned_t n) { return scalar(Value(n), number_end()); }
  bool number_float(json::number_float_t d, const json::string_t&) { return scalar(Value(d), number_end()); }
  // Below the build depth the string is ignored; true only tells nlohmann to go on.
  bool string(json::string_t& s) { return building() ? scalar(Value(std::move(s)), *pulled_) : true; }
  bool binary(json::binary_t&) { return false; }  // not produced by the JSON reader

  bool start_object(std::size_t) { return open(false); }
  bool start_array(std::size_t) { return open(true); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  // The key waits in keys_ until the event for its value arrives and place takes it. A nested
  // container is placed as soon as it opens, so at most one key is waiting at a time.
  bool key(json::string_t& k) {
    if (building()) keys_.push_back({std::move(k), *pulled_});
    return true;
  }

  // Returning false stops the parse, and finish then hands out the message stored here.
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) {
    error_ = positioned(syntax_message(position, ex.what()), text_, position);
    return false;
  }

  // A message stored by open or parse_error comes first. On success root_ is moved out, so the
  // builder is used up afterwards.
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
    // For "[12,3]" the counter stands at 4 once the comma has ended the 12, so 3 is returned, the
    // offset just past the digit 2. In the text "12" nothing follows, the last byte is a digit and
    // the counter 2 is already right.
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

  // Attaches a scalar or a just opened container to the innermost built container, or makes it the
  // root when none is open. In an object it uses up the waiting key.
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
    // Containers that are not built count as well. The test comes before the push, so kMaxDepth
    // open containers pass and one more fails. nlohmann makes no parse_error call after a handler
    // returns false, so the message is set here.
    if (kinds_.size() >= kMaxDepth) {
      error_ = positioned("recursion limit exceeded", text_, *pulled_);
      return false;
    }
    // Read before the push, because what matters is whether the container itself stands at a built
    // depth, not its contents.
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

  // Gives the address of the value that place has just stored, which close later needs to set its
  // end. stack_ must still end in the parent, so open calls this before its own push takes effect.
  Value* last_placed() {
    if (stack_.empty()) return &root_;
    Value& parent = *stack_.back();
    if (auto* items = std::get_if<Value::Array>(&parent.data_)) return &items->back();
    return &std::get<Value::Object>(parent.data_).back().value;
  }

  bool close() {
    // Popped first so that building tests the depth of the container itself, as open did; stack_
    // has an entry for it exactly when that test is true.
    kinds_.pop_back();
    if (!building()) return true;
    Value& v = *stack_.back();
    // With a build depth of 1, the inner array of "[1,[2,3]]" closes at depth 1 and is marked
    // pending without items, while the outer one closes at depth 0 with both its items in place.
    v.end = *pulled_;
    // A container at the build depth keeps its items for later.
    if (kinds_.size() == build_depth_) v.pending_ = text_.data();
    stack_.pop_back();
    return true;
  }

  std::string syntax_message(std::size_t position, std::string_view what) const {
    // Once the root is complete, a fault means that more text followed, whatever nlohmann says
    // about it.
    if (root_done()) return "trailing characters";
    // A position beyond the text means the lexer ran into the end of the input. The last byte that
    // is not white space then decides: after "[1," a value is missing, after "[1" the list is
    // unfinished.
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

// A depth that kinds_ cannot exceed, so everything is built and nothing is left pending.
constexpr std::size_t kBuildAll = std::numeric_limits<std::size_t>::max();

// Runs `work`; running out of memory in it is reported as kOutOfMemory.
template <class Work>
auto memory_failure_as_error(Work&& work) -> decltype(work()) {
  // Both handlers are empty so that control falls to the shared return below; other exceptions
  // pass through.
  try {
    return work();
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  return Error::json(std::string(kOutOfMemory));
}

Result<Value> parse_with(std::string_view text, std::size_t build_depth) {
  return memory_failure_as_error([&]() -> Result<Value> {
    // The iterator writes this counter as the lexer reads, and the builder looks at it when an
    // event arrives.
    std::size_t pulled = 0;
    ValueBuilder builder(text, &pulled, build_depth);
    const bool ok = nlohmann::json::sax_parse(CountingIterator(text.data(), text.data(), &pulled),
                                              CountingIterator(text.data() + text.size(), text.data(), nullptr),
                                              &builder);
    return builder.finish(ok);
  });
}

}  // namespace

// The result is built in full and has no pending containers that would point into text.
Result<Value> parse(std::string_view text) { return parse_with(text, kBuildAll); }

// Builds the root and its direct items. Containers among those items stay pending and point into
// text, so text has to outlive the result.
Result<Value> parse_on_demand(std::string_view text) { return parse_with(text, 1); }

// Fills a pending container by parsing its own stretch of text as if it were a root. Its nested
// containers become pending in turn, so one call opens one level.
void Value::build_pending_items() const {
  // The text was checked whole when it was parsed; this reads one level of it again.
  const char* base = pending_;
  // The view starts at base and not at begin, so inner values get offsets into the whole text and
  // error positions stay right.
  const std::string_view text(base, end);
  std::size_t pulled = begin;
  ValueBuilder builder(text, &pulled, 1);
  const bool ok = nlohmann::json::sax_parse(CountingIterator(base + begin, base, &pulled),
                                            CountingIterator(base + end, base, nullptr), &builder);
  // Only the contents are taken over, since begin and end are already set. If memory runs out
  // above, the exception leaves pending_ set and the value still counts as unbuilt.
  if (ok) data_ = std::move(builder.root().data_);
  pending_ = nullptr;
}

// Pulls values from the text one at a time and accepts exactly what the tree parser accepts (the
// fuzz checks compare the two): punctuation, literals, strings and 64-bit integers it reads itself,
// other numbers one token at a time with nlohmann's own lexer, so they convert exactly as in the
// tree. Arrays and objects come out as streamed values whose items the typed reader takes through
// Reader::items and Reader::members; the cursor keeps only the stack of open containers. Any syntax
// fault just stops it: the message is then the tree parser's, which names the fault exactly as
// before (the text is checked again for it, which costs time, not memory).
class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {
    // JSON never allows a raw NUL byte; the tree parser names where it stands.
    if (std::memchr(text.data(), '\0', text.size()) != nullptr) failed_ = true;
    if (text_.starts_with("\xEF\xBB\xBF")) at_ = 3;  // a byte-order mark, as the lexer skips it
  }

  // The top-level value.
  bool root(Value& out) { return !failed_ && value(scan(), out); }

  // The next item of the streamed container at the top of the stack: true with the item (and for
  // an object its key), false at its end or on a syntax fault.
  bool next(const Value& container, Value& item, std::string* key, std::size_t* key_end) {
    if (failed_ || frames_.size() != container.cursor_depth_ + 1) return false;
    Frame& f = frames_.back();
    Token t = scan();
    const Token close = f.array ? Token::end_array : Token::end_object;
    if (t == close) {
      container.end = at_;
      frames_.pop_back();
      return false;
    }
    if (f.any) {
      if (t != Token::value_separator) return fail();
      t = scan();
    }
    f.any = true;
    if (!f.array) {
      if (t != Token::value_string) return fail();
      if (key != nullptr) *key = std::move(string_);
      if (key_end != nullptr) *key_end = at_;
      if (scan() != Token::name_separator) return fail();
      t = scan();
    }
    return value(t, item);
  }

  // Reads and drops everything of the containers open deeper than `depth`.
  bool skip_to(std::size_t depth) {
    Value item;
    std::string key;
    while (!failed_ && frames_.size() > depth) {
      Value& top = frames_.back().value;
      (void)next(top, item, &key, nullptr);
    }
    return !failed_;
  }

  // After the top-level value: only white space may follow.
  bool finish() {
    if (!skip_to(0)) return false;
    return scan() == Token::end_of_input || fail();
  }

 private:
  using Lexer = nlohmann::detail::lexer<nlohmann::json, nlohmann::detail::iterator_input_adapter<const char*>>;
  using Token = Lexer::token_type;

  struct Frame {
    bool array;
    bool any = false;  // an item has been read
    Value value;       // stands for the container while it is skipped
  };

  Token scan() {
    while (at_ < text_.size() && is_json_space(text_[at_])) ++at_;
    if (at_ == text_.size()) return Token::end_of_input;
    switch (text_[at_]) {
      case '[': ++at_; return Token::begin_array;
      case ']': ++at_; return Token::end_array;
      case '{': ++at_; return Token::begin_object;
      case '}': ++at_; return Token::end_object;
      case ':': ++at_; return Token::name_separator;
      case ',': ++at_; return Token::value_separator;
      case 't': return literal("true", Token::literal_true);
      case 'f': return literal("false", Token::literal_false);
      case 'n': return literal("null", Token::literal_null);
      case '"': return string_token();
      case '-': return number();
      default: return text_[at_] >= '0' && text_[at_] <= '9' ? number() : Token::parse_error;
    }
  }

  // A string as the library's lexer reads it: UTF-8 well formed, no raw control character, the
  // JSON escapes, and \u escapes pairing surrogates. Decoded straight into string_, so even a huge
  // string is held once besides the text.
  Token string_token() {
    string_.clear();
    std::size_t i = at_ + 1;
    std::size_t run = i;  // the start of the bytes not yet copied
    while (true) {
      if (i >= text_.size()) return Token::parse_error;
      const auto c = static_cast<unsigned char>(text_[i]);
      if (c == '"') break;
      if (c < 0x20) return Token::parse_error;
      if (c < 0x80 && c != '\\') {
        ++i;
        continue;
      }
      if (c >= 0x80) {
        const text::Decoded d = text::decode_at(text_, i);
        if (!d.valid) return Token::parse_error;
        i += d.length;
        continue;
      }
      string_.append(text_.data() + run, i - run);
      if (i + 1 >= text_.size()) return Token::parse_error;
      const char e = text_[i + 1];
      i += 2;
      switch (e) {
        case '"': string_ += '"'; break;
        case '\\': string_ += '\\'; break;
        case '/': string_ += '/'; break;
        case 'b': string_ += '\b'; break;
        case 'f': string_ += '\f'; break;
        case 'n': string_ += '\n'; break;
        case 'r': string_ += '\r'; break;
        case 't': string_ += '\t'; break;
        case 'u': {
          auto cp = hex4(i - 2);
          if (!cp) return Token::parse_error;
          i += 4;
          if (*cp >= 0xDC00 && *cp <= 0xDFFF) return Token::parse_error;  // a trailing one alone
          if (*cp >= 0xD800 && *cp <= 0xDBFF) {
            const auto low = hex4(i);
            if (!low || *low < 0xDC00 || *low > 0xDFFF) return Token::parse_error;
            cp = 0x10000 + ((*cp - 0xD800) << 10) + (*low - 0xDC00);
            i += 6;
          }
          string_ += text::encode(*cp);
          break;
        }
        default: return Token::parse_error;
      }
      run = i;
    }
    string_.append(text_.data() + run, i - run);
    at_ = i + 1;
    return Token::value_string;
  }

  // The code unit of "\uXXXX" at `at` (the backslash); advances nothing.
  std::optional<char32_t> hex4(std::size_t at) {
    if (at + 6 > text_.size() || text_[at] != '\\' || text_[at + 1] != 'u') return std::nullopt;
    char32_t v = 0;
    for (std::size_t k = at + 2; k < at + 6; ++k) {
      const char h = text_[k];
      const int digit = h >= '0' && h <= '9'   ? h - '0'
                        : h >= 'a' && h <= 'f' ? h - 'a' + 10
                        : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                               : -1;
      if (digit < 0) return std::nullopt;
      v = (v << 4) | static_cast<char32_t>(digit);
    }
    return v;
  }

  Token literal(std::string_view word, Token token) {
    if (text_.substr(at_, word.size()) != word) return Token::parse_error;
    at_ += word.size();
    return token;
  }

  // An integer that fits 64 bits, read here; any other number goes to the library's lexer.
  Token number() {
    const auto digit = [&](std::size_t i) { return i < text_.size() && text_[i] >= '0' && text_[i] <= '9'; };
    const bool negative = text_[at_] == '-';
    std::size_t i = at_ + (negative ? 1 : 0);
    if (!digit(i)) return lexed();
    if (text_[i] == '0') {
      ++i;  // a leading zero is a number of its own, as the lexer reads it
    } else {
      while (digit(i)) ++i;
    }
    if (i < text_.size() && (text_[i] == '.' || text_[i] == 'e' || text_[i] == 'E')) return lexed();
    const char* first = text_.data() + at_;
    const char* last = text_.data() + i;
    std::from_chars_result r{};
    if (negative) {
      r = std::from_chars(first, last, integer_);
    } else {
      r = std::from_chars(first, last, unsigned_);
    }
    if (r.ec != std::errc() || r.ptr != last) return lexed();  // too large: a floating-point number
    at_ = i;
    return negative ? Token::value_integer : Token::value_unsigned;
  }

  // One token read by the library's lexer: numbers with a fraction or an exponent, or too large.
  Token lexed() {
    Lexer lexer(nlohmann::detail::input_adapter(text_.data() + at_, text_.data() + text_.size()));
    const Token t = lexer.scan();
    switch (t) {
      case Token::value_unsigned: unsigned_ = lexer.get_number_unsigned(); break;
      case Token::value_integer: integer_ = lexer.get_number_integer(); break;
      case Token::value_float: float_ = lexer.get_number_float(); break;
      default: return Token::parse_error;  // punctuation and literals are not lexed here
    }
    at_ += lexer.get_position().chars_read_total;
    return t;
  }

  bool fail() {
    failed_ = true;
    return false;
  }

  bool scalar(Value v, Value& out) {
    v.end = at_;
    out = std::move(v);
    return true;
  }

  bool value(Token t, Value& out) {
    switch (t) {
      case Token::literal_null: return scalar(Value(), out);
      case Token::literal_true: return scalar(Value(true), out);
      case Token::literal_false: return scalar(Value(false), out);
      case Token::value_string: {
        Value v(std::move(string_));
        v.transient_ = true;  // a reader may take the text instead of copying it
        return scalar(std::move(v), out);
      }
      case Token::value_unsigned: return scalar(Value(unsigned_), out);
      case Token::value_integer: return scalar(Value(integer_), out);
      case Token::value_float:
        if (!std::isfinite(float_)) return fail();  // the parser's "number out of range"
        return scalar(Value(float_), out);
      case Token::begin_array:
      case Token::begin_object: {
        if (frames_.size() >= kMaxDepth) return fail();
        const bool array = t == Token::begin_array;
        out = array ? Value::array() : Value::object();
        out.begin = at_ - 1;
        out.end = Value::npos;
        out.cursor_ = this;
        out.cursor_depth_ = frames_.size();
        frames_.push_back({array, false, {}});
        frames_.back().value = out;
        return true;
      }
      default: return fail();
    }
  }

  std::string_view text_;
  std::size_t at_ = 0;  // the next byte to read
  std::string string_;  // the last string or key read
  std::uint64_t unsigned_ = 0;
  std::int64_t integer_ = 0;
  double float_ = 0;
  std::vector<Frame> frames_;
  bool failed_ = false;
};

Result<void> read_text(std::string_view text,
                       const std::function<Result<void>(const Reader&, const Value&)>& read) {
  return memory_failure_as_error([&]() -> Result<void> {
    Cursor cursor(text);
    const Reader reader(text);
    Value root;
    Result<void> result = ok();
    if (cursor.root(root)) result = read(reader, root);
    // Whatever the record left unread is still checked: a syntax fault anywhere wins.
    if (cursor.finish()) return result;
    auto checked = parse_with(text, 0);
    if (!checked) return std::move(checked).error();
    return Error::json(positioned("expected value", text, 0));  // the two readers disagree: never expected
  });
}

// ---- Writing --------------------------------------------------------------------------------

namespace {
constexpr std::string_view kInvalidPath = "path contains invalid UTF-8 characters";
}  // namespace

// UTF-8 kept as it is; only what JSON requires is escaped. The text between two escapes goes in
// one piece: histories are mostly long paths with nothing to escape.
Result<void> append_string(std::string& out, std::string_view s) {
  out += '"';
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

Result<void> append_path(std::string& out, std::string_view native) {
  if (!append_string(out, native)) return Error::json(std::string(kInvalidPath));
  return ok();
}

namespace {

class Writer {
 public:
  Writer(Style style, std::string& out) : pretty_(style == Style::Pretty), out_(out) {}

  // Appends v to out_, with depth as its indentation level, and calls itself for nested items. On
  // an error out_ keeps what was written so far, which dump then throws away.
  Result<void> write(const Value& v, std::size_t depth) {
    switch (v.type()) {
      case Type::Null: out_ += "null"; break;
      case Type::Bool: out_ += *v.as_bool() ? "true" : "false"; break;
      case Type::Unsigned: fmt::format_to(std::back_inserter(out_), "{}", *v.as_unsigned()); break;
      case Type::Negative: fmt::format_to(std::back_inserter(out_), "{}", *v.as_negative()); break;
      // nlohmann keeps ".0" on whole numbers such as 2.0 and writes null for NaN and the
      // infinities.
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
    // In pretty style one item at depth 0 gives the bracket, a newline, two spaces, the item, a
    // newline and the closing bracket. An empty container skips both indents and comes out as "[]"
    // or "{}".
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

  Result<void> string(std::string_view s) { return append_string(out_, s); }

  bool pretty_;
  std::string& out_;
};

}  // namespace

Result<std::string> dump(const Value& value, Style style) {
  return memory_failure_as_error([&]() -> Result<std::string> {
    std::string out;
    ZELK_TRY(Writer(style, out).write(value, 0));
    return out;
  });
}

Result<Value> path_value(const std::filesystem::path& path) { return native_path_value(path.native()); }

Result<Value> native_path_value(std::string_view native) {
  if (!text::is_valid_utf8(native)) return Error::json(std::string(kInvalidPath));
  return Value(native);
}

// ---- Reading --------------------------------------------------------------------------------

namespace {

// A text from the file as a message shows it: its first kQuotedCharacters characters, then an
// ellipsis, so a huge value cannot make a huge message.
constexpr std::size_t kQuotedCharacters = 40;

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
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
  std::string out = std::signbit(d) ? "-" : "";
  d = std::fabs(d);
  if (d == 0) return out + "0.0";
  char buf[64];
  // Without a precision to_chars gives the shortest digits that read back exactly. For 123.45
  // digits becomes "12345", exp10 is 2 and kk, the number of digits before the decimal point, is
  // 3.
  const auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  const std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));  // "1.2345e+02"
  const std::size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e)) {
    if (c != '.') digits += c;
  }
  int exp10 = 0;
  // from_chars refuses a leading plus sign but takes a minus, so only the plus is stepped over.
  std::from_chars(sci.data() + e + (sci[e + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exp10);
  const int length = static_cast<int>(digits.size());
  const int kk = exp10 + 1;  // 10^(kk-1) <= d < 10^kk
  // Whole numbers are padded with zeros: 1e15 has one digit and kk 16, so 15 zeros follow. 1e16
  // has kk 17 and falls through to the exponent form.
  if (length <= kk && kk <= 16) return out + digits + std::string(static_cast<std::size_t>(kk - length), '0') + ".0";
  // The point falls inside the digits: "12345" with kk 3 becomes "123.45".
  if (0 < kk && kk <= 16) return out + digits.substr(0, kk) + "." + digits.substr(kk);
  // 0.0001 has kk -3, so three zeros go before its digit; 1e-6 has kk -5 and takes the exponent
  // form.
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
  // An integer that does not fit is an invalid value, not an invalid type: for u8 both 300 and -1
  // fail that way, while 1.0 is a float and so an invalid type. out is written only on success.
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
    // The limit is converted to unsigned so that both sides of the comparison have the same
    // signedness. For i32, 2147483648 is refused here.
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

// An offset of npos means the value has no known place in a text, so the message goes out without
// a position.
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

// Points just past the container's closing bracket, while a type error for a container points at
// its opening one.
Error Reader::invalid_length(std::size_t length, std::string_view expected, const Value& at) const {
  return error(fmt::format("invalid length {}, expected {}", length, expected), at.end);
}

Result<void> Reader::items(const Value& array, ItemFn item) const {
  if (array.cursor_ == nullptr) {
    if (const auto* built = array.as_array()) {
      for (const Value& v : *built) ZELK_TRY(item(v));
    }
    return ok();
  }
  Cursor& cursor = *array.cursor_;
  Value v;
  while (cursor.next(array, v, nullptr, nullptr)) {
    ZELK_TRY(item(v));
    // An item the record did not read through is skipped here, so the next one can follow.
    if (v.cursor_ != nullptr && !cursor.skip_to(array.cursor_depth_ + 1)) break;
  }
  return ok();  // a syntax fault is reported by read_text, which knows the whole text
}

Result<void> Reader::members(const Value& object, MemberFn member) const {
  if (object.cursor_ == nullptr) {
    if (const auto* built = object.as_object()) {
      for (const Member& m : *built) ZELK_TRY(member(m.key, m.key_end, m.value));
    }
    return ok();
  }
  Cursor& cursor = *object.cursor_;
  Value v;
  std::string key;
  std::size_t key_end = Value::npos;
  while (cursor.next(object, v, &key, &key_end)) {
    ZELK_TRY(member(key, key_end, v));
    if (v.cursor_ != nullptr && !cursor.skip_to(object.cursor_depth_ + 1)) break;
  }
  return ok();
}

std::string_view Reader::number_text(const Value& number) const {
  if (!positioned_ || number.end == Value::npos || number.end > source_.size()) return {};
  const auto in_number = [](char c) {
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
  };
  std::size_t start = number.end;
  while (start > 0 && in_number(source_[start - 1])) --start;
  return source_.substr(start, number.end - start);
}

Result<void> Reader::read_struct(const Value& v, std::string_view name, std::initializer_list<Field> fields) const {
  if (v.type() == Type::Object) {
    std::vector<bool> seen(fields.size(), false);
    ZELK_TRY(members(v, [&](const std::string& key, std::size_t key_end, const Value& value) -> Result<void> {
      const auto it = std::find_if(fields.begin(), fields.end(), [&](const Field& f) { return f.name == key; });
      if (it == fields.end()) return ok();  // unknown members are skipped whatever their value
      const auto index = static_cast<std::size_t>(it - fields.begin());
      if (seen[index]) return error(fmt::format("duplicate field `{}`", key), key_end);
      seen[index] = true;
      return it->read(*this, value, it->target);
    }));
    std::size_t index = 0;
    for (const Field& f : fields) {
      if (!seen[index++] && f.required) return error(fmt::format("missing field `{}`", f.name), v.end);
    }
    return ok();
  }
  if (v.type() == Type::Array) {
    const std::size_t n = fields.size();
    std::size_t count = 0;
    ZELK_TRY(items(v, [&](const Value& item) -> Result<void> {
      if (++count > n) return ok();  // only counted
      const Field& f = *(fields.begin() + (count - 1));
      return f.read(*this, item, f.target);
    }));
    if (count < n) {
      return invalid_length(count, fmt::format("struct {} with {} element{}", name, n, n == 1 ? "" : "s"), v);
    }
    if (count > n) return invalid_length(count, "fewer elements in array", v);
    return ok();
  }
  return invalid_type(v, fmt::format("struct {}", name));
}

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
  if (payload && !payload->is_null()) return invalid_type(*payload, "unit");
  return static_cast<std::size_t>(it - names.begin());
}

Result<void> read_json(const Reader& r, const Value& v, std::string& out) {
  if (v.as_string() == nullptr) return r.invalid_type(v, "a string");
  out = v.take_string();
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

// Integers are accepted too, so 2 reads as 2.0. Beyond 2^53 an integer may be rounded, as a double
// cannot hold each of them.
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
  if (v.as_string() == nullptr) return r.invalid_type(v, "path string");
  out = v.take_string();
  return ok();
}

}  // namespace zelk::json
