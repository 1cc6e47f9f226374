/*
 * Checks the JSON layer from text to typed record and back, pinning the exact error wording as
 * well as the values. Most cases run one input through several routes (whole tree, on-demand tree,
 * item-by-item reading, input arriving in pieces) and require the same value or the same message
 * from them. Sample with its read_json stands in for the engine's records, and error_of turns one
 * text into a comparable string. Expected columns are counted by hand from the literals, so
 * changing a literal usually means recounting its column. The later tests cover resource limits,
 * variant names and the writer, which is compared with nlohmann's own output.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>

#include "../fuzz/json_checks.hpp"
#include "zelk/json.hpp"
#include "zelk/rollback.hpp"

namespace zelk::json {
namespace {

// A record of the shapes the engine's records use.
struct Sample {
  std::string name;
  std::uint32_t count = 0;
  // Optional by its type: a missing member leaves it empty, and a null in its place is accepted
  // too.
  std::optional<bool> flag;
  std::vector<std::string> tags;
  std::string mode = "rename";  // may be absent
};

// The order of this list matters as well as the names, because a record may also come as an array
// whose elements are matched by position: `["n", 3, true, [], "copy"]` fills name, count, flag,
// tags and mode in turn. Adding a field changes the "5 elements" in the expected messages.
Result<void> read_json(const Reader& r, const Value& v, Sample& out) {
  return r.read_struct(v, "Sample",
                       {field("name", out.name), field("count", out.count), field("flag", out.flag),
                        field("tags", out.tags), optional_field("mode", out.mode)});
}

// Gives "<ok>" for a text that reads as a Sample, otherwise the bare detail without the "JSON
// parsing error: " prefix that display() adds. Each call also checks that reading in pieces
// agrees, so each message case tests that route as well.
std::string error_of(std::string_view text) {
  auto r = from_text<Sample>(text);
  // Read in pieces, the record and its message are the same.
  for (const std::size_t piece : {1, 4}) {
    // One-byte pieces put a boundary between all neighbouring characters, inside keys, numbers and
    // literals; four-byte pieces mix tokens that are split with tokens that arrive whole.
    auto p = from_input<Sample>(fuzz::Pieces(text, piece), UINT64_MAX);
    EXPECT_EQ(p.ok() ? "<ok>" : p.error().display(), r.ok() ? "<ok>" : r.error().display()) << text;
  }
  if (r.ok()) return "<ok>";
  EXPECT_EQ(r.error().kind(), Error::Kind::Json);
  return r.error().detail();
}

TEST(Json, TypedReadingMessagesNameFieldsValuesAndPositions) {
  struct Case {
    const char* text;
    const char* message;
  };
  // The column depends on the kind of fault. A wrong scalar is placed at its last character: the
  // `5` of `{"name": 5}` is column 10. A wrong array or object is placed just before its opening
  // bracket: in `{"name": {}}` the brace is column 10 and the message says 9. A missing field is
  // placed at the closing brace and a duplicate at the closing quote of the second key. 4294967296
  // is one more than a u32 can hold.
  const Case cases[] = {
      {R"({"count": 1, "tags": []})", "missing field `name` at line 1 column 24"},
      {R"({"name": "a", "name": "b"})", "duplicate field `name` at line 1 column 20"},
      {R"({"name": 5})", "invalid type: integer `5`, expected a string at line 1 column 10"},
      {R"({"name": "x", "count": "7"})", "invalid type: string \"7\", expected u32 at line 1 column 26"},
      {R"({"name": "x", "count": 1.5})", "invalid type: floating point `1.5`, expected u32 at line 1 column 26"},
      {R"({"name": "x", "count": 2.0})", "invalid type: floating point `2.0`, expected u32 at line 1 column 26"},
      {R"({"name": "x", "count": -1})", "invalid value: integer `-1`, expected u32 at line 1 column 25"},
      {R"({"name": "x", "count": 4294967296})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 33"},
      {R"({"name": null})", "invalid type: null, expected a string at line 1 column 13"},
      {R"({"name": {}})", "invalid type: map, expected a string at line 1 column 9"},
      {R"({"name": [1]})", "invalid type: sequence, expected a string at line 1 column 9"},
      {R"({"name": true})", "invalid type: boolean `true`, expected a string at line 1 column 13"},
      {R"({"name": "x", "count": 1, "flag": "yes", "tags": []})",
       "invalid type: string \"yes\", expected a boolean at line 1 column 39"},
      {R"({"name":"x","count":1,"tags":["a",2]})", "invalid type: integer `2`, expected a string at line 1 column 35"},
      {R"({"name":"x","count":1,"tags":{}})", "invalid type: map, expected a sequence at line 1 column 29"},
      {R"(["x"])", "invalid length 1, expected struct Sample with 5 elements at line 1 column 5"},
      {R"(["x", 1, null, [], "m", 5])", "invalid length 6, expected fewer elements in array at line 1 column 26"},
      {"5", "invalid type: integer `5`, expected struct Sample at line 1 column 1"},
      {R"("s")", "invalid type: string \"s\", expected struct Sample at line 1 column 3"},
      {"null", "invalid type: null, expected struct Sample at line 1 column 4"},
      {"{\n  \"name\": \"x\",\n  \"count\": 1\n}", "missing field `tags` at line 4 column 1"},
      // a duplicate is found before a missing member: the first fault in document order wins
      {R"({"name": "a", "name": 5})", "duplicate field `name` at line 1 column 20"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.text), c.message) << c.text;
}

TEST(Json, ReadsObjectsInAnyOrderSkippingUnknownMembers) {
  auto r = from_text<Sample>(R"({"extra": {"deep": [1, {"x": null}]}, "tags": ["b", "a"], "count": 7, "name": "n"})");
  ASSERT_TRUE(r.ok()) << r.error().display();
  EXPECT_EQ(r->name, "n");
  EXPECT_EQ(r->count, 7u);
  EXPECT_EQ(r->flag, std::nullopt);  // optional member absent
  EXPECT_EQ(r->tags, (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(r->mode, "rename");  // absent member keeps its default

  // The array form of the same record, with the elements in the order read_json lists the fields.
  auto a = from_text<Sample>(R"(["n", 3, true, [], "copy"])");
  ASSERT_TRUE(a.ok()) << a.error().display();
  EXPECT_EQ(a->flag, true);
  EXPECT_EQ(a->mode, "copy");
  // An object may leave out `mode`, an array may not: with four elements the length check refuses
  // the record instead of using the default. The fault is placed at the closing bracket, column
  // 18.
  EXPECT_EQ(error_of(R"(["n", 3, null, []])"),
            "invalid length 4, expected struct Sample with 5 elements at line 1 column 18");
}

TEST(Json, ValuesReadOnTheirOwnGiveBareMessages) {
  auto v = parse(R"({"outer": {"count": 1, "tags": []}})");
  ASSERT_TRUE(v.ok());
  // A Value handed over on its own comes without the text it was parsed from, so there is nothing
  // to count lines and columns in, and the message ends without a position.
  auto r = from_value<Sample>(*v->find("outer"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().display(), "JSON parsing error: missing field `name`");
  EXPECT_EQ(from_value<Sample>(Value(5)).error().detail(), "invalid type: integer `5`, expected struct Sample");
  EXPECT_EQ(from_value<Sample>(Value::array()).error().detail(),
            "invalid length 0, expected struct Sample with 5 elements");
}

TEST(Json, DescribesFoundValues) {
  struct Case {
    const char* text;
    const char* description;
  };
  // These descriptions are quoted inside the "invalid type" messages. A float keeps a decimal part
  // so that it can't be taken for an integer (`2.0`, and `1e2` becomes `100.0`), and large or tiny
  // ones change to exponent form: 1e15 is written out, 1e16 is not. 18446744073709551615 is the
  // largest unsigned 64-bit value; one more is read as a float and loses digits.
  const Case cases[] = {
      {"1.5", "floating point `1.5`"},
      {"2.0", "floating point `2.0`"},
      {"1e2", "floating point `100.0`"},
      {"1e16", "floating point `1e16`"},
      {"1e15", "floating point `1000000000000000.0`"},
      {"0.0001", "floating point `0.0001`"},
      {"1.5e-7", "floating point `1.5e-7`"},
      {"-0.5", "floating point `-0.5`"},
      {"123.456", "floating point `123.456`"},
      {"18446744073709551616", "floating point `1.8446744073709552e19`"},
      {"18446744073709551615", "integer `18446744073709551615`"},
      {"-9223372036854775808", "integer `-9223372036854775808`"},
      {"-0", "integer `0`"},
      {R"("a\"b\\c\n\t\u0001é'")", R"(string "a\"b\\c\n\t\u{1}é'")"},
      {"false", "boolean `false`"},
      {"null", "null"},
      {"[]", "sequence"},
      {"{}", "map"},
  };
  for (const auto& c : cases) {
    auto v = parse(c.text);
    ASSERT_TRUE(v.ok()) << c.text;
    EXPECT_EQ(describe(*v), c.description) << c.text;
  }
}

TEST(Json, ParseKeepsIntegerKindsOrderAndRepeatedMembers) {
  auto v = parse(R"({"u": 5, "n": -5, "f": 5.0, "e": 1e2, "z": 3, "u": 6})");
  ASSERT_TRUE(v.ok());
  const auto& members = *v->as_object();
  ASSERT_EQ(members.size(), 6u);
  // The kind follows the notation, not the value: `5.0` and `1e2` are whole numbers but stay
  // floats, while `5` is unsigned and `-5` negative.
  const Type types[] = {Type::Unsigned, Type::Negative, Type::Float, Type::Float, Type::Unsigned, Type::Unsigned};
  const char* keys[] = {"u", "n", "f", "e", "z", "u"};
  for (std::size_t i = 0; i < members.size(); ++i) {
    EXPECT_EQ(members[i].key, keys[i]);
    EXPECT_EQ(members[i].value.type(), types[i]) << keys[i];
  }
  EXPECT_EQ(*v->find("u")->as_unsigned(), 5u);  // the first of a repeated name
  EXPECT_EQ(*v->find("n")->as_negative(), -5);
}

TEST(Json, SyntaxErrorsNameLineAndColumn) {
  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {R"({"a": 1)", "EOF while parsing an object at line 1 column 7"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  \n ", "EOF while parsing a value at line 2 column 1"},
      {R"({"a": "b)", "EOF while parsing a string at line 1 column 8"},
      {"[1] x", "trailing characters at line 1 column 5"},
      {"{} {}", "trailing characters at line 1 column 4"},
      {std::string("[1]\0junk", 8), "trailing characters at line 1 column 4"},  // NUL does not end the input
  };
  for (const auto& c : cases) {
    auto r = parse(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error().display(), "JSON parsing error: " + c.message) << c.text;
  }
  // Faults inside the text are told in the same wording, never in the parser library's own.
  const Case faults[] = {
      {"[\n  1,\n  x\n]", "expected value at line 3 column 3"},
      {"[\n  1,\n  tx\n]", "expected value at line 3 column 4"},
      {"[\n  1,\n  \"\xFF\"\n]", "invalid unicode code point at line 3 column 4"},
      {"[\n  1,\n  2 3\n]", "expected `,` or `]` at line 3 column 5"},
      {std::string("[\n  1,\n  \0\n]", 12), "expected value at line 3 column 3"},
      {std::string("[\n  1,\n  \"\0\"\n]", 14),
       "control character (\\u0000-\\u001F) found while parsing a string at line 3 column 4"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{\"a\":1 \"b\"}", "expected `,` or `}` at line 1 column 10"},
      {"{\"a\":]", "expected value at line 1 column 6"},
      {"\"\\q\"", "invalid escape at line 1 column 3"},
      {"\"\\u12\"", "invalid escape at line 1 column 6"},
      {"[\"\\ud800\"]", "lone leading surrogate in hex escape at line 1 column 9"},
      {"[\"\\udc00\"]", "lone trailing surrogate in hex escape at line 1 column 8"},
      {"[1.]", "invalid number at line 1 column 4"},
      {"[1e400]", "number out of range at line 1 column 6"},
      {"{\"version\":1e400}", "number out of range at line 1 column 16"},
      {"[-1e400, 1]", "number out of range at line 1 column 7"},
      // The text of the faulty token, which the parser library quotes, never chooses the wording.
      {"[\"number overflow\x01\"]",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 18"},
      {"[\"surrogate \\x\"]", "invalid escape at line 1 column 14"},
      {"[\"control character\xFF\"]", "invalid unicode code point at line 1 column 20"},
  };
  for (const auto& c : faults) {
    // Both ways of building a tree must find the fault. The on-demand one could otherwise return
    // ok and leave a fault unseen until someone looked at that part.
    for (const auto& r : {parse(c.text), parse_on_demand(c.text)}) {
      ASSERT_FALSE(r.ok()) << c.text;
      EXPECT_EQ(r.error().detail(), c.message) << c.text;
    }
    // Records read item by item name the fault the same way, at the same place.
    auto read = read_text(c.text, [](const Reader&, const Value&) { return ok(); });
    // The callback looks at nothing and returns ok, so the error can only come from the check of
    // the text itself, not from a reader that disliked a value.
    ASSERT_FALSE(read.ok()) << c.text;
    EXPECT_EQ(read.error().detail(), c.message) << c.text;
    for (const std::size_t piece : {1, 3}) {
      auto pieces = fuzz::rebuilt_from_pieces(c.text, piece);
      ASSERT_FALSE(pieces.ok()) << c.text;
      EXPECT_EQ(pieces.error().detail(), c.message) << c.text << " in pieces of " << piece;
    }
  }
  EXPECT_TRUE(parse(" [1]\n\t ").ok());
}

// A long input read in pieces: `head`, then `filler` up to `size` bytes, none of them held; the
// furthest byte read is kept.
class LongInput final : public Input {
 public:
  LongInput(std::string head, char filler, std::uint64_t size) : head_(std::move(head)), filler_(filler), size_(size) {}
  // Makes up the bytes on request, so a gigabyte of input costs only the few bytes of `head_`. A
  // request at or past the end gives 0, and one that crosses the end is cut short: with 10 bytes
  // left, asking for 64 returns 10.
  Result<std::size_t> read_at(std::uint64_t offset, char* out, std::size_t n) const override {
    if (offset >= size_) return std::size_t{0};
    const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(n, size_ - offset));
    for (std::size_t i = 0; i < k; ++i) out[i] = offset + i < head_.size() ? head_[offset + i] : filler_;
    // Counts the end of the bytes handed out, including any the caller read ahead and didn't use.
    // The field is mutable because read_at is const.
    furthest = std::max(furthest, offset + k);
    return k;
  }
  std::uint64_t size_hint() const override { return size_; }
  mutable std::uint64_t furthest = 0;

 private:
  std::string head_;
  char filler_;
  std::uint64_t size_;
};

// A fault near the start of a huge input (a sparse file takes no room on a card) is named from the
// text up to it: the gigabyte after it is never read.
TEST(Json, AFaultNearTheStartOfAHugeInputIsNamedWithoutReadingTheRest) {
  const struct {
    const char* head;
    char filler;
    const char* message;
  } cases[] = {
      {R"({"runs":[)", '\0', "expected value at line 1 column 10"},
      {R"({"a": 1} x)", ' ', "trailing characters at line 1 column 10"},
      {"[1,]", ' ', "trailing comma at line 1 column 4"},
      {"[\"a", '\x01', "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 4"},
  };
  for (const auto& c : cases) {
    // The input is 1 GiB and the reader may touch less than 1 MiB of it, which leaves room for
    // buffering but not for a scan to the end, whether to check the rest or to work out the
    // position.
    const LongInput input(c.head, c.filler, std::uint64_t{1} << 30);
    auto r = read_input(
        input, UINT64_MAX, [](const Reader&, const Value&) { return ok(); }, [] {});
    ASSERT_FALSE(r.ok()) << c.head;
    EXPECT_EQ(r.error().detail(), c.message) << c.head;
    EXPECT_LT(input.furthest, std::uint64_t{1} << 20) << c.head;
  }
}

// Reading on demand gives the same values as reading whole, positions included, and checks the
// whole text even where no reader looks.
TEST(Json, OnDemandTreeEqualsTheWholeTree) {
  const char* texts[] = {
      R"({"a": [1, {"b": [true, null, "x"]}, []], "c": {}, "d": -2.5, "a": {"e": [[[]]]}})",
      R"([[1, 2], {"k": {"k": {"k": "v"}}}, "s"])",
      "5",
      R"("text")",
  };
  for (const char* text : texts) {
    auto whole = parse(text);
    auto on_demand = parse_on_demand(text);
    ASSERT_TRUE(whole.ok() && on_demand.ok()) << text;
    EXPECT_EQ(*on_demand, *whole) << text;
    EXPECT_EQ(*dump(*on_demand, Style::Compact), *dump(*whole, Style::Compact)) << text;
  }
  auto v = parse_on_demand(R"({"outer": {"inner": [1, 22]}})");
  const Value& inner = *v->find("outer")->find("inner");
  // `begin` and `end` are zero-based byte offsets into the text, with `end` one past the value:
  // the `[` is at 20 and the `]` at 26, so the array ends at 27. The number 22 fills 24 and 25 and
  // ends at 26.
  EXPECT_EQ(inner.begin, 20u);
  EXPECT_EQ(inner.end, 27u);
  EXPECT_EQ(inner.as_array()->back().end, 26u);
  // A fault deep inside a member nobody reads is still found.
  auto bad = from_text<Sample>(R"({"name":"n","count":1,"tags":[],"skipped":[[{"x":[1,}]]]})");
  ASSERT_FALSE(bad.ok());
  // Column 53 is the `}` after `[1,`. The comma alone is no fault; the closing character that
  // follows it is, even though it is the wrong kind of bracket here.
  EXPECT_EQ(bad.error().detail(), "trailing comma at line 1 column 53");
}

// Reading item by item, as records are read, takes its own way through strings and integers: it
// gives the tree's values and refuses what the tree refuses, with the same message.
TEST(Json, ItemByItemReadingAgreesWithTheTree) {
  // The integers sit on both sides of the 64-bit limits, where a value stops fitting an integer:
  // 18446744073709551615 against 18446744073709551616, and -9223372036854775808 against the number
  // one below it. A whole byte order mark is among the texts that are read, one cut to two bytes
  // among those that are refused.
  const std::string texts[] = {
      R"(["plain", "a\"b\\c\/d\b\f\n\r\t", "\u00e9\u20AC", "\ud83d\ude00", "\u0000x", ""])",
      "[\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\"]",
      "\xEF\xBB\xBF{\"bom\": 1}",
      "[0, -0, 7, -7, 18446744073709551615, 18446744073709551616, -9223372036854775808, -9223372036854775809]",
      "[1.5, -0.0, 1e5, 2E-3, 1e308, 0.1]",
      R"({"a": {"b": [[], {}, [null, true, false]]}, "a": 2})",
      // refused, each in the tree's words
      "[01]",
      "[-]",
      "[1.]",
      "[1e]",
      "[1e400]",
      "[tru]",
      "[nul]",
      "[\"\\x\"]",
      "[\"\\u12g4\"]",
      "[\"\\ud800\"]",
      "[\"\\ud800\\u0041\"]",
      "[\"\\udc00\"]",
      "[\"\\ud800\\udbff\"]",
      "[\"\xC0\x80\"]",
      "[\"\xED\xA0\x80\"]",
      "[\"\xF4\x90\x80\x80\"]",
      "[\"\x01\"]",
      "[\"abc",
      "\xEF\xBB[1]",
      "[1] 2",
      "{\"a\" 1}",
      "{\"a\":1,}",
      "[1,]",
      "[1 2]",
      std::string("[1]\0", 4),
  };
  for (const std::string& text : texts) {
    EXPECT_EQ(fuzz::check_json_input(text), std::nullopt) << text;
  }
}

// Crafted history texts: what reading gives for each.
TEST(Json, CraftedHistoriesAreReadOrRefusedInOurWords) {
  // 100,001 numbers for a member that no record reads: skipping a long unknown array must work as
  // well as reading a known one.
  std::string numbers = "0";
  for (int i = 0; i < 100000; ++i) numbers += ",1";
  // Columns count bytes, while the cut of a quoted value counts characters. In the case with 38
  // `x` and three `é`, each `é` takes two bytes, which puts the `7` at column 82. In the case with
  // 38 `z`, the quote keeps 40 characters, the 38 and two `é`, and never splits one. The long
  // status starts after its quote at column 85, so its 100,000 letters end at 100085 and the
  // closing quote is 100086.
  const struct {
    std::string text;
    std::string outcome;  // "<ok>" or the error's display text
  } cases[] = {
      {R"({"runs":[{"created_utc":"t","entries":[],"x":1e400}]})",
       "JSON parsing error: number out of range at line 1 column 50"},
      {R"({"runs":[{"created_utc":"t","entries":[]}],"x":[)" + numbers + "]}", "<ok>"},
      {R"({"x":{"y":[[[[]]]]},"runs":[{"created_utc":"t","operation":"move","entries":[],"z":{}}]})", "<ok>"},
      {R"({"runs":[{"created_utc":"t","entries":[{"original_path":"a","new_path":"b","status":"Done",}]}]})",
       "JSON parsing error: trailing comma at line 1 column 92"},
      {R"({"runs":[{"created_utc":"t","entries":[]},]})", "JSON parsing error: trailing comma at line 1 column 43"},
      {R"({"runs":[{"created_utc":"t","entries":[{"original_path":"a","new_path":"b","status":"Done","status":"Done"}]}]})",
       "JSON parsing error: duplicate field `status` at line 1 column 99"},
      // A value from the file is quoted up to 40 characters, then an ellipsis.
      {R"({"runs":[{"created_utc":"t","entries":[{"original_path":"a","new_path":"b","status":")" +
           std::string(100000, 'D') + R"("}]}]})",
       "JSON parsing error: unknown variant `" + std::string(40, 'D') +
           "\u2026`, expected one of `Planned`, `Done`, `Failed`, `RolledBack` at line 1 column 100086"},
      {R"({"runs":[{"created_utc":")" + std::string(30, 'e') + "\u00e9" + std::string(100, 'e') +
           R"(","entries":{}}]})",
       "JSON parsing error: invalid type: map, expected a sequence at line 1 column 169"},
      // A number no writer makes is refused at the length limit, wherever it stands.
      {R"({"runs":[],"x":1.)" + std::string(2000, '5') + "}",
       "JSON parsing error: number longer than 1024 characters at line 1 column 15"},
      {R"({"runs":[],"x":-0.)" + std::string(1021, '5') + "}", "<ok>"},
      {R"({"runs":[{"created_utc":[],"entries":[]}]})",
       "JSON parsing error: invalid type: sequence, expected a string at line 1 column 24"},
      {R"({"runs":[{"created_utc":")" + std::string(38, 'x') + "\u00e9\u00e9\u00e9" + R"(","entries":7}]})",
       "JSON parsing error: invalid type: integer `7`, expected a sequence at line 1 column 82"},
      {R"({"runs":[{"created_utc":"t","entries":[{"original_path":")" + std::string(38, 'a') + "\u00e9\u00e9\u00e9" +
           R"(","new_path":"b","status":{"Done":")" + std::string(38, 'z') + "\u00e9\u00e9\u00e9" + R"("}}]}]})",
       "JSON parsing error: invalid type: string \"" + std::string(38, 'z') +
           "\u00e9\u00e9\"\u2026, expected unit at line 1 column 181"},
  };
  for (const auto& c : cases) {
    // The number limit is inclusive: `-0.` with 1021 digits is exactly 1024 characters and is
    // read. A longer number is placed just before its first character, at column 15, as its end is
    // not what matters.
    auto r = rollback::parse_history(c.text);
    EXPECT_EQ(r.ok() ? "<ok>" : r.error().display(), c.outcome) << c.text.substr(0, 80);
  }
}

// A reader that runs out of memory says so in our words. The limit on the address space leaves
// the test process as it is: it is set in a child.
TEST(Json, RunningOutOfMemoryIsReportedAsOurText) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer reserves more address space than the limit allows";
#else
  // Built before the fork, so the child already holds the text when it measures itself and the
  // allowance is left for the reading. The text is about 4 MB; as a vector of 1,000,001 separate
  // strings it takes many times that.
  std::string text = R"({"name":"x","count":1,"tags":[)";
  for (int i = 0; i < 1000000; ++i) text += "\"t\",";
  text += "\"t\"]}";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    // The first number in statm is the total size of the address space in pages, which is what
    // RLIMIT_AS limits. Resident memory would be far smaller, and a limit based on it could
    // already be exceeded.
    statm >> pages;
    const rlim_t now = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
    const rlimit limit{now + rlim_t{48} * 1024 * 1024, now + rlim_t{48} * 1024 * 1024};
    // Exit code 3 means the limit could not be set, 1 that the reading gave another result.
    // `_exit` is needed in the child: a normal exit would run the parent's exit handlers and flush
    // its copied output buffers a second time.
    if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(3);
    auto r = from_text<Sample>(text);
    ::_exit(!r.ok() && r.error().display() == "JSON parsing error: out of memory" ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Fails if a signal ended the child, as when an allocation failure escapes as an exception and
  // aborts the process, so a crash can't pass for an exit code.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // Shows that the text itself is good, and therefore that the failure in the child came from the
  // memory limit alone.
  auto fine = from_text<Sample>(text);  // without the limit
  ASSERT_TRUE(fine.ok()) << fine.error().display();
  EXPECT_EQ(fine->tags.size(), 1000001u);
#endif
}

TEST(Json, NestingDepthIsLimited) {
  const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_TRUE(parse(nested(kMaxDepth)).ok());
  auto deep = parse(nested(kMaxDepth + 1));
  ASSERT_FALSE(deep.ok());
  EXPECT_EQ(deep.error().detail(), "recursion limit exceeded at line 1 column 128");
  auto huge = parse(std::string(10000, '[') + std::string(10000, ']'));
  ASSERT_FALSE(huge.ok());
  EXPECT_EQ(huge.error().detail(), "recursion limit exceeded at line 1 column 128");
  std::string objects;
  // The objects are never closed, so the depth limit has to be noticed on the way in, before the
  // end of the text is reached. Each level is five characters, so the 128th brace stands at 127 *
  // 5 + 1 = 636; with plain brackets the 128th is simply column 128.
  for (int i = 0; i < 10000; ++i) objects += "{\"a\":";
  auto deep_objects = parse(objects);
  ASSERT_FALSE(deep_objects.ok());
  EXPECT_EQ(deep_objects.error().detail(), "recursion limit exceeded at line 1 column 636");
}

TEST(Json, VariantsByNameAsStringOrSingleKeyObject) {
  static constexpr std::array<std::string_view, 4> kNames = {"Planned", "Done", "Failed", "RolledBack"};
  struct Holder {
    std::size_t index = 99;
  };
  const auto read = [](std::string_view text) -> std::string {
    auto v = parse(text);
    if (!v.ok()) return v.error().detail();
    // Returns the index of the name in `kNames`, so the order of that array is part of the result.
    // The Reader gets the text in order to turn the value's offsets into a line and column.
    auto r = Reader(text).read_variant(*v, kNames);
    return r.ok() ? std::to_string(*r) : r.error().detail();
  };
  EXPECT_EQ(read(R"("Done")"), "1");
  EXPECT_EQ(read(R"({"RolledBack": null})"), "3");
  EXPECT_EQ(read(R"("done")"),
            "unknown variant `done`, expected one of `Planned`, `Done`, `Failed`, `RolledBack` at line 1 column 6");
  EXPECT_EQ(read(R"({"Nope": null})"),
            "unknown variant `Nope`, expected one of `Planned`, `Done`, `Failed`, `RolledBack` at line 1 column 7");
  EXPECT_EQ(read(R"({"Done": 1})"), "invalid type: integer `1`, expected unit at line 1 column 10");
  // A variant object must have exactly one key. Column 0 follows the rule for arrays and objects,
  // one before the opening brace, which is the first character here.
  EXPECT_EQ(read(R"({"Done": null, "Failed": null})"),
            "invalid value: map, expected map with a single key at line 1 column 0");
  EXPECT_EQ(read("5"), "invalid type: integer `5`, expected string or map at line 1 column 1");

  static constexpr std::array<std::string_view, 2> kTwo = {"A", "B"};
  // Without a text there is no position, and with just two names the message says "`A` or `B`"
  // instead of "one of".
  auto two = Reader().read_variant(Value("C"), kTwo);
  EXPECT_EQ(two.error().detail(), "unknown variant `C`, expected `A` or `B`");
}

TEST(Json, WriterLaysOutMembersInOrder) {
  Value v = Value::object();
  v.push("b", "x")
      .push("a", Value::array())
      .push("m", Value::object())
      .push("list", Value::array().push(1).push("y"))
      .push("none", nullptr)
      .push("yes", true)
      .push("neg", -3)
      .push("dec", 1.5)
      .push("text", "q\"\\\n\x01\xC3\xA9/");
  const char* pretty =
      "{\n"
      "  \"b\": \"x\",\n"
      "  \"a\": [],\n"
      "  \"m\": {},\n"
      "  \"list\": [\n"
      "    1,\n"
      "    \"y\"\n"
      "  ],\n"
      "  \"none\": null,\n"
      "  \"yes\": true,\n"
      "  \"neg\": -3,\n"
      "  \"dec\": 1.5,\n"
      "  \"text\": \"q\\\"\\\\\\n\\u0001\xC3\xA9/\"\n"
      "}";
  // Empty arrays and objects stay on one line even in the pretty layout. Quotes, backslashes and
  // control characters are escaped, while `/` and non-ASCII UTF-8 are written as they are.
  EXPECT_EQ(*dump(v, Style::Pretty), pretty);
  EXPECT_EQ(*dump(v, Style::Compact),
            "{\"b\":\"x\",\"a\":[],\"m\":{},\"list\":[1,\"y\"],\"none\":null,\"yes\":true,\"neg\":-3,\"dec\":1.5,"
            "\"text\":\"q\\\"\\\\\\n\\u0001\xC3\xA9/\"}");
  auto back = parse(*dump(v, Style::Pretty));
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, v);
}

// The writer lays values out byte for byte as the JSON library does, in time linear in the size.
TEST(Json, WriterMatchesTheLibraryLayout) {
  Value v = Value::object();
  // The ordered variant keeps members in insertion order, as Value does; plain nlohmann::json
  // would sort the keys and the two texts would differ.
  nlohmann::ordered_json expected = nlohmann::ordered_json::object();
  const std::string texts[] = {"plain", "\b\f\n\r\t\"\\/", std::string("\0\x1f\x7f", 3),
                               "\xE2\x82\xAC \xF0\x9F\x8E\xAC"};
  for (std::size_t i = 0; i < std::size(texts); ++i) {
    v.push("s" + std::to_string(i), texts[i]);
    expected["s" + std::to_string(i)] = texts[i];
  }
  const double decimals[] = {0.1, 1e16, 1.5e-7, -0.0, 123456789.125, 1e300};
  Value list = Value::array();
  // ordered_json keeps its members in a vector, so adding another key can move this array. The
  // reference is valid only until then, and the loop must finish with it before "n" is added
  // below.
  auto& expected_list = expected["d"] = nlohmann::ordered_json::array();
  for (double d : decimals) {
    list.push(d);
    expected_list.push_back(d);
  }
  v.push("d", std::move(list));
  v.push("n", Value::object()
                  .push("u", std::uint64_t{18446744073709551615u})
                  .push("i", std::int64_t{-9223372036854775807 - 1}));
  expected["n"]["u"] = std::uint64_t{18446744073709551615u};
  // The smallest 64-bit integer is written as a subtraction because 9223372036854775808 without
  // its sign does not fit a signed 64-bit literal.
  expected["n"]["i"] = std::int64_t{-9223372036854775807 - 1};
  v.push("e", Value::array().push(Value::array()).push(Value::object()));
  expected["e"] = nlohmann::ordered_json::array({nlohmann::ordered_json::array(), nlohmann::ordered_json::object()});
  EXPECT_EQ(*dump(v, Style::Pretty), expected.dump(2));
  EXPECT_EQ(*dump(v, Style::Compact), expected.dump());
}

TEST(Json, WriterRefusesInvalidUtf8) {
  // dump returns a Result because a string may hold bytes that JSON can't carry; the refusal comes
  // back as a Json error rather than as an exception from the library.
  auto bad = dump(Value("a\xFF"), Style::Compact);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().kind(), Error::Kind::Json);
  // File names on Linux are arbitrary bytes, so a path can be valid on disk and still have no JSON
  // form. It is refused with its own message instead of being altered, since a changed path would
  // no longer name the same file.
  auto path = path_value(std::filesystem::path("/media/\xFF.mxf"));
  ASSERT_FALSE(path.ok());
  EXPECT_EQ(path.error().display(), "JSON parsing error: path contains invalid UTF-8 characters");
  EXPECT_EQ(*path_value("/media/a.mxf"), Value("/media/a.mxf"));
}

}  // namespace
}  // namespace zelk::json
