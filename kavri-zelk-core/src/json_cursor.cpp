// Reading text item by item: the cursor that pulls one value at a time, and the typed reader's
// walk over the items and members it hands out.

#include <fmt/format.h>
#include <malloc.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>

#include "json_support.hpp"
#include "zelk/json.hpp"
#include "zelk/text.hpp"

namespace zelk::json {

using detail::is_json_space;
using detail::memory_failure_as_error;
using detail::parse_with;
using detail::PlainRuns;
using detail::positioned;

// Pulls values from the text one at a time and accepts exactly what the tree parser accepts (the
// fuzz checks compare the two): punctuation, literals, strings and 64-bit integers it reads itself,
// other numbers one token at a time with nlohmann's own lexer, so they convert exactly as in the
// tree. Arrays and objects come out as streamed values whose items the typed reader takes through
// Reader::items and Reader::members; the cursor keeps only the stack of open containers. Any syntax
// fault just stops it: the message is then the tree parser's, which names the fault exactly as
// before (the text is checked again for it, which costs time, not memory).
//
// The text is a window: the whole text, or a piece of an input. A token that runs past the end
// of a piece is read again once the window holds more (`short_`), so every scanner sees a token
// whole; offsets handed out are the input's.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : eof_(true), text_(text) {
    // JSON never allows a raw NUL byte; the tree parser names where it stands.
    if (std::memchr(text.data(), '\0', text.size()) != nullptr) failed_ = true;
  }
  explicit Cursor(const Input& input) : input_(&input) {}

  // The top-level value.
  bool root(Value& out) {
    while (!failed_ && !eof_ && text_.size() < 3) (void)more();
    if (text_.starts_with("\xEF\xBB\xBF")) at_ = 3;  // a byte-order mark, as the lexer skips it
    return !failed_ && value(scan(), out);
  }

  // The runs of plain characters of the strings the window slid over so far (the long ones), which
  // the tree parser may pass over when it names a fault.
  PlainRuns take_plain_runs() { return std::move(plain_); }

  // Where reading the input failed, if it did: that, not the syntax, is the outcome.
  const std::optional<Error>& input_error() const { return input_error_; }
  // The bytes of the input held at the moment.
  const std::size_t* window_bytes() const { return &held_; }
  // The input's offset just past the window.
  std::uint64_t window_end() const { return base_ + text_.size(); }
  // Where a number too long to read stands, when the reading stopped at one.
  const std::optional<std::size_t>& long_number() const { return long_number_; }

  // The next item of the streamed container at the top of the stack: true with the item (and for
  // an object its key), false at its end or on a syntax fault.
  bool next(const Value& container, Value& item, std::string* key, std::size_t* key_end) {
    if (failed_ || frames_.size() != container.cursor_depth_ + 1) return false;
    Frame& f = frames_.back();
    Token t = scan();
    const Token close = f.array ? Token::end_array : Token::end_object;
    if (t == close) {
      container.end = offset(at_);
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
      if (key_end != nullptr) *key_end = offset(at_);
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

  // The next token; a token cut by the end of the window is scanned again with more of the input.
  Token scan() {
    for (;;) {
      while (at_ < text_.size() && is_json_space(text_[at_])) ++at_;
      if (at_ == text_.size()) {
        if (eof_) return Token::end_of_input;
        if (!more()) return Token::parse_error;
        continue;
      }
      short_ = false;
      const Token t = token();
      if (!short_) return t;
      if (!more()) return Token::parse_error;
    }
  }

  // Whether `n` bytes from `i` lie past the window: at the end of the input they are missing, else
  // the token is short and is read again.
  bool past(std::size_t i, std::size_t n = 1) {
    if (i + n <= text_.size()) return false;
    if (!eof_) short_ = true;
    return true;
  }

  Token token() {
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
  // JSON escapes, and \u escapes pairing surrogates. Decoded straight into string_. A string that
  // runs past the window slides it on as it is read, and is sized once from where its closing
  // quote turns out to be, so even a huge string is held once, at its own size.
  Token string_token() {
    string_.clear();
    std::size_t i = at_ + 1;
    std::size_t run = i;  // the start of the bytes not yet copied
    bool sized = false;
    // From here on fewer bytes are left in the window than the longest escape, a surrogate pair
    // "\uD83D\uDE00", takes.
    auto slide_at = [&] { return eof_ ? text_.size() : text_.size() - std::min<std::size_t>(12, text_.size()); };
    std::size_t slide = slide_at();
    while (true) {
      if (i >= slide && !eof_) {
        string_.append(text_.data() + run, i - run);
        passable(offset(run), offset(i));
        if (!sized) {
          sized = true;
          size_rest(i);
        }
        at_ = i;
        if (!more()) return Token::parse_error;
        i = at_;
        run = i;
        slide = slide_at();
        continue;
      }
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

  // Notes [from, to) of the input as plain characters of a string (a string is plain up to where the
  // window slides on), joined to the run it continues.
  void passable(std::size_t from, std::size_t to) {
    if (from == to) return;
    if (!plain_.empty() && plain_.back().second == from) {
      plain_.back().second = to;
    } else {
      plain_.emplace_back(from, to);
    }
  }

  // Reserves room in string_ for the rest of a string from `i` of the window, found by reading on
  // in the input to its closing quote (the text between is at least as long as what it decodes
  // to). Nothing is reserved when the input ends or fails first: the string is refused then anyway.
  void size_rest(std::size_t i) {
    std::string piece(std::size_t{4} << 10, '\0');
    bool escaped = false;
    for (std::uint64_t at = offset(i);;) {
      auto got = input_->read_at(at, piece.data(), piece.size());
      if (!got || *got == 0) return;
      for (std::size_t k = 0; k < *got; ++k) {
        const char c = piece[k];
        if (escaped) {
          escaped = false;
        } else if (c == '\\') {
          escaped = true;
        } else if (c == '"') {
          string_.reserve(string_.size() + static_cast<std::size_t>(at + k - offset(i)));
          return;
        }
      }
      at += *got;
      if (*got == piece.size() && piece.size() < kFirstPiece) piece.resize(piece.size() * 2);
    }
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
    if (!eof_ && past(at_, word.size())) return Token::parse_error;
    if (text_.substr(at_, word.size()) != word) return Token::parse_error;
    at_ += word.size();
    return token;
  }

  // An integer that fits 64 bits, read here; any other number goes to the library's lexer.
  Token number() {
    // A number is read whole: its characters, and the one after it, must all be in the window.
    std::size_t run = at_;
    while (run < text_.size() && is_number_char(text_[run])) ++run;
    // No writer makes numbers this long; refused, a crafted one is never held whole (the window
    // would widen to it and the library's lexer copy it twice).
    if (run - at_ > kMaxNumberLength) {
      long_number_ = offset(at_);
      return Token::parse_error;
    }
    if (!eof_ && past(run)) return Token::parse_error;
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

  static bool is_number_char(char c) {
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
  }

  // Moves the window on: keeps the bytes from at_ (the token being read) and reads the next piece
  // after them, widening the window while a single token fills it. False when the input fails.
  bool more() {
    if (input_ == nullptr || eof_) return false;
    const std::size_t keep = text_.size() - at_;
    // Room for at least as much again as is kept, so a long token doubles the window each time; a
    // small first window for the many small files.
    const std::size_t first =
        input_->size_hint() > 0 ? std::min<std::uint64_t>(kFirstPiece, input_->size_hint() + 1) : kFirstPiece;
    const std::size_t want = std::max(buffer_.empty() ? first : kPiece, 2 * keep);
    if (buffer_.size() < want || buffer_.size() > 4 * want) {
      std::string wider(want, '\0');
      if (keep > 0) std::memcpy(wider.data(), text_.data() + at_, keep);
      buffer_.swap(wider);
    } else if (keep > 0) {
      std::memmove(buffer_.data(), text_.data() + at_, keep);
    }
    base_ += at_;
    at_ = 0;
    std::size_t filled = keep;
    auto got = input_->read_at(base_ + keep, buffer_.data() + filled, buffer_.size() - filled);
    if (!got) {
      input_error_ = std::move(got).error();
      text_ = std::string_view(buffer_.data(), filled);
      return fail();
    }
    if (*got == 0) eof_ = true;
    // JSON never allows a raw NUL byte; the tree parser names where it stands.
    if (std::memchr(buffer_.data() + filled, '\0', *got) != nullptr) failed_ = true;
    filled += *got;
    text_ = std::string_view(buffer_.data(), filled);
    held_ = buffer_.size();
    return !failed_;
  }

  // The input's offset of a place in the window.
  std::size_t offset(std::size_t i) const { return static_cast<std::size_t>(base_) + i; }

  bool fail() {
    failed_ = true;
    return false;
  }

  bool scalar(Value v, Value& out) {
    v.end = offset(at_);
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
        out.begin = offset(at_ - 1);
        out.end = Value::npos;
        out.cursor_ = this;
        out.cursor_depth_ = frames_.size();
        frames_.push_back(Frame{array, false, out});
        return true;
      }
      default: return fail();
    }
  }

  static constexpr std::size_t kPiece = std::size_t{1} << 20;
  static constexpr std::size_t kFirstPiece = std::size_t{64} << 10;

  const Input* input_ = nullptr;
  std::string buffer_;      // the window's bytes, for an input
  std::size_t held_ = 0;    // buffer_'s size
  std::uint64_t base_ = 0;  // the input's offset of the window's first byte
  bool eof_ = false;        // the window ends where the text ends
  bool short_ = false;      // the token being scanned runs past the window
  std::optional<Error> input_error_;
  std::string_view text_;
  std::size_t at_ = 0;  // the next byte to read, in the window
  std::string string_;  // the last string or key read
  std::uint64_t unsigned_ = 0;
  std::int64_t integer_ = 0;
  double float_ = 0;
  std::vector<Frame> frames_;
  bool failed_ = false;
  PlainRuns plain_;
  std::optional<std::size_t> long_number_;
};

namespace {

std::string long_number_text() { return fmt::format("number longer than {} characters", kMaxNumberLength); }

}  // namespace

Result<void> read_text(std::string_view text, const std::function<Result<void>(const Reader&, const Value&)>& read) {
  return memory_failure_as_error([&]() -> Result<void> {
    Cursor cursor(text);
    const Reader reader(text);
    Value root;
    Result<void> result = ok();
    if (cursor.root(root)) result = read(reader, root);
    // Whatever the record left unread is still checked: a syntax fault anywhere wins.
    if (cursor.finish()) return result;
    if (const auto& at = cursor.long_number()) return Error::json(positioned(long_number_text(), text, *at));
    ZELK_TRY(parse_with(text, 0));
    return Error::json(positioned("expected value", text, 0));  // the two readers disagree: never expected
  });
}

namespace {

// The input up to `end` (or its end), for the message of a syntax fault.
Result<std::string> read_text_to(const Input& input, std::uint64_t end) {
  std::string text;
  text.reserve(static_cast<std::size_t>(std::min(input.size_hint(), end)));
  std::string piece(std::size_t{64} << 10, '\0');
  while (text.size() < end) {
    auto got = input.read_at(text.size(), piece.data(), std::min<std::uint64_t>(piece.size(), end - text.size()));
    if (!got) return std::move(got).error();
    if (*got == 0) break;
    text.append(piece.data(), *got);
  }
  return text;
}

}  // namespace

Result<void> read_input(const Input& input, std::uint64_t memory_limit,
                        const std::function<Result<void>(const Reader&, const Value&)>& read,
                        const std::function<void()>& forget) {
  bool syntax_fault = false;
  PlainRuns plain;
  std::uint64_t seen = 0;  // where the window ended when the fault was found
  auto outcome = memory_failure_as_error([&]() -> Result<void> {
    Cursor cursor(input);
    Budget budget{memory_limit, 0, cursor.window_bytes()};
    const Reader reader(input, budget);
    Value root;
    Result<void> result = ok();
    if (cursor.root(root)) result = read(reader, root);
    const bool well_formed = cursor.finish();
    if (cursor.input_error()) return *cursor.input_error();
    if (const auto& at = cursor.long_number()) return Error::json(positioned(long_number_text(), input, *at));
    syntax_fault = !well_formed;
    if (syntax_fault) {
      plain = cursor.take_plain_runs();
      seen = cursor.window_end();
    }
    return result;
  });
  if (!syntax_fault) return outcome;
  // The fault is named from the text, which should not stand beside the records: they go first,
  // and the allocator gives their memory back rather than keep it beside the text.
  forget();
  ::malloc_trim(0);
  return memory_failure_as_error([&]() -> Result<void> {
    // The fault lies in what the window held, and its message is told from the text before it:
    // the rest, up to gigabytes of a sparse file, is never read.
    ZELK_TRY_ASSIGN(const std::string text, read_text_to(input, seen));
    // A file cut short by another process since: the runs past its end are gone with it.
    while (!plain.empty() && plain.back().second > text.size()) plain.pop_back();
    // The parser library holds each token twice and quotes a faulty one whole in its message: a
    // long string is passed over in all but its ends.
    ZELK_TRY(parse_with(text, 0, plain));
    return Error::json(positioned("expected value", text, 0));  // the two readers disagree: never expected
  });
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

}  // namespace zelk::json
