/*
 * Fixes how a name is cut at a delimiter into pieces that each have a role: guessing the role of a
 * piece, deriving a convention from a sample name, reading a name with it, and storing it as JSON.
 * The convention is an ordered list of roles, so position and number of pieces matter throughout.
 * Most tests walk a table and print the row that fails. The JSON tests compare exact output and
 * exact error texts, so a change of wording or column shows up here.
 */
#include <gtest/gtest.h>

#include "zelk/convention.hpp"

namespace zelk::convention {
namespace {

using R = SegmentRole;

// Seven steps must not meet the start and the eighth must land on it. Together that proves one
// cycle through eight different roles, with no shorter loop inside it.
TEST(SegmentRole, NextCyclesThroughAllEightRoles) {
  for (std::size_t i = 0; i < kSegmentRoleNames.size(); ++i) {
    const auto start = static_cast<R>(i);
    R role = start;
    for (int step = 0; step < 8; ++step) {
      role = next(role);
      if (step < 7) {
        EXPECT_NE(role, start);
      }
    }
    EXPECT_EQ(role, start);
  }
  EXPECT_EQ(next(R::Ignore), R::Project);
  EXPECT_EQ(next(R::Timecode), R::Take);
}

TEST(SegmentRole, GuessAppliesTheFirstMatchingRule) {
  struct Case {
    const char* segment;
    std::size_t position;
    R role;
  };
  // Rows with the same text at two positions show what the position decides: "PROJ" is Project at
  // 0 and Ignore at 2. "S01", "c12" and "240512" at 0 show that the rules for their form come
  // before that Project. Case matters for timecodes, as 10h22m05s is one and 10H22M05S is not,
  // while "Thomas" passes as one without a digit.
  const Case cases[] = {
      {"S01", 0, R::Series},
      {"s2", 2, R::Series},
      {"PROJ", 0, R::Project},
      {"PROJ", 2, R::Ignore},
      {"S", 3, R::Camera},
      {"RX", 3, R::Camera},
      {"EP", 3, R::Camera},
      {"S1A", 3, R::Ignore},
      {"RX105", 1, R::Rx},
      {"ep7", 1, R::Rx},
      {"C1", 1, R::Camera},
      {"c12", 0, R::Camera},
      {"10h22m05s", 1, R::Timecode},
      {"10H22M05S", 1, R::Ignore},
      {"10H22M05S", 0, R::Project},
      {"Thomas", 0, R::Timecode},
      {"240512", 0, R::Date},
      {"7", 3, R::Date},
      {"2024.05", 1, R::Timecode},
      {"10:22:05", 2, R::Timecode},
      {"05/06", 1, R::Ignore},
      {"", 0, R::Project},
      {"", 1, R::Camera},
      {"\xC3\x89", 1, R::Ignore},
      {"A", 1, R::Camera},
      {"CB", 4, R::Camera},
      {"ABC", 4, R::Ignore},
      {"::", 1, R::Ignore},
      {"S\xD9\xA1", 1, R::Ignore},  // digits are ASCII only
  };
  for (const auto& c : cases) {
    // Compares the names instead of the enum values, so that a failed row prints roles that can be
    // read.
    EXPECT_EQ(role_name(guess(c.segment, c.position)), role_name(c.role)) << c.segment << " at " << c.position;
  }
}

TEST(NameConvention, DelimiterAndSampleRules) {
  // The more frequent delimiter wins and a tie goes to the underscore: "A-B_C" has one of each,
  // "A-B-C_D" has two hyphens against one underscore.
  EXPECT_EQ(detect_delimiter("A-B_C"), U'_');
  EXPECT_EQ(detect_delimiter("A-B-C_D"), U'-');
  EXPECT_EQ(detect_delimiter("A-B"), U'-');
  EXPECT_EQ(detect_delimiter("ABC"), std::nullopt);

  // The number of roles has to match the number of pieces. "A__B" has three, the middle one empty,
  // and fits; "A_B" has two and does not. "AB" is refused even with a single role, because no
  // delimiter can be found in it.
  const auto three = std::vector<R>{R::Project, R::Camera, R::Date};
  const auto empty_middle = NameConvention::from_sample("A__B", three);
  ASSERT_TRUE(empty_middle.has_value());
  EXPECT_EQ(empty_middle->delimiter, U'_');
  EXPECT_EQ(empty_middle->segments, three);
  EXPECT_EQ(NameConvention::from_sample("A_B", three), std::nullopt);
  EXPECT_EQ(NameConvention::from_sample("AB", {R::Project}), std::nullopt);
  EXPECT_EQ(NameConvention::from_sample("P-S02-C1", three)->delimiter, U'-');
}

TEST(NameConvention, ParseTakesPiecesAsTheyStand) {
  const NameConvention conv{U'_', {R::Project, R::Series, R::Date, R::Camera, R::Rx, R::Timecode, R::Take, R::Ignore}};
  const auto all = parse_with_convention("PRJ_S02_240512_ A_RX7_10h22m_t3_x", conv);
  ASSERT_TRUE(all.has_value());
  // Eight pieces fill seven components, since the "x" under Ignore is dropped. The blank in " A"
  // stays: nothing is trimmed.
  EXPECT_EQ(*all, (ConventionComponents{"PRJ", "S02", "240512", " A", "RX7", "10h22m", "t3"}));

  const NameConvention short_conv{U'_', {R::Project, R::Camera}};
  EXPECT_EQ(parse_with_convention("A_B_", short_conv), std::nullopt);  // trailing delimiter: one piece more
  EXPECT_EQ(parse_with_convention("A", short_conv), std::nullopt);
  const auto empty = parse_with_convention("A_", short_conv);
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->camera, "");          // present and empty
  EXPECT_EQ(empty->date, std::nullopt);  // no segment has the role

  const NameConvention twice{U'_', {R::Project, R::Camera, R::Camera}};
  EXPECT_EQ(parse_with_convention("P_A_B", twice)->camera, "B");  // the later one wins

  // The delimiter is a code point, not a byte. U+00B7 takes the two bytes C2 B7 in UTF-8, and both
  // must go, or the take would begin with a stray byte. The T ends the hex escape before it, as it
  // is no hex digit.
  const NameConvention unicode{U'\u00B7', {R::Project, R::Take}};
  EXPECT_EQ(parse_with_convention("P\xC2\xB7T2", unicode)->take, "T2");
}

TEST(NameConvention, JsonWrittenCompactAndPretty) {
  const NameConvention conv{U'_', {R::Project, R::Camera, R::Camera, R::Ignore}};
  EXPECT_EQ(to_json(conv, json::Style::Compact),
            R"({"delimiter":"_","segments":["Project","Camera","Camera","Ignore"]})");
  EXPECT_EQ(to_json(conv, json::Style::Pretty),
            "{\n  \"delimiter\": \"_\",\n  \"segments\": [\n    \"Project\",\n    \"Camera\",\n    \"Camera\",\n"
            "    \"Ignore\"\n  ]\n}");
  for (const auto style : {json::Style::Compact, json::Style::Pretty}) {
    const auto back = from_json(to_json(conv, style));
    ASSERT_TRUE(back.ok()) << back.error().display();
    EXPECT_EQ(*back, conv);  // order, length and repeats kept
  }
  // A quotation mark as delimiter has to be escaped on writing and restored on reading, also with
  // no segments at all.
  const NameConvention quote{U'"', {}};
  EXPECT_EQ(to_json(quote, json::Style::Compact), R"({"delimiter":"\"","segments":[]})");
  EXPECT_EQ(*from_json(to_json(quote, json::Style::Compact)), quote);
}

TEST(NameConvention, JsonReadingAcceptsTheObjectAndArrayForms) {
  struct Case {
    const char* text;
    NameConvention conv;
  };
  const Case cases[] = {
      {R"({"segments": ["Date", "Take"], "delimiter": "-", "note": {"any": [1]}})", {U'-', {R::Date, R::Take}}},
      {R"(["_", ["Project", "Rx"]])", {U'_', {R::Project, R::Rx}}},
      {R"({"delimiter": "_", "segments": [{"Camera": null}, "Timecode"]})", {U'_', {R::Camera, R::Timecode}}},
      {R"({"delimiter": "\u00e9", "segments": []})", {U'\u00E9', {}}},
  };
  for (const auto& c : cases) {
    const auto r = from_json(c.text);
    ASSERT_TRUE(r.ok()) << c.text << ": " << r.error().display();
    EXPECT_EQ(*r, c.conv) << c.text;
  }
}

TEST(NameConvention, JsonReadingErrors) {
  const std::string roles = "expected one of `Project`, `Series`, `Date`, `Camera`, `Rx`, `Timecode`, `Take`, `Ignore`";
  struct Case {
    const char* text;
    std::string message;
  };
  // Columns count from 1 and mostly name the last character read: {"delimiter":"_"} is 17
  // characters long, and the missing field is noticed at its closing brace. The repeated key is
  // reported at its own end, column 42. The map is reported at 28, the colon before its brace.
  const Case cases[] = {
      {R"({"delimiter":"_"})", "missing field `segments` at line 1 column 17"},
      {R"({"segments":[]})", "missing field `delimiter` at line 1 column 15"},
      {R"({"delimiter":"_","segments":[],"delimiter":"-"})", "duplicate field `delimiter` at line 1 column 42"},
      {R"({"delimiter":"__","segments":[]})", "invalid value: string \"__\", expected a character at line 1 column 17"},
      {R"({"delimiter":"","segments":[]})", "invalid value: string \"\", expected a character at line 1 column 15"},
      {R"({"delimiter":5,"segments":[]})", "invalid type: integer `5`, expected a character at line 1 column 14"},
      {R"(["_"])", "invalid length 1, expected struct NameConvention with 2 elements at line 1 column 5"},
      {R"(["_", [], 1])", "invalid length 3, expected fewer elements in array at line 1 column 12"},
      {R"({"delimiter":"_","segments":["project"]})", "unknown variant `project`, " + roles + " at line 1 column 38"},
      {R"({"delimiter":"_","segments":{"Project":null}})",
       "invalid type: map, expected a sequence at line 1 column 28"},
      {"5", "invalid type: integer `5`, expected struct NameConvention at line 1 column 1"},
      {"null", "invalid type: null, expected struct NameConvention at line 1 column 4"},
      {R"("_")", "invalid type: string \"_\", expected struct NameConvention at line 1 column 3"},
      {R"({"delimiter":"_")", "EOF while parsing an object at line 1 column 16"},
  };
  for (const auto& c : cases) {
    const auto r = from_json(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error().kind(), Error::Kind::Json) << c.text;
    // detail() is the bare message; display() puts "JSON parsing error: " in front of it, as the
    // next test shows.
    EXPECT_EQ(r.error().detail(), c.message) << c.text;
  }
}

TEST(NameConvention, ReadFromAPartOfALargerDocumentGivesBareMessages) {
  const auto doc = json::parse(R"({"settings": {"convention": {"delimiter": "_"}}})");
  ASSERT_TRUE(doc.ok());
  // A parsed value no longer knows its place in the text, so the message ends without line and
  // column.
  const auto r = from_json_value(*doc->find("settings")->find("convention"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().display(), "JSON parsing error: missing field `segments`");

  const auto ok = from_json_value(json::Value::array().push("-").push(json::Value::array().push("Take")));
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(*ok, (NameConvention{U'-', {R::Take}}));
}

}  // namespace
}  // namespace zelk::convention
