/*
 * Pins down how NamingEngine turns the metadata, track and resolution of an MxfFile into an output
 * name, and how sanitize_filename cleans text. Small builders make the config and the file,
 * NamingEngine::create checks the config, and the engine it returns is then asked for a name, a
 * package name or a camera. Package-name mode keeps the package name and adds marker, label and
 * track to it, while variables mode fills in a pattern. The tables hold inputs beside exact
 * expected text, and the last test combines awkward configs and package names and checks
 * properties of the result instead. Results hold a value or an error, so ok() is tested before
 * either is read.
 */
#include <gtest/gtest.h>

#include "zelk/naming.hpp"

namespace zelk::naming {
namespace {

using convention::NameConvention;
using convention::SegmentRole;
using mxf::MxfFile;
using mxf::TrackKind;

// Input of one case, filled by position: {"S", "V01", {}, {}, "3F2A1B4C"} skips the two middle
// optionals to reach file_id. Reordering the fields would still compile, since all five accept
// text, but would move values in the tables to the wrong field.
struct FileSpec {
  std::string package;
  std::string track = "V01";  // kind letter and two digits
  std::optional<std::string> modified = {};
  std::optional<std::string> start_timecode = {};
  std::optional<std::string> file_id = {};
};

// The track text must be a letter followed by at least one digit: std::stoi throws when no number
// follows the letter, and the cast to eight bits would wrap a number above 255.
MxfFile make_file(const FileSpec& s) {
  MxfFile f;
  // Path and file name are the same for every case and no expected name contains them, so a result
  // built from them instead of the metadata would fail its comparison.
  f.path = "/media/1/original.mxf";
  f.file_name = "original.mxf";
  f.metadata.package_name = s.package;
  f.metadata.modified = s.modified;
  f.metadata.start_timecode = s.start_timecode;
  // Only 'A' makes an audio track; any other first letter counts as video.
  f.track.kind = s.track[0] == 'A' ? TrackKind::Audio : TrackKind::Video;
  // "V07" is stored as the number 7, so the leading zero in P_V07.mxf has to come from the engine.
  f.track.number = static_cast<std::uint8_t>(std::stoi(s.track.substr(1)));
  f.track.file_id = s.file_id;
  return f;
}

// Roles are matched to the pieces of a name in order: with '-' and {Project, Date, Camera},
// PRJ-240506-C1 reads as project PRJ, date 240506 and camera C1.
NameConvention conv(char32_t delimiter, std::vector<SegmentRole> roles) {
  NameConvention c;
  c.delimiter = delimiter;
  c.segments = std::move(roles);
  return c;
}

// Everything but mode and pattern keeps its default, so there is no prefix, convention or
// expression. A case that needs one wraps this call in with().
NamingConfig vars(std::string pattern) {
  NamingConfig c;
  c.mode = "variables";
  c.pattern = std::move(pattern);
  return c;
}

// Takes the config by value, changes that copy and returns it, so a case can adjust a few fields
// inside a single initializer expression and no two cases share a config. It is a template because
// each lambda has a type of its own.
template <class F>
NamingConfig with(NamingConfig c, F change) {
  // The callable has to take its argument by reference; one that took a copy would compile and its
  // changes would be lost.
  change(c);
  return c;
}

// The mode stays at its default, package-name mode, so the only difference from NamingConfig{} is
// the marker between name and track: P_Hi_V01.mxf against P_V01.mxf.
NamingConfig marker() {
  NamingConfig c;
  c.res_marker = true;
  return c;
}

constexpr auto Hi = Resolution::HiRes;
constexpr auto Lo = Resolution::LoRes;
// The two modes treat this value differently: the marker of package-name mode is left out, while
// {resolution} in variables mode writes the text UnknownRes.
constexpr auto Unknown = Resolution::UnknownRes;
// Contains {track}, so no track is appended at the end. Prefix and date can both be empty, which
// leaves a run of underscores at the start that the engine has to remove.
const std::string kDefaultPattern = "{prefix}_{date}_{camera}_{resolution}_{track}";
// Only the part before the blank reaches a name: 240506 in the default format, 06.05.2024 with
// DD.MM.YYYY and 2024 with YYYY. A usable date needs four, two and two digits, and the day may be
// followed by a blank, a 'T', a '-' or the end of the text, but not by a third digit.
const std::string kModified = "2024-05-06 10:00:00.000";

TEST(NamingEngine, GeneratesNames) {
  using R = SegmentRole;
  // The timecode taken through this convention is reduced to its digits: 10:22:05:12 becomes
  // 10220512, and "ab" becomes the empty text. S_C1_0506_1 has no '-', so it does not fit and the
  // package components are read instead.
  const NameConvention dash_tc = conv(U'-', {R::Project, R::Camera, R::Timecode});
  // Supplies the date when the modified time is unusable: "2024-5-6" lacks the two-digit month and
  // day, so 240506 comes from the second piece of PRJ-240506-C1.
  const NameConvention dash_date = conv(U'-', {R::Project, R::Date, R::Camera});
  // Sets up the two-step lookup of an audio label but leaves use_audio_labels off, so each case
  // has to switch it on to see a label. For X_C1_0506_1 with track A02 the camera C1 gives KEY,
  // and KEY with A02 gives Boom.
  const auto labels = [](NamingConfig& c) {
    c.audio_camera_keys = {{"C1", "KEY"}};
    c.audio_channel_labels = {{"KEY", {{"A02", "Boom"}}}};
  };
  // The label is streamed into every failure message, because the loop below gives no other hint
  // at which row failed.
  struct Case {
    const char* label;
    NamingConfig config;
    FileSpec file;
    Resolution resolution;
    std::string expected;
  };
  // Several pattern rows fix the order in which variables are replaced, one variable after another
  // over the whole text. {prefix} comes before {camera}, so a prefix of "{camera}" ends as C1,
  // while a file identifier of "{prefix}" stays as it is because {uuid} comes later. {group} lies
  // between {camera} and {track}: once it is emptied, "{tr{group}ack}" becomes {track} and is
  // still filled, but "{ca{group}mera}" becomes {camera} too late. Changing the order changes
  // these results.
  const Case cases[] = {
      // Package-name mode.
      {"marker on a HiRes video", marker(), {"P"}, Hi, "P_Hi_V01.mxf"},
      {"marker on a LoRes audio", marker(), {"P", "A03"}, Lo, "P_Lo_A03.mxf"},
      {"marker on an unknown class", marker(), {"P"}, Unknown, "P_V01.mxf"},
      {"no marker", NamingConfig{}, {"P"}, Hi, "P_V01.mxf"},
      {"no marker, LoRes", NamingConfig{}, {"P"}, Lo, "P_V01.mxf"},
      {"rejected characters are replaced", NamingConfig{}, {"P:1?x*\"q\"<>|\\"}, Hi, "P-1_x_'q'___-_V01.mxf"},
      {"slash rule runs before cleaning", NamingConfig{}, {"A/B"}, Hi, "A - B_V01.mxf"},
      {"a separator holding '/' is cleaned",
       with(NamingConfig{}, [](auto& c) { c.slash_separator = "/"; }),
       {"A/B"},
       Hi,
       "A-B_V01.mxf"},
      {"left slash rule", with(marker(), [](auto& c) { c.slash_mode = "left"; }), {"A / B"}, Lo, "A_Lo_V01.mxf"},
      {"track 7 has two digits", NamingConfig{}, {"P", "V07"}, Hi, "P_V07.mxf"},
      {"audio label needs use_audio_labels",
       with(NamingConfig{}, labels),
       {"X_C1_0506_1", "A02"},
       Hi,
       "X_C1_0506_1_A02.mxf"},
      {"audio label found through the camera key",
       with(NamingConfig{},
            [&](auto& c) {
              // Calls the shared setup first and then turns labels on; the label lands between
              // package name and track, as in Boom_A02.
              labels(c);
              c.use_audio_labels = true;
            }),
       {"X_C1_0506_1", "A02"},
       Hi,
       "X_C1_0506_1_Boom_A02.mxf"},
      {"a label under the camera itself is not found once the camera has a key",
       with(NamingConfig{},
            [](auto& c) {
              // The camera key replaces the camera in the lookup. C1 turns into KEY, nothing is
              // stored under KEY, and the entry under C1 is not tried as a second choice.
              c.audio_camera_keys = {{"C1", "KEY"}};
              c.audio_channel_labels = {{"C1", {{"A02", "Boom"}}}};
              c.use_audio_labels = true;
            }),
       {"X_C1_0506_1", "A02"},
       Hi,
       "X_C1_0506_1_A02.mxf"},
      {"labels only apply to their channel",
       with(NamingConfig{},
            [&](auto& c) {
              // KEY has an entry for A02 only, so A01 goes without a label even though camera and
              // key are both found.
              labels(c);
              c.use_audio_labels = true;
            }),
       {"X_C1_0506_1", "A01"},
       Hi,
       "X_C1_0506_1_A01.mxf"},
      {"a video track never gets a label",
       with(NamingConfig{},
            [&](auto& c) {
              labels(c);
              // Stores a label for exactly this video track, so its absence from the result shows
              // that the kind of track decides and not a missing entry.
              c.audio_channel_labels["KEY"]["V01"] = "Cam";
              c.use_audio_labels = true;
            }),
       {"X_C1_0506_1", "V01"},
       Hi,
       "X_C1_0506_1_V01.mxf"},

      // Variables mode.
      {"default pattern",
       with(vars(kDefaultPattern), [](auto& c) { c.prefix = "SHOW"; }),
       {"SHOW_C1_0506_101522", "V01", kModified},
       Hi,
       "SHOW_240506_C1_HiRes_V01.mxf"},
      {"no prefix, no date: underscores collapse",
       vars(kDefaultPattern),
       {"SHOW_C1_0506_101522"},
       Hi,
       "C1_HiRes_V01.mxf"},
      {"empty pattern", vars(""), {"SHOW_C1_0506_101522"}, Hi, "_V01.mxf"},
      {"track appended before .mxf", vars("{camera}.mxf"), {"SHOW_C1_0506_101522"}, Hi, "C1_V01.mxf"},
      {"several trailing .mxf are removed", vars("{camera}.mxf.mxf"), {"SHOW_C1_0506_101522"}, Hi, "C1_V01.mxf"},
      {"other extension", vars("{camera}.mov"), {"SHOW_C1_0506_101522"}, Hi, "C1.mov_V01.mxf"},
      {"too long to be an extension", vars("{camera}.backup"), {"SHOW_C1_0506_101522"}, Hi, "C1.backup_V01.mxf"},
      {"underscores before an extension are trimmed", vars("__{camera}___.mov"), {"S_C1_0506_1"}, Hi, "C1.mov_V01.mxf"},
      {"a dot in first place empties the stem", vars(".mov"), {"S_C1_0506_1"}, Hi, ".mov_V01.mxf"},
      {"pattern holding the track", vars("{track}_{camera}"), {"SHOW_C1_0506_101522"}, Hi, "V01_C1.mxf"},
      {"identifier inside another word counts",
       vars("SCENEA01_{camera}"),
       {"SHOW_C1_0506_101522", "A01"},
       Hi,
       "SCENEA01_C1.mxf"},
      {"unknown variables keep their braces",
       vars("{Date}_{foo}_{track}"),
       {"S_C1_0506_1", "V01", kModified},
       Hi,
       "{Date}_{foo}_V01.mxf"},
      {"resolution off",
       with(vars("{camera}_{resolution}_{track}"), [](auto& c) { c.include_resolution = false; }),
       {"S_C1_0506_1"},
       Hi,
       "C1_V01.mxf"},
      {"resolution of an unknown class", vars("{resolution}"), {"S_C1_0506_1"}, Unknown, "UnknownRes_V01.mxf"},
      {"start timecode from the metadata",
       vars("{timecode_in}"),
       {"S_C1_0506_10h22m05s", "V01", {}, "10310500"},
       Hi,
       "10310500_V01.mxf"},
      {"convention timecode keeps its digits",
       with(vars("{timecode_in}"), [&](auto& c) { c.convention = dash_tc; }),
       {"PRJ-C1-10:22:05:12"},
       Hi,
       "10220512_V01.mxf"},
      {"convention timecode without digits gives the empty text",
       with(vars("{timecode_in}"), [&](auto& c) { c.convention = dash_tc; }),
       {"PRJ-C1-ab"},
       Hi,
       "_V01.mxf"},
      {"package components timecode without unit letters",
       vars("{timecode_in}"),
       {"SHOW_C1_0506_10h22m05s"},
       Hi,
       "102205_V01.mxf"},
      {"date not in 4-2-2 shape falls to the convention",
       with(vars("{date}_{track}"), [&](auto& c) { c.convention = dash_date; }),
       {"PRJ-240506-C1", "V01", "2024-5-6 10:00:00.000"},
       Hi,
       "240506_V01.mxf"},
      {"date not in 4-2-2 shape without convention",
       vars("{date}_{track}"),
       {"S_C1_0506_1", "V01", "2024-5-6 10:00:00.000"},
       Hi,
       "V01.mxf"},
      {"date with a T separator", vars("{date}"), {"S", "V01", "2024-05-06T10:00:00"}, Hi, "240506_V01.mxf"},
      {"day runs to the next '-'", vars("{date}"), {"S", "V01", "2024-05-06-07 10:00"}, Hi, "240506_V01.mxf"},
      {"date of the shape alone", vars("{date}"), {"S", "V01", "2024-05-06"}, Hi, "240506_V01.mxf"},
      {"date with a '-' after the day", vars("{date}"), {"S", "V01", "2024-05-06-"}, Hi, "240506_V01.mxf"},
      {"day of three digits", vars("{date}"), {"S", "V01", "2024-05-067"}, Hi, "_V01.mxf"},
      {"day cut short", vars("{date}"), {"S", "V01", "2024-05-0"}, Hi, "_V01.mxf"},
      {"no day", vars("{date}"), {"S", "V01", "2024-05"}, Hi, "_V01.mxf"},
      {"empty month", vars("{date}"), {"S", "V01", "2024--05-06"}, Hi, "_V01.mxf"},
      {"year of three digits", vars("{date}"), {"S", "V01", "202-05-06"}, Hi, "_V01.mxf"},
      {"date format DD.MM.YYYY",
       with(vars("{date}_{track}"), [](auto& c) { c.date_format = "DD.MM.YYYY"; }),
       {"S", "V01", kModified},
       Hi,
       "06.05.2024_V01.mxf"},
      {"date format YYYY",
       with(vars("{date}"), [](auto& c) { c.date_format = "YYYY"; }),
       {"S", "V01", kModified},
       Hi,
       "2024_V01.mxf"},
      {"package components MMDD with format MMDD",
       with(vars("{date}"), [](auto& c) { c.date_format = "MMDD"; }),
       {"S_C1_0506_1"},
       Hi,
       "0506_V01.mxf"},
      {"package components MMDD with format YYMMDD", vars("{date}"), {"S_C1_0506_1"}, Hi, "_V01.mxf"},
      {"package components date must be four digits",
       with(vars("{date}"), [](auto& c) { c.date_format = "MMDD"; }),
       {"S_C1_05a6_1"},
       Hi,
       "_V01.mxf"},
      {"original_8 of prefix and camera", vars("{original_8}"), {"ABC_C1_0506_1"}, Hi, "ABC_C1_V01.mxf"},
      {"original_8 head cut",
       with(vars("{original_8}"), [](auto& c) { c.original_8_head = 2; }),
       {"ABC_C1_0506_1"},
       Hi,
       "C_C1_V01.mxf"},
      {"original_8 tail cut",
       with(vars("{original_8}"), [](auto& c) { c.original_8_tail = 3; }),
       {"ABC_C1_0506_1"},
       Hi,
       "ABC_V01.mxf"},
      {"original_8 cuts count characters, not bytes",
       with(vars("{original_8}-{track}"), [](auto& c) { c.original_8_head = 2; }),
       {"\xc3\x84\xc3\x9f"
        "C_\xc3\x87"
        "1_0506_1"},
       Hi,
       "C_\xc3\x87"
       "1-V01.mxf"},
      {"original_8 tail cut by characters",
       with(vars("{original_8}-{track}"), [](auto& c) { c.original_8_tail = 3; }),
       {"\xc3\x84"
        "BC_\xc3\x87"
        "1_0506_1"},
       Hi,
       "\xc3\x84"
       "BC-V01.mxf"},
      {"original_8 cut longer than the value",
       with(vars("{original_8}"), [](auto& c) { c.original_8_head = 99; }),
       {"ABC_C1_0506_1"},
       Hi,
       "_V01.mxf"},
      {"camera is not mapped through the camera keys",
       with(vars("{camera}_{track}"),
            [&](auto& c) {
              // The key serves the label lookup alone: {camera} still writes C1 and not KEY.
              // {track} grows to Boom_A02, so in variables mode the label travels with the track.
              labels(c);
              c.use_audio_labels = true;
            }),
       {"X_C1_0506_1", "A02"},
       Hi,
       "C1_Boom_A02.mxf"},
      {"variables mode uses the last '/'-piece whatever the slash mode",
       with(vars("{package_name}_{camera}"), [](auto& c) { c.slash_mode = "left"; }),
       {"X_C1_0506_1 / SHOW_C2_0607_2"},
       Hi,
       "SHOW_C2_0607_2_C2_V01.mxf"},
      {"a value inserted early is expanded later", vars("{package_name}"), {"CLIP{track}"}, Hi, "CLIPV01.mxf"},
      {"an empty value joins a later variable around it",
       vars("{tr{group}ack}_{ca{group}mera}"),
       {"S_C1_0506_1"},
       Hi,
       "V01_{camera}.mxf"},
      {"prefix value holding a later variable",
       with(vars("{prefix}"), [](auto& c) { c.prefix = "{camera}"; }),
       {"S_C1_0506_1"},
       Hi,
       "C1_V01.mxf"},
      {"a later variable's value is not expanded by an earlier one",
       vars("{uuid}"),
       {"S_C1_0506_1", "V01", {}, {}, "{prefix}"},
       Hi,
       "{prefix}_V01.mxf"},
      {"take and package prefix from the package components",
       vars("{package_prefix}_{take}"),
       {"SHOW_A_0412_10h15m22s-03"},
       Hi,
       "SHOW_03_V01.mxf"},
      {"no package components: empty values",
       vars("{camera}{take}{package_prefix}{original_8}"),
       {"plain"},
       Hi,
       "_V01.mxf"},
      {"file identifier", vars("{uuid}_{track}"), {"S", "V01", {}, {}, "3F2A1B4C"}, Hi, "3F2A1B4C_V01.mxf"},
      {"convention values",
       with(vars("{project}_{series}_{rx}_{camera}_{take}_{package_prefix}_{track}"),
            [&](auto& c) {
              // Seven roles for the seven pieces of PRJ-S01-240412-B-RX12-101522-T3. The pattern
              // does not use date and timecode, but their roles must stay so that the later pieces
              // line up. {package_prefix} gives PRJ as well, because under a convention it takes
              // the project.
              c.convention = conv(U'-', {R::Project, R::Series, R::Date, R::Camera, R::Rx, R::Timecode, R::Take});
            }),
       {"PRJ-S01-240412-B-RX12-101522-T3"},
       Hi,
       "PRJ_S01_RX12_B_T3_PRJ_V01.mxf"},
      {"convention that does not fit falls back to the package components",
       with(vars("{camera}_{project}_{track}"), [&](auto& c) { c.convention = dash_tc; }),
       {"S_C1_0506_1"},
       Hi,
       "C1_V01.mxf"},
      {"an empty convention camera is a value",
       with(vars("x{camera}x"),
            [&](auto& c) {
              // S__0506_1 splits at '_' into S, an empty piece, 0506 and 1, four pieces for four
              // roles. The empty camera is still put in place of {camera}, so the two x around it
              // meet.
              c.convention = conv(U'_', {R::Project, R::Camera, R::Date, R::Ignore});
            }),
       {"S__0506_1"},
       Hi,
       "xx_V01.mxf"},
      {"the result is cleaned", vars("{camera}:{track}"), {"S_C:1_0506_1"}, Hi, "C-1-V01.mxf"},
  };
  // Each row gets an engine of its own, because the config is fixed when the engine is created.
  for (const auto& c : cases) {
    auto engine = NamingEngine::create(c.config);
    // ASSERT and not EXPECT: the next line uses the engine, which exists only when create
    // succeeded. A failure here ends the whole test, so later rows are not run.
    ASSERT_TRUE(engine.ok()) << c.label << ": " << engine.error().display();
    auto name = engine->generate_filename(make_file(c.file), c.resolution);
    ASSERT_TRUE(name.ok()) << c.label << ": " << name.error().display();
    EXPECT_EQ(*name, c.expected) << c.label;
  }
}

// Covers where a variable gets its value when package_regex is set: a named group that took part
// and is not empty wins, and otherwise the package components of the same name are asked. Trailing
// and doubled underscores left by missing values are removed before the track is added.
TEST(NamingEngine, PackageExpressionGroups) {
  // Each variable here has a group of the same name in the expression, so each column of a result
  // shows which source supplied it.
  NamingConfig config = vars("{camera}_{group}_{package_prefix}_{take}_{original_8}");
  // take is optional: when it does not take part, the package components' take is used.
  config.package_regex = R"(^(?<prefix>[A-Z]+)_(?<camera>[A-Z]\d)_(?<group>G\d*)(?:_(?<take>T\d))?(?<original_8>))";
  auto engine = NamingEngine::create(config);
  ASSERT_TRUE(engine.ok()) << engine.error().display();
  struct Case {
    const char* package;
    std::string expected;
  };
  // In SHOW_C1_G7_10h-4 the expression matches only up to G7, as it has no anchor at the end, so
  // the take 4 comes from the fourth part and SHOW_C1 from the first two. The last row fails on
  // its lower-case prefix, which leaves camera, take and the rest to the package components.
  const Case cases[] = {
      {"SHOW_C1_G7_T2", "C1_G7_SHOW_T2_SHOW_C1_V01.mxf"},
      // No take group, and an empty original_8 group: both fall back to the package components.
      {"SHOW_C1_G7_10h-4", "C1_G7_SHOW_4_SHOW_C1_V01.mxf"},
      // Three parts have no package components: nothing for {take} and {original_8}.
      {"SHOW_C1_G", "C1_G_SHOW_V01.mxf"},
      // No match: only the package components, and nothing for {group}.
      {"show_c1_x_y-9", "c1_show_9_show_c1_V01.mxf"},
  };
  for (const auto& c : cases) {
    auto name = engine->generate_filename(make_file({c.package}), Hi);
    ASSERT_TRUE(name.ok());
    EXPECT_EQ(*name, c.expected) << c.package;
  }
  // The camera of an expression is found by resolve_camera, but only after a convention.
  EXPECT_EQ(engine->resolve_camera("SHOW_C1_G7"), "C1");
  // Neither the expression nor the package components apply here, and the answer is an absent
  // value, not an empty text.
  EXPECT_EQ(engine->resolve_camera("nothing"), std::nullopt);
}

// create accepts variables mode without a pattern; the error appears only when a name is
// generated. An empty pattern is different from a missing one and gives a plain _V01.mxf.
TEST(NamingEngine, MissingPatternFailsInVariablesMode) {
  NamingConfig config;
  config.mode = "variables";
  auto engine = NamingEngine::create(config);
  ASSERT_TRUE(engine.ok());
  auto name = engine->generate_filename(make_file({"P"}), Hi);
  ASSERT_FALSE(name.ok());
  EXPECT_EQ(name.error().display(), "Invalid naming pattern: Pattern required for variables mode");
}

// Rows with several faults at once show which check comes first, since only the first error is
// reported. Mode and slash_mode are compared exactly, so "Variables" and "Left" are refused.
TEST(NamingEngine, CreateChecksModeThenSlashModeThenExpression) {
  struct Case {
    const char* mode;
    const char* slash_mode;
    std::optional<std::string> regex;
    std::string error;  // empty: accepted
  };
  // An expression of "(" is paired once with a bad mode and once with a bad slash_mode; its own
  // message shows up only in the last row, where both of the others are valid.
  const Case cases[] = {
      {"package_name", "combine", std::nullopt, ""},
      {"variables", "right", "(?<camera>x)", ""},
      {"Variables", "combine", std::nullopt, "Invalid naming pattern: Invalid naming mode: Variables"},
      {"Variables", "", "(", "Invalid naming pattern: Invalid naming mode: Variables"},
      {"", "combine", std::nullopt, "Invalid naming pattern: Invalid naming mode: "},
      {"variables", "", "(", "Invalid naming pattern: Invalid slash_mode:  (expected combine, left, or right)"},
      {"variables", "Left", std::nullopt,
       "Invalid naming pattern: Invalid slash_mode: Left (expected combine, left, or right)"},
      {"variables", "left", "(",
       "Invalid naming pattern: Invalid package_regex: missing closing parenthesis at offset 1"},
  };
  for (const auto& c : cases) {
    auto engine = NamingEngine::create({.mode = c.mode, .slash_mode = c.slash_mode, .package_regex = c.regex});
    // An accepted row only needs ok(). The error must not be read there, so the text is compared
    // in the other branch alone.
    if (c.error.empty()) {
      EXPECT_TRUE(engine.ok()) << c.mode << " " << c.slash_mode;
    } else {
      ASSERT_FALSE(engine.ok()) << c.mode << " " << c.slash_mode;
      EXPECT_EQ(engine.error().display(), c.error);
    }
  }
}

// The name is split at '/', white space around each piece is trimmed and empty pieces are dropped;
// the mode and slash_mode then choose or join what is left. Trimming applies only when there is a
// '/' to split at.
TEST(NamingEngine, ResolvePackageName) {
  struct Case {
    const char* name;
    const char* mode;
    const char* slash_mode;
    const char* separator;
    std::string expected;
  };
  // "A/B/" with "right" gives B, because the empty piece after the last '/' does not count. "A /
  // B" joined with an empty separator gives AB, which shows that the blanks went with the split.
  // When no piece is left, as for "/", the name comes back unchanged. Variables mode takes the
  // last piece whatever slash_mode says.
  const Case cases[] = {
      {"A/B/C", "package_name", "combine", " - ", "A - B - C"},
      {"A/B/C", "package_name", "left", " - ", "A"},
      {"A/B/C", "package_name", "right", " - ", "C"},
      {"A/B/C", "variables", "combine", " - ", "C"},
      {"A/B/C", "variables", "left", " - ", "C"},
      {"A/B/", "package_name", "right", " - ", "B"},
      {"A / B", "package_name", "combine", " - ", "A - B"},
      {"A / B", "package_name", "combine", "", "AB"},
      {"/", "package_name", "combine", " - ", "/"},
      {" / /", "variables", "combine", " - ", " / /"},
      {" A B ", "package_name", "combine", " - ", " A B "},  // no '/': unchanged, blanks kept
      {"//A//", "package_name", "left", " - ", "A"},
      // Unicode white space around the pieces goes too (no-break space, em space, ideographic space).
      {"A\xc2\xa0/\xe2\x80\x83"
       "B\xe3\x80\x80",
       "package_name", "combine", "+", "A+B"},
      {"SHOW_A_0412_10h15m22s-03 / SHOW_A_0412", "package_name", "combine", " - ",
       "SHOW_A_0412_10h15m22s-03 - SHOW_A_0412"},
      {"../../etc/x", "package_name", "combine", " - ", ".. - .. - etc - x"},
      {"../../etc/x", "package_name", "left", " - ", ".."},
  };
  for (const auto& c : cases) {
    auto engine = NamingEngine::create({.mode = c.mode, .slash_mode = c.slash_mode, .slash_separator = c.separator});
    ASSERT_TRUE(engine.ok());
    // Only the slash rule is applied at this stage. Characters that a file name cannot hold may
    // remain, as the "/" row shows, and are replaced later by generate_filename.
    EXPECT_EQ(engine->resolve_package_name(c.name), c.expected) << c.name << " " << c.mode << " " << c.slash_mode;
  }
}

// The order of sources matters: convention first, then the package components, and the camera keys
// map the camera that was found.
TEST(NamingEngine, ResolveCamera) {
  using R = SegmentRole;
  struct Case {
    const char* label;
    std::optional<NameConvention> convention;
    std::map<std::string, std::string> keys;
    const char* name;
    // std::nullopt means that no source had a camera, while "" is a camera that was found and is
    // empty. Callers can tell them apart, so the two must not be merged.
    std::optional<std::string> expected;
  };
  // In the slash row the default joins both halves with " - ", and the second part of the joined
  // text is still A; taking the right half would give B. A convention without a camera role counts
  // as having no answer, unlike one whose camera piece is empty.
  const Case cases[] = {
      {"package components", std::nullopt, {}, "SHOW_A_0412_10h", "A"},
      {"mapped through the camera keys", std::nullopt, {{"A", "Alpha"}}, "SHOW_A_0412_10h", "Alpha"},
      {"after the slash rule", std::nullopt, {}, "SHOW_A_0412_10h / SHOW_B_0412_11h", "A"},
      {"no camera", std::nullopt, {}, "plain", std::nullopt},
      {"convention first", conv(U'-', {R::Project, R::Camera}), {}, "SHOW-X", "X"},
      {"an empty convention camera does not fall back",
       conv(U'_', {R::Project, R::Camera, R::Date, R::Ignore}),
       {},
       "SHOW__0412_10h",
       ""},
      {"a convention without a camera role falls back",
       conv(U'_', {R::Project, R::Ignore, R::Date, R::Ignore}),
       {},
       "SHOW_A_0412_10h",
       "A"},
      {"a convention that does not fit falls back", conv(U'-', {R::Project, R::Camera}), {}, "SHOW_A_0412_10h", "A"},
  };
  for (const auto& c : cases) {
    NamingConfig config;
    config.convention = c.convention;
    config.audio_camera_keys = c.keys;
    auto engine = NamingEngine::create(config);
    ASSERT_TRUE(engine.ok());
    EXPECT_EQ(engine->resolve_camera(c.name), c.expected) << c.label;
    // camera_for has to agree with resolve_camera on the package name. The file name in the test
    // file is original.mxf, which holds no camera, so reading that instead would fail the rows
    // that expect one.
    EXPECT_EQ(engine->camera_for(make_file({c.name})), c.expected) << c.label;
  }
}

TEST(NamingEngine, ApplyDateFormat) {
  EXPECT_EQ(apply_date_format("YYMMDD", "2024", "05", "06"), "240506");
  EXPECT_EQ(apply_date_format("YYYY-MM-DD", "2024", "05", "06"), "2024-05-06");
  // YYYY is replaced before YY: the first four letters give 2024, and the two left over give 24.
  // The other order would write 242424.
  EXPECT_EQ(apply_date_format("YYYYYY", "2024", "05", "06"), "202424");
  // Without a year its letters stay in the text, while month and day are still filled in. A format
  // that has no year letters, as in the next line, does not notice the missing year.
  EXPECT_EQ(apply_date_format("YYMMDD", std::nullopt, "05", "06"), "YY0506");
  EXPECT_EQ(apply_date_format("DD/MM", std::nullopt, "05", "06"), "06/05");
  // The last two characters of the year, not bytes.
  EXPECT_EQ(apply_date_format("YY", "\xc3\xa9\xc3\xa9", "05", "06"), "\xc3\xa9\xc3\xa9");
}

TEST(SanitizeFilename, ReplacesWhatFileSystemsReject) {
  struct Case {
    std::string in;
    std::string out;
  };
  // The dot rule looks at the whole name: "." and ".." become underscores, but "..." and ".hidden"
  // are kept, and "../x" loses only its slash. The length given for the text with a zero byte is
  // needed, as a plain literal would end at that byte.
  const Case cases[] = {
      {"a:b/c\\d", "a-b-c-d"},
      {"a*b?c<d>e|f", "a_b_c_d_e_f"},
      {"say \"hi\"", "say 'hi'"},
      {"caf\xc3\xa9 \xe2\x80\x94 ok", "caf\xc3\xa9 \xe2\x80\x94 ok"},
      {std::string("a\0b", 3), "a_b"},
      {".", "_"},
      {"..", "__"},
      {"...", "..."},
      {".hidden", ".hidden"},
      {"../x", "..-x"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitize_filename(c.in), c.out) << c.in;
}

// File systems of cards refuse control characters, and a newline or tab in a name hides in the
// window: each becomes one '_', whatever else the name holds.
TEST(SanitizeFilename, ControlCharactersBecomeUnderscores) {
  // Runs over the 32 codes below the blank. DEL, 0x7F, lies outside this range and has its own row
  // in the table.
  for (int code = 0; code < 0x20; ++code) {
    // Building the middle as a string of one character keeps code 0, which a C string would treat
    // as its end.
    const std::string in = "a" + std::string(1, static_cast<char>(code)) + "b";
    EXPECT_EQ(sanitize_filename(in), "a_b") << "U+" << std::hex << code;
  }
  struct Case {
    const char* what;
    std::string in;
    std::string out;
  };
  // The DEL literal is split in two because a hex escape takes in every hex digit after it, so a
  // 'b' written directly behind \x7f would become part of the escape.
  const Case cases[] = {
      {"DEL",
       "a\x7f"
       "b",
       "a_b"},
      {"newline and tab of a package name", "NEWS_D_1\n2\t_11h20m00s-02_Lo_V01.mxf",
       "NEWS_D_1_2__11h20m00s-02_Lo_V01.mxf"},
      {"a run of controls, one for one", "\r\n\x1b[0m", "___[0m"},
      {"controls beside other rejected characters", "a:\tb*\x7f", "a-_b__"},
      // U+0080 to U+009F and every other non-ASCII character are kept: their UTF-8 bytes are never
      // below 0x80.
      {"non-ASCII kept", "\xc2\x85 caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x8e\xac",
       "\xc2\x85 caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x8e\xac"},
      {"space and tilde kept", " ~ ", " ~ "},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitize_filename(c.in), c.out) << c.what;

  // Both naming modes end with the same cleaning: no name of theirs holds a control character.
  NamingConfig package_mode;
  package_mode.res_marker = true;
  NamingConfig variables_mode;
  variables_mode.mode = "variables";
  variables_mode.pattern = "{package_name}-{track}";
  // The tab becomes '_' next to an underscore that was already there, and variables mode keeps
  // both. Collapsing runs of underscores therefore happens before the cleaning, and swapping the
  // two steps would change 2__11h to 2_11h.
  const std::pair<NamingConfig, std::string> engines[] = {{package_mode, "NEWS_D_1_2__11h_Hi_V01.mxf"},
                                                          {variables_mode, "NEWS_D_1_2__11h-V01.mxf"}};
  for (const auto& [config, expected] : engines) {
    auto engine = NamingEngine::create(config);
    ASSERT_TRUE(engine.ok()) << engine.error().display();
    auto name = engine->generate_filename(make_file({"NEWS_D_1\n2\t_11h"}), Hi);
    ASSERT_TRUE(name.ok()) << name.error().display();
    EXPECT_EQ(*name, expected) << config.mode;
  }
}

// Package names are outside input: whatever they hold, the name stays inside its folder.
TEST(SanitizeFilename, HostilePackageNamesNeverLeaveTheFolder) {
  // The text with a zero byte is given its length of 7, otherwise it would end after the x. The
  // entry "{package_name}" puts a variable into its own value, so replacing it must also come to
  // an end.
  const std::string hostile[] = {"../../etc/x",
                                 "a/b\\c",
                                 "..",
                                 ".",
                                 "/",
                                 "//",
                                 "/..",
                                 "../",
                                 " .. / .. ",
                                 "..\\..\\x",
                                 std::string("x\0/../y", 7),
                                 "{package_name}",
                                 "C:\\x"};
  // Fixed text such as "../" and a '/' between variables brings separators in from the pattern, so
  // cleaning the package name alone would not be enough: the finished name has to be cleaned.
  const char* patterns[] = {
      "{package_name}",    "{package_name}/{track}", "../{camera}", "{package_prefix}", "..", ".", "",
      "{package_name}.mxf"};
  const char* slash_modes[] = {"combine", "left", "right"};
  const std::filesystem::path folder = "/media/card";
  std::vector<NamingConfig> configs;
  for (const char* slash : slash_modes) {
    // Three slash modes, four separators and ten configs for each pair (two in package-name mode,
    // eight patterns) make 120 configs. With 13 package names and two tracks that is 3120
    // generated names.
    for (const char* separator : {" - ", "/", "..", "\\"}) {
      NamingConfig c;
      c.slash_mode = slash;
      c.slash_separator = separator;
      configs.push_back(c);
      // push_back stored a copy, so setting the marker now affects only the second entry.
      c.res_marker = true;
      configs.push_back(c);
      // vars() starts from a fresh config, so the slash mode has to be set again inside the
      // lambda.
      for (const char* pattern : patterns)
        configs.push_back(with(vars(pattern), [&](auto& v) {
          v.slash_mode = slash;
          v.prefix = "..";
        }));
    }
  }
  for (const auto& config : configs) {
    auto engine = NamingEngine::create(config);
    ASSERT_TRUE(engine.ok());
    for (const auto& package : hostile) {
      for (const char* track : {"V01", "A02"}) {
        auto name = engine->generate_filename(make_file({package, track}), Hi);
        ASSERT_TRUE(name.ok());
        // Placed after the ok() check because it reads the name, and before the checks below so
        // that each failure reports both the package and the name. It ends with this pass of the
        // loop.
        SCOPED_TRACE(package + " -> " + *name);
        EXPECT_FALSE(name->empty());
        // The length of 3 puts the zero byte into the set of characters searched for; without it
        // only the two slashes would be looked for.
        EXPECT_EQ(name->find_first_of(std::string("/\\\0", 3)), std::string::npos);
        EXPECT_NE(*name, ".");
        EXPECT_NE(*name, "..");
        EXPECT_TRUE(name->ends_with(".mxf"));
        // Normalizing works on the text alone and needs no such folder on disk. A name of "../x"
        // would turn /media/card/../x into /media/x, whose parent is no longer the folder.
        const auto target = (folder / *name).lexically_normal();
        EXPECT_EQ(target.parent_path(), folder);
        // Catches a name that stays in the folder but was changed by normalizing.
        EXPECT_EQ(target.filename().string(), *name);
      }
    }
  }
}

}  // namespace
}  // namespace zelk::naming
