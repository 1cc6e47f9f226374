#pragma once
// JSON for the engine's and the store's records.
//
// Reading: `parse` turns text into a `Value` tree (members in document order, repeated members
// kept, integers apart from decimals, nesting limited), and a typed reader turns a Value into a
// record. Records read from text (`from_text`, `read_text`) never see a tree: the reader pulls
// values from the text one item at a time, so an array or object is never held whole, a member the
// record skips is only lexed, and what a record does not keep is dropped as soon as it is read.
// The same reading takes an `Input` in pieces (`from_input`, `read_input`), so a large file is never
// held whole, and holds what the records keep to a budget. Syntax errors win over a record's own
// errors wherever they stand, as if the text had been checked whole first. Messages use the customary wording of typed
// JSON readers: "missing field `segments` at line 1 column 18". Positions are given when the value was read from text
// (`from_text`); a value read on its own as part of a larger record (`from_value`) gives the bare message. Every
// failure is an Error::Json.
//
// A record reader is one overload found by argument-dependent lookup:
//
//   Result<void> read_json(const json::Reader& r, const json::Value& v, Thing& out) {
//     return r.read_struct(v, "Thing", {json::field("name", out.name), json::field("size", out.size)});
//   }
//
// Writing builds a Value and dumps it, pretty (two-space indent, one member per line, no final
// newline) or compact (no white space), members in the order they were added.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "zelk/result.hpp"

namespace zelk::json {

enum class Type : std::uint8_t { Null, Bool, Unsigned, Negative, Float, String, Array, Object };

struct Member;
class Cursor;

class Value {
 public:
  using Array = std::vector<Value>;
  using Object = std::vector<Member>;
  static constexpr std::size_t npos = std::string_view::npos;

  // Constructors touch the variant, which needs Member complete: they are defined below it.
  Value();  // null
  Value(std::nullptr_t);
  Value(bool b);
  template <class I>
  requires(std::is_integral_v<I> && !std::is_same_v<I, bool> && !std::is_same_v<I, char> &&
           !std::is_same_v<I, char32_t>) Value(I i) {
    if constexpr (std::is_signed_v<I>) {
      if (i < 0) {
        set_negative(static_cast<std::int64_t>(i));
        return;
      }
    }
    set_unsigned(static_cast<std::uint64_t>(i));
  }
  Value(double d);
  Value(std::string s);
  Value(std::string_view s);
  Value(const char* s);
  Value(const Value&);
  Value(Value&&) noexcept;
  Value& operator=(const Value&);
  Value& operator=(Value&&) noexcept;
  ~Value();
  // (No default arguments: they would need Member complete here.)
  static Value array();
  static Value array(Array items);
  static Value object();
  static Value object(Object members);

  Type type() const { return static_cast<Type>(data_.index()); }
  // The accessors of arrays and objects build the items of a value parsed on demand (`parse_on_demand`).
  bool is_null() const { return type() == Type::Null; }
  const bool* as_bool() const { return std::get_if<bool>(&data_); }
  const std::uint64_t* as_unsigned() const { return std::get_if<std::uint64_t>(&data_); }
  const std::int64_t* as_negative() const { return std::get_if<std::int64_t>(&data_); }  // always < 0
  const double* as_float() const { return std::get_if<double>(&data_); }
  const std::string* as_string() const { return std::get_if<std::string>(&data_); }
  // The string's text (empty for other values). A string handed out by a reading of text, which
  // lives only for the reader's call, gives its text away instead of copying it.
  std::string take_string() const;
  const Array* as_array() const;
  Array* as_array();
  const Object* as_object() const;
  Object* as_object();

  // The first member of that name of an object; nothing for other values.
  const Value* find(std::string_view key) const;
  // Appends to an array or an object (building values for the writer); returns *this.
  Value& push(Value item);
  Value& push(std::string key, Value item);

  // Where the value stood in the text it was parsed from; npos for values built in code.
  // `begin` is set for arrays and objects (their opening bracket), `end` is just after the value
  // (for an array or object read from text item by item: once its items have been read).
  std::size_t begin = npos;
  mutable std::size_t end = npos;

  friend bool operator==(const Value& a, const Value& b);  // by content, positions ignored

 private:
  friend class ValueBuilder;
  friend class Cursor;
  friend class Reader;
  void set_unsigned(std::uint64_t u);
  void set_negative(std::int64_t n);
  void build_items() const {
    if (pending_ != nullptr) build_pending_items();
  }
  void build_pending_items() const;

  // An array or object parsed on demand holds no items yet, only where its text is: `pending_` is
  // the start of the parsed text, `begin` and `end` delimit the value in it.
  mutable std::variant<std::monostate, bool, std::uint64_t, std::int64_t, double, std::string, Array, Object> data_;
  mutable const char* pending_ = nullptr;
  mutable bool transient_ = false;  // a string of a reading, which take_string may empty
  // An array or object read from text item by item holds no items: it stands for its place in
  // the reading that handed it out (Reader::items, Reader::members) and lives no longer.
  Cursor* cursor_ = nullptr;
  std::size_t cursor_depth_ = 0;  // its nesting depth there
};

struct Member {
  std::string key;
  Value value;
  std::size_t key_end = Value::npos;  // just after the key's closing quote

  friend bool operator==(const Member& a, const Member& b) { return a.key == b.key && a.value == b.value; }
};

inline Value::Value() = default;
inline Value::Value(std::nullptr_t) {}
inline Value::Value(bool b) : data_(b) {}
inline Value::Value(double d) : data_(d) {}
inline Value::Value(std::string s) : data_(std::move(s)) {}
inline Value::Value(std::string_view s) : data_(std::string(s)) {}
inline Value::Value(const char* s) : data_(std::string(s)) {}
inline Value::Value(const Value&) = default;
inline Value::Value(Value&&) noexcept = default;
inline Value& Value::operator=(const Value&) = default;
inline Value& Value::operator=(Value&&) noexcept = default;
inline Value::~Value() = default;
inline void Value::set_unsigned(std::uint64_t u) { data_ = u; }
inline void Value::set_negative(std::int64_t n) { data_ = n; }

inline const Value::Array* Value::as_array() const {
  build_items();
  return std::get_if<Array>(&data_);
}
inline Value::Array* Value::as_array() {
  build_items();
  return std::get_if<Array>(&data_);
}
inline const Value::Object* Value::as_object() const {
  build_items();
  return std::get_if<Object>(&data_);
}
inline Value::Object* Value::as_object() {
  build_items();
  return std::get_if<Object>(&data_);
}

// Deeper nesting than this is refused ("recursion limit exceeded"), so no input exhausts the stack.
inline constexpr std::size_t kMaxDepth = 127;

// Records read from text or an input refuse a longer number ("number longer than 1024 characters");
// the tree parser (`parse`) reads any.
inline constexpr std::size_t kMaxNumberLength = 1024;

// Parses one JSON value; white space may follow it, nothing else. Syntax errors name line and column.
Result<Value> parse(std::string_view text);

// The same check of the whole text, but arrays and objects below the top level are built when
// first opened. The value refers to the text, which must outlive it and every value taken from it;
// not to be shared between threads before it is read. Building can throw std::bad_alloc.
Result<Value> parse_on_demand(std::string_view text);

// What a failure to allocate while reading or writing JSON is reported as.
inline constexpr std::string_view kOutOfMemory = "out of memory";

enum class Style { Compact, Pretty };

// JSON text of a value, in time linear in its size. Fails on a string that is not valid UTF-8
// (and when memory runs out).
Result<std::string> dump(const Value& value, Style style);

// Appends `s` to `out` as a JSON string, quoted and escaped as `dump` writes strings; fails on text
// that is not valid UTF-8, `out` then holding part of it. For writers of fixed layouts that write
// their records straight to text.
Result<void> append_string(std::string& out, std::string_view s);
// The same for a path's native text, failing as path_value does.
Result<void> append_path(std::string& out, std::string_view native);

// A path as a JSON string; a path that is not valid UTF-8 fails with
// "path contains invalid UTF-8 characters".
Result<Value> path_value(const std::filesystem::path& path);
// The same for a path's native text.
Result<Value> native_path_value(std::string_view native);

// A non-owning reference to a callable, for callbacks that do not outlive the call they are passed to.
template <class Signature>
class FunctionRef;
template <class R, class... Args>
class FunctionRef<R(Args...)> {
 public:
  template <class F>
  requires(!std::is_same_v<std::remove_cvref_t<F>, FunctionRef>)
      FunctionRef(F&& f)  // NOLINT: implicit, like a function parameter
      : object_(const_cast<void*>(static_cast<const void*>(&f))), call_([](void* o, Args... args) -> R {
          return (*static_cast<std::remove_reference_t<F>*>(o))(std::forward<Args>(args)...);
        }) {}
  R operator()(Args... args) const { return call_(object_, std::forward<Args>(args)...); }

 private:
  void* object_;
  R (*call_)(void*, Args...);
};

class Reader;

// Text read in pieces, so that a large file is never held whole. `read_at` copies up to `n` bytes
// from `offset` into `out` and gives how many; 0 only at the end.
class Input {
 public:
  virtual ~Input() = default;
  virtual Result<std::size_t> read_at(std::uint64_t offset, char* out, std::size_t n) const = 0;
  // How long the input is expected to be, when known (0 otherwise): a text read whole is sized once.
  virtual std::uint64_t size_hint() const { return 0; }
};

// What the records read from an input may hold in memory, in bytes, and what they hold so far.
struct Budget {
  std::uint64_t limit = 0;
  std::uint64_t used = 0;
  const std::size_t* window = nullptr;  // the bytes of the input the reader holds at the moment
};

// One member of a record, for Reader::read_struct.
struct Field {
  std::string_view name;
  bool required = true;  // in object form; in array form every field is required
  Result<void> (*read)(const Reader&, const Value&, void*) = nullptr;
  void* target = nullptr;
};

class Reader {
 public:
  // Reads values parsed from `source`: messages end with " at line L column C".
  explicit Reader(std::string_view source) : source_(source), positioned_(true) {}
  // Reads values pulled from an input: messages positioned by reading the input again; what the
  // records keep is counted against the budget.
  Reader(const Input& input, Budget& budget) : input_(&input), budget_(&budget), positioned_(true) {}
  // Reads values on their own: bare messages.
  Reader() = default;

  // A JSON error at an offset of the source (no position when unknown or not positioned).
  Error error(std::string message, std::size_t offset) const;
  // "invalid type: string \"x\", expected u32", and the like.
  Error invalid_type(const Value& found, std::string_view expected) const;
  Error invalid_value(const Value& found, std::string_view expected) const;
  Error invalid_length(std::size_t length, std::string_view expected, const Value& at) const;

  // A record given as an object (any member order; unknown members skipped; a repeated member is
  // "duplicate field `x`"; a missing required one "missing field `x`", first in field order) or as an
  // array of its fields in order ("invalid length 1, expected struct X with 2 elements"; a longer
  // array "invalid length 3, expected fewer elements in array"). Other values:
  // "invalid type: ..., expected struct X".
  Result<void> read_struct(const Value& v, std::string_view name, std::initializer_list<Field> fields) const;

  // A variant written by name: a string, or an object with the name as its single key and null as
  // its value. Gives the index of the name in `names`; an unknown name is
  // "unknown variant `x`, expected one of `A`, `B`, `C`".
  Result<std::size_t> read_variant(const Value& v, std::span<const std::string_view> names) const;

  // Hands each item of an array to `item`, in order, and stops at its first error; each item lives
  // only during its call. Works on streamed and built arrays alike.
  using ItemFn = FunctionRef<Result<void>(const Value&)>;
  Result<void> items(const Value& array, ItemFn item) const;
  // The same for the members of an object: the key, where the key ends in the source, the value.
  using MemberFn = FunctionRef<Result<void>(const std::string&, std::size_t, const Value&)>;
  Result<void> members(const Value& object, MemberFn member) const;

  // The source text of a number read from text ("18446744073709551616"); empty for values built in
  // code or read from an input.
  std::string_view number_text(const Value& number) const;

  // Counts `bytes` a record keeps for a value against the budget, when reading with one; past it,
  // "the records need more memory than {} bytes". The items of vectors and the strings are
  // counted by their readers; a record reader adds what else it keeps.
  Result<void> charge(std::size_t bytes, const Value& at) const;
  // The same for a string's own allocation (nothing for a short string kept inline).
  Result<void> charge(const std::string& kept, const Value& at) const;

 private:
  std::string_view source_;
  const Input* input_ = nullptr;
  Budget* budget_ = nullptr;
  bool positioned_ = false;
};

// How messages name a found value: "string \"x\"", "integer `5`", "floating point `1.5`",
// "boolean `true`", "null", "sequence", "map".
std::string describe(const Value& v);

// Readers of the basic types; records add their own overloads in their namespaces.
Result<void> read_json(const Reader& r, const Value& v, std::string& out);
Result<void> read_json(const Reader& r, const Value& v, bool& out);
Result<void> read_json(const Reader& r, const Value& v, std::uint8_t& out);
Result<void> read_json(const Reader& r, const Value& v, std::uint16_t& out);
Result<void> read_json(const Reader& r, const Value& v, std::uint32_t& out);
Result<void> read_json(const Reader& r, const Value& v, std::uint64_t& out);
Result<void> read_json(const Reader& r, const Value& v, std::int32_t& out);
Result<void> read_json(const Reader& r, const Value& v, std::int64_t& out);
Result<void> read_json(const Reader& r, const Value& v, double& out);
Result<void> read_json(const Reader& r, const Value& v, char32_t& out);  // a string of one character
Result<void> read_json(const Reader& r, const Value& v, std::filesystem::path& out);

template <class T>
Result<void> read_json(const Reader& r, const Value& v, std::optional<T>& out) {
  if (v.is_null()) {
    out.reset();
    return ok();
  }
  T inner{};
  ZELK_TRY(read_json(r, v, inner));
  out = std::move(inner);
  return ok();
}

namespace detail {
// Pages mapped for one allocation alone, given back to the system as soon as it is freed (the
// allocator may keep freed heap memory, and a long array's pieces would stay resident).
void* map_pages(std::size_t bytes);
void unmap_pages(void* pages, std::size_t bytes) noexcept;

template <class T>
struct PageAllocator {
  using value_type = T;
  PageAllocator() = default;
  template <class U>
  PageAllocator(const PageAllocator<U>&) {}  // NOLINT(google-explicit-constructor): rebinding
  T* allocate(std::size_t n) { return static_cast<T*>(map_pages(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) noexcept { unmap_pages(p, n * sizeof(T)); }
  friend bool operator==(const PageAllocator&, const PageAllocator&) { return true; }
};
}  // namespace detail

// The items of an array appended to those `out` holds already. A long array is gathered in pieces
// of about a megabyte and moved once into a vector of its exact length, each piece given back as
// soon as it has moved: a doubling vector holds up to three times its items while it grows, which
// for small records is more than their text.
template <class T>
Result<void> append_items(const Reader& r, const Value& v, std::vector<T>& out) {
  if (v.type() != Type::Array) return r.invalid_type(v, "a sequence");
  constexpr std::size_t kPiece = sizeof(T) >= (std::size_t{1} << 20) ? 1 : (std::size_t{1} << 20) / sizeof(T);
  using Piece = std::vector<T, detail::PageAllocator<T>>;
  std::vector<Piece> pieces;
  const std::size_t before = out.size();
  std::size_t count = before;
  ZELK_TRY(r.items(v, [&](const Value& item) -> Result<void> {
    T element{};
    ZELK_TRY(read_json(r, item, element));
    ZELK_TRY(r.charge(sizeof(T), item));
    ++count;
    if (out.size() - before < kPiece) {
      out.push_back(std::move(element));
      return ok();
    }
    if (pieces.empty() || pieces.back().size() == kPiece) {
      pieces.emplace_back();
      pieces.back().reserve(kPiece);
    }
    pieces.back().push_back(std::move(element));
    return ok();
  }));
  if (pieces.empty()) return ok();
  std::vector<T> all;
  all.reserve(count);
  std::move(out.begin(), out.end(), std::back_inserter(all));
  std::vector<T>().swap(out);
  for (Piece& piece : pieces) {
    std::move(piece.begin(), piece.end(), std::back_inserter(all));
    Piece().swap(piece);
  }
  out = std::move(all);
  return ok();
}

template <class T>
Result<void> read_json(const Reader& r, const Value& v, std::vector<T>& out) {
  if (v.type() != Type::Array) return r.invalid_type(v, "a sequence");
  out.clear();
  return append_items(r, v, out);
}

// A later member of the same name replaces an earlier one, as maps do.
template <class T>
Result<void> read_json(const Reader& r, const Value& v, std::map<std::string, T>& out) {
  if (v.type() != Type::Object) return r.invalid_type(v, "a map");
  out.clear();
  return r.members(v, [&](const std::string& key, std::size_t, const Value& value) -> Result<void> {
    T element{};
    ZELK_TRY(read_json(r, value, element));
    out.insert_or_assign(key, std::move(element));
    return ok();
  });
}

namespace detail {
template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
}  // namespace detail

// A record member; required unless it is a std::optional (then absence reads as nothing).
template <class T>
Field field(std::string_view name, T& target) {
  return {name, !detail::is_optional<T>::value,
          [](const Reader& r, const Value& v, void* t) { return read_json(r, v, *static_cast<T*>(t)); }, &target};
}

// A member that may be absent; the target keeps the value it had (a default set beforehand).
template <class T>
Field optional_field(std::string_view name, T& target) {
  Field f = field(name, target);
  f.required = false;
  return f;
}

// An enumeration read by its names, in the enumeration's order.
template <class E, std::size_t N>
Result<void> read_enum(const Reader& r, const Value& v, const std::array<std::string_view, N>& names, E& out) {
  ZELK_TRY_ASSIGN(const std::size_t index, r.read_variant(v, names));
  out = static_cast<E>(index);
  return ok();
}

// Reads the text item by item and hands its value to `read`, with a positioned Reader; running out
// of memory anywhere in it is Error::Json kOutOfMemory. `read` takes arrays and objects through
// Reader::items and Reader::members; whatever it leaves unread is checked and skipped after it.
Result<void> read_text(std::string_view text, const std::function<Result<void>(const Reader&, const Value&)>& read);

// Reads an input as read_text reads text, holding a window of it at a time (a token longer than
// the window widens it for as long as it is read). What `read` keeps counts against
// `memory_limit` bytes, the window included. A syntax fault is named as for text: `forget`, which
// should let go of whatever `read` kept, is called first, then the input is read once more, up to
// the fault, for the message. Failures of the input itself are returned as they are and win over the rest.
Result<void> read_input(const Input& input, std::uint64_t memory_limit,
                        const std::function<Result<void>(const Reader&, const Value&)>& read,
                        const std::function<void()>& forget);

// Reads a record from JSON text; messages carry line and column.
template <class T>
Result<T> from_text(std::string_view text) {
  T out{};
  ZELK_TRY(read_text(text, [&](const Reader& r, const Value& v) { return read_json(r, v, out); }));
  return out;
}

// Reads a record from an input (read_input); messages carry line and column.
template <class T>
Result<T> from_input(const Input& input, std::uint64_t memory_limit) {
  T out{};
  ZELK_TRY(read_input(
      input, memory_limit, [&](const Reader& r, const Value& v) { return read_json(r, v, out); }, [&] { out = T{}; }));
  return out;
}

// Reads a record from a value that is part of a larger document; bare messages.
template <class T>
Result<T> from_value(const Value& value) {
  T out{};
  ZELK_TRY(read_json(Reader(), value, out));
  return out;
}

}  // namespace zelk::json
