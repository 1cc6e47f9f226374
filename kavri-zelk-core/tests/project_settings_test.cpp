/*
 * Checks the JSON form of ProjectSettings in both directions: the exact text the defaults write,
 * the round trip through compact and pretty text, and what a table of good and bad texts reads as.
 * The input and expected texts come from one ordered list of key and value pairs, which small
 * helpers copy, trim, change or extend before it is joined into an object or an array. The same
 * list serves the writing test and the reading table, so a change to the record's members or their
 * order has to be made there first.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "store_support.hpp"
#include "zelk/json.hpp"
#include "zelk/project_settings.hpp"

namespace zelk::memory {
namespace {

using convention::NameConvention;
using convention::SegmentRole;
using Members = std::vector<std::pair<std::string, std::string>>;

// The members of the default record as JSON texts, in table order.
Members default_members() {
  // The values are raw JSON, so a string brings its own quotes while true, null and {} stand bare.
  // Order matters twice: the writing test compares the joined text byte for byte, and the array
  // form has nothing but position to tell members apart.
  return {{"mode", R"("package_name")"},
          {"pattern", R"("{prefix}_{date}_{camera}_{resolution}_{track}")"},
          {"prefix", R"("")"},
          {"res_marker", "true"},
          {"in_place", "true"},
          {"operation", R"("copy")"},
          {"slash_mode", R"("combine")"},
          {"slash_separator", R"(" - ")"},
          {"slash_remembered", "false"},
          {"convention", "null"},
          {"audio_channel_labels", "{}"},
          {"audio_camera_keys", "{}"},
          {"use_audio_labels", "false"}};
}

// A comma goes in once out holds more than the opening brace, so an empty list gives {}. Keys are
// not escaped and must be plain text. Pairs are written as they come, repeated keys included,
// which the "mode twice" case depends on.
std::string object(const Members& members) {
  std::string out = "{";
  for (const auto& [key, value] : members) out += (out.size() > 1 ? "," : "") + ("\"" + key + "\":" + value);
  return out + "}";
}

// Drops the keys and keeps the values in list order, so the reader has to match them to members by
// position.
std::string array(const Members& members) {
  std::string out = "[";
  for (const auto& member : members) out += (out.size() > 1 ? "," : "") + member.second;
  return out + "]";
}

// The list is taken by value, so the caller's copy stays whole and calls can be nested. A key that
// is not in the list removes nothing.
Members without(Members members, const std::string& key) {
  std::erase_if(members, [&](const auto& m) { return m.first == key; });
  return members;
}

// Changes the value where it stands, so the member keeps its place. The new value is raw JSON too,
// and a key that is not in the list changes nothing.
Members with(Members members, const std::string& key, const std::string& value) {
  for (auto& m : members) {
    if (m.first == key) m.second = value;
  }
  return members;
}

// Appends without looking for the key, so it can add an unknown member as well as a second copy of
// a known one.
Members plus(Members members, const std::string& key, const std::string& value) {
  members.emplace_back(key, value);
  return members;
}

// Two stages can fail here, the parsing of the text and the conversion of the parsed value to the
// record; the caller sees either one as an error of the same Result.
Result<ProjectSettings> read(const std::string& text) {
  auto value = json::parse(text);
  if (!value) return std::move(value).error();
  return json::from_value<ProjectSettings>(*value);
}

// Comparing whole text pins more than the names: members that are false, null or an empty map are
// written out rather than left off, and compact style puts no white space between them.
TEST(ProjectSettingsJson, DefaultsWriteTheThirteenMembersInOrder) {
  auto compact = json::dump(to_json(ProjectSettings::defaults()), json::Style::Compact);
  ASSERT_TRUE(compact.ok());
  EXPECT_EQ(*compact, object(default_members()));
  // The reading table uses ProjectSettings{} as its expected default record, which holds only
  // while defaults() equals it.
  EXPECT_EQ(ProjectSettings::defaults(), ProjectSettings{});
}

TEST(ProjectSettingsJson, WrittenRecordsReadBackEqual) {
  // The defaults alone would leave the round trip resting on empty and null members, so a record
  // filled with other values goes through as well.
  for (const auto& settings : {ProjectSettings::defaults(), testing::learned_settings()}) {
    for (const auto style : {json::Style::Compact, json::Style::Pretty}) {
      auto text = json::dump(to_json(settings), style);
      ASSERT_TRUE(text.ok());
      auto back = json::from_text<ProjectSettings>(*text);
      ASSERT_TRUE(back.ok()) << back.error().display();
      EXPECT_EQ(*back, settings) << *text;
    }
  }
}

TEST(ProjectSettingsJson, ReadingFollowsTheRecordRules) {
  // Reading does not check mode against a list of known words, nor refuse an empty separator; both
  // texts must arrive unchanged.
  ProjectSettings odd;
  odd.mode = "neither";
  odd.slash_separator = "";
  ProjectSettings learned_convention;
  // The delimiter is a single char32_t here and a one-character string in JSON, and the roles are
  // written by name.
  learned_convention.convention = NameConvention{U'_', {SegmentRole::Project, SegmentRole::Ignore}};
  ProjectSettings labelled;
  labelled.audio_channel_labels = {{"A", {{"A01", "Boom"}}}};
  labelled.audio_camera_keys = {{"C", "A"}};

  const Members d = default_members();
  // A case with settings must read to exactly that record. One with nullopt must fail, and error
  // then holds the message without the common "JSON parsing error: " prefix.
  struct Case {
    const char* name;
    std::string text;
    std::optional<ProjectSettings> settings;  // else the error below
    std::string error = {};
  };
  // Object members may come in any order, but a missing one is an error unless it is convention,
  // which then reads as none. With both pattern and use_audio_labels gone, pattern is reported,
  // being earlier in the table. An array needs exactly thirteen values, and too few and too many
  // have different messages.
  const std::vector<Case> cases = {
      {"object", object(d), ProjectSettings{}},
      {"convention absent", object(without(d, "convention")), ProjectSettings{}},
      {"convention given", object(with(d, "convention", R"({"delimiter":"_","segments":["Project","Ignore"]})")),
       learned_convention},
      {"maps given",
       object(with(with(d, "audio_channel_labels", R"({"A":{"A01":"Boom"}})"), "audio_camera_keys", R"({"C":"A"})")),
       labelled},
      {"members reversed, unknown ones skipped",
       object(
           plus(plus(Members(d.rbegin(), d.rend()), "destination", R"("/media/out")"), "extra", R"([1,{"a":null}])")),
       ProjectSettings{}},
      {"unknown texts kept", object(with(with(d, "mode", R"("neither")"), "slash_separator", R"("")")), odd},
      {"array of thirteen", array(d), ProjectSettings{}},
      {"no use_audio_labels", object(without(d, "use_audio_labels")), std::nullopt, "missing field `use_audio_labels`"},
      {"no slash_remembered", object(without(d, "slash_remembered")), std::nullopt, "missing field `slash_remembered`"},
      {"first missing in table order", object(without(without(d, "use_audio_labels"), "pattern")), std::nullopt,
       "missing field `pattern`"},
      {"mode twice", object(plus(d, "mode", R"("variables")")), std::nullopt, "duplicate field `mode`"},
      {"array of twelve", array(without(d, "use_audio_labels")), std::nullopt,
       "invalid length 12, expected struct ProjectSettings with 13 elements"},
      {"array of fourteen", array(plus(d, "x", "1")), std::nullopt,
       "invalid length 14, expected fewer elements in array"},
      {"a string", R"("settings")", std::nullopt,
       R"(invalid type: string "settings", expected struct ProjectSettings)"},
      {"a number", "5", std::nullopt, "invalid type: integer `5`, expected struct ProjectSettings"},
      {"null", "null", std::nullopt, "invalid type: null, expected struct ProjectSettings"},
      {"mode a number", object(with(d, "mode", "5")), std::nullopt, "invalid type: integer `5`, expected a string"},
      {"flag a string", object(with(d, "res_marker", R"("true")")), std::nullopt,
       R"(invalid type: string "true", expected a boolean)"},
      {"map an array", object(with(d, "audio_camera_keys", "[]")), std::nullopt,
       "invalid type: sequence, expected a map"},
      {"map value a number", object(with(d, "audio_camera_keys", R"({"C":1})")), std::nullopt,
       "invalid type: integer `1`, expected a string"},
      {"label map a string", object(with(d, "audio_channel_labels", R"({"A":"Boom"})")), std::nullopt,
       R"(invalid type: string "Boom", expected a map)"},
      {"convention without segments", object(with(d, "convention", R"({"delimiter":"_"})")), std::nullopt,
       "missing field `segments`"},
  };
  for (const auto& c : cases) {
    auto result = read(c.text);
    if (c.settings) {
      // The ASSERT has to come before the dereference below, since a failed result holds no record
      // to compare.
      ASSERT_TRUE(result.ok()) << c.name << ": " << result.error().display();
      EXPECT_EQ(*result, *c.settings) << c.name;
    } else {
      ASSERT_FALSE(result.ok()) << c.name;
      EXPECT_EQ(result.error().kind(), Error::Kind::Json) << c.name;
      EXPECT_EQ(result.error().display(), "JSON parsing error: " + c.error) << c.name;
    }
  }
}

}  // namespace
}  // namespace zelk::memory
