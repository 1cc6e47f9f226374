#include <gtest/gtest.h>

#include "zelk/text.hpp"

namespace zelk::text {
namespace {

const std::string kFffd = "\xEF\xBF\xBD";

TEST(Text, DecodeLossyReplacesEachMaximalSubpart) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"ascii", "Clip_V01.mxf", "Clip_V01.mxf"},
      {"valid multibyte", "Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xAC", "Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xAC"},
      {"lone continuation",
       "a\x80"
       "b",
       "a" + kFffd + "b"},
      {"truncated four-byte is one subpart",
       "a\xF0\x9F\x8E"
       "b",
       "a" + kFffd + "b"},
      {"truncated at end", "ab\xE2\x82", "ab" + kFffd},
      {"overlong two-byte gives two", "\xC0\xAF", kFffd + kFffd},
      {"overlong three-byte", "\xE0\x80\xAF", kFffd + kFffd + kFffd},
      {"surrogate", "\xED\xA0\x80", kFffd + kFffd + kFffd},
      {"above U+10FFFF", "\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},
      {"invalid lead bytes", "\xFF\xFE", kFffd + kFffd},
      {"bad second byte keeps it", "\xE2\x41", kFffd + "A"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode_lossy(c.in), c.out) << c.name;
    EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out) << c.name;
  }
}

TEST(Text, TrimUsesUnicodeWhiteSpace) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"  A / B  ", "A / B"},
      {"\t\n\r\v\fx\x0B", "x"},
      {"\xC2\xA0"
       "name\xE3\x80\x80",
       "name"},  // no-break space, ideographic space
      {"\xE2\x80\x83"
       "a b\xE2\x80\xA8",
       "a b"},  // em space, line separator
      {"\xC2\x85"
       "x",
       "x"},  // next line
      {"\xE2\x80\x8B"
       "x",
       "\xE2\x80\x8B"
       "x"},  // zero-width space is not White_Space
      {" \xC2\xA0 ", ""},
      {"", ""},
      {"in side", "in side"},
      // ASCII after other characters at the end: trimmed back to them, then past them as before.
      {"x\xC2\xA0 \t", "x"},
      {" \xC3\xA9 ", "\xC3\xA9"},
      {"x\xFF ", "x\xFF"},  // a byte that is not UTF-8 is kept, as any character not white space
      {"\xE3\x80\x80 x ", "x"},
  };
  for (const auto& c : cases) EXPECT_EQ(trim(c.in), c.out) << c.in;
}

TEST(Text, CountsAndCutsByCodePoints) {
  struct Case {
    std::string in;
    std::size_t count;
    std::size_t take;
    std::string taken;
  };
  const Case cases[] = {
      {"abcdef", 6, 3, "abc"},
      {"\xC3\xA9t\xC3\xA9", 3, 2, "\xC3\xA9t"},
      {"\xF0\x9F\x8E\xAC"
       "x",
       2, 1, "\xF0\x9F\x8E\xAC"},
      {"ab", 2, 10, "ab"},
      {"ab", 2, 0, ""},
      {"", 0, 3, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(count_code_points(c.in), c.count) << c.in;
    EXPECT_EQ(take_code_points(c.in, c.take), c.taken) << c.in;
  }
}

TEST(Text, SingleCharacterAndEncodeRoundTrip) {
  EXPECT_EQ(single_character("_"), U'_');
  EXPECT_EQ(single_character("\xC3\xA9"), U'\u00E9');
  EXPECT_EQ(single_character("\xF0\x9F\x8E\xAC"), U'\U0001F3AC');
  EXPECT_EQ(single_character("ab"), std::nullopt);
  EXPECT_EQ(single_character(""), std::nullopt);
  EXPECT_EQ(single_character("\xC3"), std::nullopt);
  for (char32_t c : {U'-', U'\u00E9', U'\u20AC', U'\U0001F3AC'}) EXPECT_EQ(single_character(encode(c)), c);
  EXPECT_EQ(encode(0xD800), kFffd);
  EXPECT_EQ(encode(0x110000), kFffd);
}

TEST(Text, SplitKeepsEmptyPieces) {
  using V = std::vector<std::string_view>;
  EXPECT_EQ(split("a_b_c", "_"), (V{"a", "b", "c"}));
  EXPECT_EQ(split("_a__b_", "_"), (V{"", "a", "", "b", ""}));
  EXPECT_EQ(split("", "_"), (V{""}));
  EXPECT_EQ(split("abc", "-"), (V{"abc"}));
  EXPECT_EQ(split("x\xC3\xA9y\xC3\xA9", "\xC3\xA9"), (V{"x", "y", ""}));
}

TEST(Text, AsciiCaseLeavesOtherBytes) {
  EXPECT_EQ(ascii_lower("Clip_V01.MXF \xC3\x89"), "clip_v01.mxf \xC3\x89");
  EXPECT_EQ(ascii_upper("rx105 \xC3\xA9"), "RX105 \xC3\xA9");
}

}  // namespace
}  // namespace zelk::text
