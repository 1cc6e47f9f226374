/*
 * Checks how media files are sorted into groups by package name and resolution class, and which
 * referenced essences are then reported as missing. No media is read: short Spec rows become
 * MxfFile values, group_files() groups them, and describe() flattens the groups into text that can
 * be compared at a glance. missing_essences() works on those groups together with a list of files,
 * which may be longer than what was grouped. The last test sends metadata recorded in a JSON file
 * through the same steps and compares each stage with the recorded result.
 */
#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "zelk/grouping.hpp"

namespace zelk::grouping {
namespace {

using mxf::MxfFile;
using mxf::TrackKind;

// Rows are filled by position, so the order of the members matters, and the defaults let a row
// stop early. {"/m/2/P_V01.mxf", "P", V, {}, 150'000'000} has no codec, a bit rate of 150 million,
// no id of its own and no references.
struct Spec {
  std::string path;
  std::string package;
  TrackKind kind = TrackKind::Video;
  std::optional<std::string> codec = {};
  std::optional<std::uint64_t> bit_rate = {};
  std::optional<std::string> file_package_id = {};
  std::vector<std::string> refs = {};
};

// The kind comes from the row and is not read from the file name. The track number is 1 for every
// file, even one named P_V02, so no case here can depend on it.
MxfFile make(const Spec& s) {
  MxfFile f;
  f.path = s.path;
  f.file_name = f.path.filename().string();
  f.metadata.package_name = s.package;
  f.metadata.codec = s.codec;
  f.metadata.bit_rate = s.bit_rate;
  f.metadata.file_package_id = s.file_package_id;
  f.metadata.referenced_package_ids = s.refs;
  f.track.kind = s.kind;
  f.track.number = 1;
  return f;
}

// Keeps the order of the rows, which matters: the first video of a package and the order of files
// in a group both follow from it.
std::vector<MxfFile> make_all(std::initializer_list<Spec> specs) {
  std::vector<MxfFile> files;
  for (const auto& s : specs) files.push_back(make(s));
  return files;
}

// name, class and file paths of each group, for compact comparison.
std::vector<std::string> describe(const std::vector<FileGroup>& groups) {
  std::vector<std::string> out;
  for (const auto& g : groups) {
    // A HiRes group P with one file gives "P HiRes: /m/2/P_V01.mxf". Files stay in the group's own
    // order, so a wrong order fails the comparison too.
    std::string line = g.name + " " + std::string(resolution::display(g.resolution)) + ":";
    for (const auto& f : g.files) line += " " + f.path.string();
    out.push_back(line);
  }
  return out;
}

TEST(Grouping, ClassesAndGroups) {
  constexpr auto A = TrackKind::Audio;
  constexpr auto V = TrackKind::Video;
  struct Case {
    const char* label;
    std::vector<MxfFile> files;
    std::vector<std::string> expected;
  };
  // In the first case the audio file in /m/1 has no class of its own. The video beside it has 50
  // million bits per second and is LoRes, so the audio joins that group, although a HiRes video of
  // the package comes earlier in the list. In the second case the audio lies alone in /m/3, so the
  // earliest video decides, and its 150 million make both HiRes. Names with neither codec, bit
  // rate nor a telling folder stay UnknownRes.
  const Case cases[] = {
      {"audio takes the class of the video file in its own folder",
       make_all({{"/m/1/P_A01.mxf", "P", A},
                 {"/m/2/P_V01.mxf", "P", V, {}, 150'000'000},
                 {"/m/1/P_V01.mxf", "P", V, {}, 50'000'000}}),
       {"P HiRes: /m/2/P_V01.mxf", "P LoRes: /m/1/P_A01.mxf /m/1/P_V01.mxf"}},
      {"without a video file in its folder, audio takes the first video of the package",
       make_all({{"/m/3/P_A01.mxf", "P", A},
                 {"/m/2/P_V01.mxf", "P", V, {}, 150'000'000},
                 {"/m/1/P_V01.mxf", "P", V, {}, 50'000'000}}),
       {"P HiRes: /m/3/P_A01.mxf /m/2/P_V01.mxf", "P LoRes: /m/1/P_V01.mxf"}},
      {"same clip in HiRes and LoRes folders gives two groups, HiRes first",
       make_all({{"/m/LoRes/P_V01.mxf", "P", V},
                 {"/m/LoRes/P_A01.mxf", "P", A},
                 {"/m/HiRes/P_V01.mxf", "P", V},
                 {"/m/HiRes/P_A01.mxf", "P", A}}),
       {"P HiRes: /m/HiRes/P_V01.mxf /m/HiRes/P_A01.mxf", "P LoRes: /m/LoRes/P_V01.mxf /m/LoRes/P_A01.mxf"}},
      {"a clip whose video file is missing stays unknown",
       make_all({{"/m/1/Q_A01.mxf", "Q", A}, {"/m/1/Q_A02.mxf", "Q", A}, {"/m/1/P_V01.mxf", "P", V, "AVC"}}),
       {"P HiRes: /m/1/P_V01.mxf", "Q UnknownRes: /m/1/Q_A01.mxf /m/1/Q_A02.mxf"}},
      {"an unknown video file records nothing and takes a known video's class",
       make_all({{"/m/1/P_V02.mxf", "P", V}, {"/m/1/P_V01.mxf", "P", V, "DNxHD 36"}}),
       {"P LoRes: /m/1/P_V02.mxf /m/1/P_V01.mxf"}},
      {"an audio file with its own class keeps it",
       make_all({{"/m/Proxy/P_A01.mxf", "P", A}, {"/m/1/P_V01.mxf", "P", V, "AVC"}}),
       {"P HiRes: /m/1/P_V01.mxf", "P LoRes: /m/Proxy/P_A01.mxf"}},
      {"folders compare by component: a trailing separator is the same folder",
       make_all({{"/m/x/P_A01.mxf", "P", A}, {"/m/y/P_V01.mxf", "P", V, "AVC"}, {"/m/x//P_V01.mxf", "P", V, "DNxHD"}}),
       {"P HiRes: /m/y/P_V01.mxf", "P LoRes: /m/x/P_A01.mxf /m/x//P_V01.mxf"}},
      {"a file without a folder is classed by \".\"",
       make_all({{"P_A01.mxf", "P", A}, {"P_V01.mxf", "P", V, "AVC"}}),
       {"P HiRes: P_A01.mxf P_V01.mxf"}},
      {"names sort by bytes, prefixes first",
       make_all({{"/m/b.mxf", "b", V},
                 {"/m/B.mxf", "B", V},
                 {"/m/AB.mxf", "AB", V},
                 {"/m/A.mxf", "A", V},
                 {"/m/e.mxf", "\xc3\xa9", V}}),
       {"A UnknownRes: /m/A.mxf", "AB UnknownRes: /m/AB.mxf", "B UnknownRes: /m/B.mxf", "b UnknownRes: /m/b.mxf",
        "\xc3\xa9 UnknownRes: /m/e.mxf"}},
      {"no files, no groups", {}, {}},
  };
  // The case on sorting rests on unsigned byte values: A is 0x41, B 0x42, b 0x62 and the first
  // byte of the accented letter 0xc3, so capitals come before small letters and that letter last.
  for (const auto& c : cases) {
    EXPECT_EQ(describe(group_files(c.files, resolution::kDefaultThresholdMbps)), c.expected) << c.label;
  }
}

// A group without video gives a null pointer, which callers have to check. With two videos the
// earlier in the file list wins: P_V02 stands before P_V01 here, so choosing by name would fail.
TEST(Grouping, VideoFileIsTheFirstVideoOfTheGroup) {
  FileGroup audio_only{"P", make_all({{"/m/P_A01.mxf", "P", TrackKind::Audio}}), Resolution::UnknownRes};
  EXPECT_EQ(audio_only.video_file(), nullptr);
  FileGroup mixed{"P",
                  make_all({{"/m/P_A01.mxf", "P", TrackKind::Audio},
                            {"/m/P_V02.mxf", "P", TrackKind::Video},
                            {"/m/P_V01.mxf", "P", TrackKind::Video}}),
                  Resolution::UnknownRes};
  ASSERT_NE(mixed.video_file(), nullptr);
  EXPECT_EQ(mixed.video_file()->path, "/m/P_V02.mxf");
}

TEST(Grouping, MissingEssences) {
  constexpr auto A = TrackKind::Audio;
  struct Case {
    const char* label;
    std::vector<MxfFile> files;
    // Each gap holds the group's name and class, the missing ids, the number of distinct ids
    // referenced and how many of those are present.
    std::vector<EssenceGap> expected;
  };
  // In the first case the two files name f1, f2 and f3, with repeats counted once, so 3 are
  // expected. Just f1 is some file's own id, which leaves 1 present and f2 and f3 missing. In the
  // last case the HiRes group needs h1 and x, and x is the id of the Proxy file, so it has no gap.
  // The Proxy group finds x but not "gone": 2 expected, 1 present.
  const Case cases[] = {
      {"three references, one provided by the group: two missing",
       make_all({{"/m/P_V01.mxf", "P", TrackKind::Video, "AVC", {}, "f1", {"f1", "f2", "f3"}},
                 {"/m/P_A01.mxf", "P", A, {}, {}, std::nullopt, {"f3", "f1"}}}),
       {{"P", Resolution::HiRes, {"f2", "f3"}, 3, 1}}},
      {"references in order of first appearance, file order then reference order",
       make_all({{"/m/P_A01.mxf", "P", A, {}, {}, "f9", {"f3"}},
                 {"/m/P_A02.mxf", "P", A, {}, {}, std::nullopt, {"f2", "f3", "f9"}}}),
       {{"P", Resolution::UnknownRes, {"f3", "f2"}, 3, 1}}},
      {"no file of the group carries its own id: no gap",
       make_all({{"/m/P_V01.mxf", "P", TrackKind::Video, {}, {}, std::nullopt, {"f1", "f2"}}}),
       {}},
      {"no file references anything: no gap", make_all({{"/m/P_V01.mxf", "P", TrackKind::Video, {}, {}, "f1"}}), {}},
      {"all present: no gap",
       make_all({{"/m/P_V01.mxf", "P", TrackKind::Video, {}, {}, "f1", {"f1", "f2"}},
                 {"/m/P_A01.mxf", "P", A, {}, {}, "f2", {"f1", "f2"}}}),
       {}},
      {"a reference met by a file of another group counts as present",
       make_all({{"/m/HiRes/P_V01.mxf", "P", TrackKind::Video, {}, {}, "h1", {"h1", "x"}},
                 {"/m/Proxy/P_V01.mxf", "P", TrackKind::Video, {}, {}, "x", {"x", "gone"}}}),
       {{"P", Resolution::LoRes, {"gone"}, 2, 1}}},
  };
  for (const auto& c : cases) {
    auto groups = group_files(c.files, resolution::kDefaultThresholdMbps);
    EXPECT_EQ(missing_essences(groups, c.files), c.expected) << c.label;
  }
}

TEST(Grouping, MissingEssencesLooksAtEveryGivenFile) {
  // The set of provided essences comes from all files, not only the grouped ones.
  auto files = make_all({{"/m/P_V01.mxf", "P", TrackKind::Video, {}, {}, "f1", {"f1", "f2"}}});
  auto groups = group_files(files, 100);
  auto others = files;
  // Another package in another folder, whose own id is the f2 that P_V01 references. It joins
  // after the grouping, so it belongs to no group and can count just through the second argument.
  others.push_back(make({"/elsewhere/Q_A01.mxf", "Q", TrackKind::Audio, {}, {}, "f2"}));
  // With the grouped files alone f2 is unmet, which makes one gap; the extra file closes it.
  EXPECT_EQ(missing_essences(groups, files).size(), 1u);
  EXPECT_TRUE(missing_essences(groups, others).empty());
}

// The fixture media's metadata as the reading rules give it, grouped without reading the files.
TEST(Grouping, FixtureFolderFromItsRecordedMetadata) {
  std::ifstream in(std::string(ZELK_FIXTURES_DIR) + "/expected.json");
  ASSERT_TRUE(in) << "fixture facts missing";
  const auto facts = nlohmann::json::parse(in);
  const auto& whole = facts.at("analysis_of_whole_folder");

  std::vector<MxfFile> files;
  // The recorded scan order is kept, because the grouping depends on the order of its input.
  for (const auto& rel : whole.at("scan_order")) {
    const auto& f = facts.at("files").at(rel.get<std::string>());
    if (f.at("expect") != "ok") continue;
    const auto& md = f.at("metadata_by_reading_rules");
    MxfFile file;
    file.path = std::filesystem::path(ZELK_FIXTURES_DIR) / rel.get<std::string>();
    file.file_name = file.path.filename().string();
    file.metadata.package_name = md.at("package_name");
    // A JSON null becomes an unset optional. Without the test, get() would throw on null.
    if (!md.at("codec").is_null()) file.metadata.codec = md.at("codec").get<std::string>();
    if (!md.at("bit_rate").is_null()) file.metadata.bit_rate = md.at("bit_rate").get<std::uint64_t>();
    if (!md.at("file_package_id").is_null())
      file.metadata.file_package_id = md.at("file_package_id").get<std::string>();
    file.metadata.referenced_package_ids = md.at("referenced_package_ids").get<std::vector<std::string>>();
    file.track.kind = f.at("track_from_file_name").at("kind") == "video" ? TrackKind::Video : TrackKind::Audio;
    file.track.number = f.at("track_from_file_name").at("number").get<std::uint8_t>();
    files.push_back(std::move(file));
  }
  // Guards the filter above: if entries were dropped or added, the comparisons below would run on
  // another set of files than the recorded one.
  ASSERT_EQ(files.size(), 19u);

  for (const auto& r : whole.at("resolution")) {
    auto it = std::find_if(files.begin(), files.end(), [&](const MxfFile& f) {
      return f.path == std::filesystem::path(ZELK_FIXTURES_DIR) / r.at("path").get<std::string>();
    });
    ASSERT_NE(it, files.end());
    // file_resolution() looks at one file by itself. For these entries it must answer UnknownRes,
    // whatever class is recorded, since a class taken over from another file comes in with the
    // grouping.
    if (r.at("decided_by").get<std::string>().starts_with("no folder")) {
      EXPECT_EQ(file_resolution(*it, 100), Resolution::UnknownRes) << it->path;
    } else {
      EXPECT_EQ(resolution::display(file_resolution(*it, 100)), r.at("resolution").get<std::string>()) << it->path;
    }
  }

  auto groups = group_files(files, 100);
  // Stops the test on a different count, as the loop uses one index for both lists. Groups are
  // compared by position, so their order is checked as well.
  ASSERT_EQ(groups.size(), whole.at("groups").size());
  for (std::size_t i = 0; i < groups.size(); ++i) {
    const auto& want = whole.at("groups")[i];
    EXPECT_EQ(groups[i].name, want.at("name").get<std::string>());
    EXPECT_EQ(resolution::display(groups[i].resolution), want.at("resolution").get<std::string>());
    std::vector<std::string> paths;
    for (const auto& f : groups[i].files) {
      // Recorded paths are relative to the fixtures folder, so the prefix is taken off first. This
      // works on the text of the path and does not touch the disk.
      paths.push_back(f.path.lexically_relative(ZELK_FIXTURES_DIR).string());
    }
    EXPECT_EQ(paths, want.at("files").get<std::vector<std::string>>()) << groups[i].name;
  }

  auto gaps = missing_essences(groups, files);
  ASSERT_EQ(gaps.size(), whole.at("essence_gaps").size());
  for (std::size_t i = 0; i < gaps.size(); ++i) {
    const auto& want = whole.at("essence_gaps")[i];
    EXPECT_EQ(gaps[i].group, want.at("group").get<std::string>());
    EXPECT_EQ(resolution::display(gaps[i].resolution), want.at("resolution").get<std::string>());
    // Compared as a list, so the missing ids must also come in the recorded order.
    EXPECT_EQ(gaps[i].missing, want.at("missing").get<std::vector<std::string>>());
    EXPECT_EQ(gaps[i].expected, want.at("expected").get<std::size_t>());
    EXPECT_EQ(gaps[i].present, want.at("present").get<std::size_t>());
  }
}

}  // namespace
}  // namespace zelk::grouping
