#include <gtest/gtest.h>

#include <algorithm>

#include "fs_fixture.hpp"
#include "zelk/naming.hpp"
#include "zelk/plan.hpp"

namespace zelk::fstest {
namespace {

using namespace zelk::pipeline;
using grouping::FileGroup;
using resolution::Resolution;

// Fills in just the fields these tests rely on; the file at path is not opened and need not exist.
mxf::MxfFile media(const fs::path& path, const std::string& package, std::uint8_t track) {
  mxf::MxfFile f;
  f.path = path;
  f.file_name = path.filename().string();
  f.metadata.package_name = package;
  f.track = {mxf::TrackKind::Video, track, std::nullopt};
  return f;
}

// The result is dereferenced unchecked, so the default NamingConfig has to be one that create
// accepts.
naming::NamingEngine engine() { return *naming::NamingEngine::create(config::NamingConfig{}); }

TEST(BuildPlan, TargetsGoToEachFilesFolderInPlaceOrAllToTheDestination) {
  std::vector<FileGroup> groups = {
      {"Scene1", {media("/card/reel1/a.mxf", "Scene1", 1), media("/card/reel2/b.mxf", "Scene1", 2)}, Resolution::HiRes},
      {"Scene2", {media("/card/reel1/c.mxf", "Scene2", 1)}, Resolution::LoRes}};
  // Expected names come from the same engine settings as the plan, so this test pins the folder
  // and the order of items, not the wording of names.
  auto name = [&](const FileGroup& g, std::size_t i) { return *engine().generate_filename(g.files[i], g.resolution); };

  auto in_place = build_plan(groups, engine(), std::nullopt, true);
  ASSERT_TRUE(in_place.ok()) << in_place.error().display();
  ASSERT_EQ(in_place->size(), 3u);
  // Items follow the groups and, within a group, its files: indexes 0 and 1 are Scene1, index 2 is
  // Scene2.
  EXPECT_EQ((*in_place)[0].target, fs::path("/card/reel1") / name(groups[0], 0));
  EXPECT_EQ((*in_place)[1].target, fs::path("/card/reel2") / name(groups[0], 1));
  EXPECT_EQ((*in_place)[2].target, fs::path("/card/reel1") / name(groups[1], 0));
  EXPECT_EQ((*in_place)[1].file, groups[0].files[1]);

  auto to_dest = build_plan(groups, engine(), fs::path("/out"), false);
  ASSERT_TRUE(to_dest.ok());
  for (const auto& item : *to_dest) EXPECT_EQ(item.target.parent_path(), "/out");
}

// The target's text, not only the path it names, is what the conflict texts and the history
// show: it is exactly the folder's text joined with the name, for every spelling of the folder,
// also when files of different folders follow each other.
TEST(BuildPlan, TargetTextIsTheFolderJoinedWithTheName) {
  const std::vector<fs::path> sources = {"/card/reel1/a.mxf",
                                         "/card/reel10/b.mxf",
                                         "/card/reel1/c.mxf",
                                         "/card//reel1/d.mxf",
                                         "/card/reel1/./e.mxf",
                                         "/card/reel1/../f.mxf",
                                         "rel/g.mxf",
                                         "./h.mxf",
                                         "/i.mxf",
                                         "//j.mxf",
                                         "/card/reel1//k.mxf",
                                         "/card/reel1/l.mxf"};
  std::vector<FileGroup> groups;
  groups.reserve(sources.size());
  for (const auto& source : sources) groups.push_back({"S", {media(source, "S", 1)}, Resolution::HiRes});
  const std::string name = *engine().generate_filename(groups[0].files[0], Resolution::HiRes);

  auto in_place = build_plan(groups, engine(), std::nullopt, true);
  ASSERT_TRUE(in_place.ok()) << in_place.error().display();
  ASSERT_EQ(in_place->size(), sources.size());
  for (std::size_t i = 0; i < sources.size(); ++i) {
    EXPECT_EQ((*in_place)[i].target.native(), (sources[i].parent_path() / name).native()) << sources[i];
  }
  for (const fs::path destination : {"/out", "/out/", "/out//", "/", "out", ""}) {
    auto to_dest = build_plan(groups, engine(), destination, false);
    ASSERT_TRUE(to_dest.ok()) << destination;
    for (const auto& item : *to_dest) EXPECT_EQ(item.target.native(), (destination / name).native()) << destination;
  }
}

TEST(BuildPlan, FailsOnTheFirstFileWithoutAFolderOrAName) {
  std::vector<FileGroup> none = {{"Empty", {}, Resolution::UnknownRes}};
  // With no file to place, the lack of both a destination and in-place mode is no error. The same
  // arguments fail below as soon as a group holds one file.
  EXPECT_TRUE(build_plan({}, engine(), std::nullopt, false)->empty());
  EXPECT_TRUE(build_plan(none, engine(), std::nullopt, false)->empty());
  EXPECT_TRUE(build_plan({}, engine(), fs::path("/out"), false)->empty());

  std::vector<FileGroup> one = {{"S", {media("/card/a.mxf", "S", 1)}, Resolution::HiRes}};
  EXPECT_EQ(build_plan(one, engine(), std::nullopt, false).error().display(),
            "Invalid naming pattern: Destination required unless in-place");
  // A bare file name has an empty parent path, so in-place mode has no folder to put the target
  // in.
  std::vector<FileGroup> bare = {{"S", {media("a.mxf", "S", 1)}, Resolution::HiRes}};
  EXPECT_EQ(build_plan(bare, engine(), std::nullopt, true).error().display(),
            "Invalid naming pattern: No parent folder for a.mxf");
  config::NamingConfig variables;
  variables.mode = "variables";
  // Creation succeeds without a pattern; the lack shows up when a name is asked for.
  auto no_pattern = naming::NamingEngine::create(variables);
  ASSERT_TRUE(no_pattern.ok());
  // This file has no folder either, yet the pattern error is the one reported, so the name is made
  // before the folder is looked up.
  EXPECT_EQ(build_plan(bare, *no_pattern, std::nullopt, true).error().display(),
            "Invalid naming pattern: Pattern required for variables mode");
}

// A card's files are named a slice at a time on several threads: the targets and the error are
// those of one pass in plan order, wherever the slices are cut.
TEST(BuildPlan, ManyFilesGiveTheTargetsAndTheFirstErrorOfOnePass) {
  constexpr std::size_t kFiles = 2000;
  auto card = [&](std::vector<std::size_t> bare) {
    std::vector<FileGroup> groups;
    for (std::size_t i = 0; i < kFiles; i += 2) {
      FileGroup g{"S" + std::to_string(i), {}, Resolution::HiRes};
      for (std::size_t j = i; j < i + 2; ++j) {
        const bool no_folder = std::find(bare.begin(), bare.end(), j) != bare.end();
        const std::string file = "c" + std::to_string(j) + ".mxf";
        g.files.push_back(media(no_folder ? fs::path(file) : fs::path("/card/reel" + std::to_string(j % 3)) / file,
                                g.name, static_cast<std::uint8_t>(j - i + 1)));
      }
      groups.push_back(std::move(g));
    }
    return groups;
  };
  const auto groups = card({});
  auto targets = plan_targets(groups, engine(), std::nullopt, true);
  ASSERT_TRUE(targets.ok()) << targets.error().display();
  ASSERT_EQ(targets->size(), kFiles);
  std::size_t i = 0;
  for (const FileGroup& g : groups) {
    for (const auto& f : g.files) {
      EXPECT_EQ((*targets)[i++], f.path.parent_path() / *engine().generate_filename(f, g.resolution)) << f.path;
    }
  }
  for (auto bare : {std::vector<std::size_t>{1990}, {1500, 1990}, {40, 1500}, {1999}}) {
    const std::string first = "c" + std::to_string(bare.front()) + ".mxf";
    EXPECT_EQ(plan_targets(card(bare), engine(), std::nullopt, true).error().display(),
              "Invalid naming pattern: No parent folder for " + first);
  }
}

TEST(CheckConflicts, ExistingAndSharedTargets) {
  TempDir dir;
  write_file(dir / "taken.mxf", "x");
  write_file(dir / "same.mxf", "x");
  fs::create_symlink(dir / "missing.mxf", dir / "dangling.mxf");
  fs::create_directory(dir / "reel");
  write_file(dir / "reel" / "in-reel.mxf", "x");
  fs::create_directory_symlink(dir / "reel", dir / "reel-link");
  auto item = [](const fs::path& s, const fs::path& t) { return PlanItem{media(s, "P", 1), t}; };
  auto taken = (dir / "taken.mxf").string(), shared = (dir / "shared.mxf").string();
  struct Case {
    const char* name;
    std::vector<PlanItem> plan;
    std::vector<std::string> conflicts;
  } cases[] = {
      {"renamed to its own name", {item(dir / "same.mxf", dir / "." / "same.mxf")}, {}},
      {"a dangling link counts as free", {item(dir / "a.mxf", dir / "dangling.mxf")}, {}},
      // Nothing is taken there, but the run could not even write its history: said once per folder,
      // ahead of the texts of its files.
      {"a folder that is not there, or is a file",
       {item(dir / "a.mxf", dir / "absent" / "taken.mxf"), item(dir / "b.mxf", dir / "taken.mxf" / "c.mxf"),
        item(dir / "c.mxf", dir / "absent" / "d.mxf"), item(dir / "d.mxf", dir / "absent" / "d.mxf")},
       {"destination folder does not exist: " + (dir / "absent").string(),
        "destination folder does not exist: " + taken, "duplicate target: " + (dir / "absent" / "d.mxf").string()}},
      {"a folder reached through a link",
       {item(dir / "a.mxf", dir / "reel-link" / "in-reel.mxf"), item(dir / "b.mxf", dir / "reel-link" / "b.mxf")},
       {"target exists: " + (dir / "reel-link" / "in-reel.mxf").string()}},
      {"two folders, one destination",
       {item(dir / "r1/c.mxf", dir / "shared.mxf"), item(dir / "r2/c.mxf", dir / "shared.mxf")},
       {"duplicate target: " + shared}},
      {"three alike, compared by components",
       {item(dir / "1.mxf", dir / "shared.mxf"), item(dir / "2.mxf", dir / "." / "shared.mxf"),
        item(dir / "3.mxf", dir.path().string() + "//shared.mxf")},
       {"duplicate target: " + (dir / "." / "shared.mxf").string(),
        "duplicate target: " + dir.path().string() + "//shared.mxf"}},
      {"taken and shared",
       {item(dir / "1.mxf", dir / "taken.mxf"), item(dir / "2.mxf", dir / "taken.mxf")},
       {"target exists: " + taken, "target exists: " + taken, "duplicate target: " + taken}},
      // No file system takes a longer name: said before the run, not by a failure halfway through.
      {"a name of 255 bytes fits, one of 256 does not",
       {item(dir / "1.mxf", dir / (std::string(251, 'x') + ".mxf")),
        item(dir / "2.mxf", dir / (std::string(252, 'y') + ".mxf"))},
       {"target name longer than 255 bytes: " + std::string(252, 'y') + ".mxf"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(check_conflicts(c.plan), c.conflicts);
  }
}

// A copy to a destination that is not there is refused before the run, whether the plan is built
// and checked once or kept and named again; in place, a card that is there has nothing to say.
TEST(CheckConflicts, ADestinationThatIsNotThereIsAConflictBeforeTheRun) {
  TempDir dir;
  write_file(dir / "card" / "A_V01.mxf", "x");
  write_file(dir / "card" / "B_V01.mxf", "x");
  write_file(dir / "a-file", "x");
  std::vector<FileGroup> groups = {{"A", {media(dir / "card" / "A_V01.mxf", "A", 1)}, Resolution::HiRes},
                                   {"B", {media(dir / "card" / "B_V01.mxf", "B", 1)}, Resolution::HiRes}};
  struct Case {
    const char* name;
    std::optional<fs::path> destination;
    bool in_place;
    std::vector<std::string> conflicts;
  };
  const Case cases[] = {
      {"mistyped destination", dir / "dets", false, {"destination folder does not exist: " + (dir / "dets").string()}},
      {"a file where the folder should be",
       dir / "a-file",
       false,
       {"destination folder does not exist: " + (dir / "a-file").string()}},
      {"below a folder that is not there",
       dir / "gone" / "reel",
       false,
       {"destination folder does not exist: " + (dir / "gone" / "reel").string()}},
      {"destination there", dir / "card", false, {}},
      {"in place", std::nullopt, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto plan = build_plan(groups, engine(), c.destination, c.in_place);
    ASSERT_TRUE(plan.ok()) << plan.error().display();
    EXPECT_EQ(check_conflicts(*plan), c.conflicts);
    auto kept = build_plan(groups, engine(), dir / "card", false);
    ASSERT_TRUE(kept.ok());
    auto found = retarget(groups, engine(), c.destination, c.in_place, *kept, true);
    ASSERT_TRUE(found.ok()) << found.error().display();
    EXPECT_EQ(found->conflicts, c.conflicts);
    // No row is marked for it: the banner says what is wrong.
    EXPECT_EQ(found->taken, (std::vector<bool>{false, false}));
  }
}

// A kept plan named again under other settings, checked in the same pass, reads as a plan built
// and checked afresh: targets, conflicts and the marks of each item, for a card whose slices
// run on several threads.
TEST(CheckConflicts, RetargetedPlanMatchesAFreshPlanAndCheck) {
  TempDir dir;
  std::vector<FileGroup> groups;
  for (std::size_t i = 0; i < 1200; ++i) {
    // Every tenth package shares its neighbour's name: its targets come out alike.
    const std::string package = "P" + std::to_string(i % 10 == 9 ? i - 1 : i);
    groups.push_back({package, {media(dir / ("s" + std::to_string(i) + ".mxf"), package, 1)}, Resolution::HiRes});
  }
  config::NamingConfig marked;
  marked.res_marker = true;
  const auto plain = engine();
  const auto with_marker = *naming::NamingEngine::create(marked);
  // Some of the new targets are there already.
  auto fresh = build_plan(groups, with_marker, std::nullopt, true);
  ASSERT_TRUE(fresh.ok());
  for (std::size_t i = 0; i < fresh->size(); i += 97) write_file((*fresh)[i].target, "x");

  auto kept = build_plan(groups, plain, std::nullopt, true);
  ASSERT_TRUE(kept.ok());
  auto found = retarget(groups, with_marker, std::nullopt, true, *kept, true);
  ASSERT_TRUE(found.ok()) << found.error().display();
  const TargetCheck expected = check_targets(*fresh);
  for (std::size_t i = 0; i < kept->size(); ++i) EXPECT_EQ((*kept)[i].target, (*fresh)[i].target);
  EXPECT_EQ(found->conflicts, expected.conflicts);
  EXPECT_EQ(found->alike, expected.alike);
  EXPECT_EQ(found->taken, expected.taken);
  EXPECT_GT(std::count(found->taken.begin(), found->taken.end(), true), 10);

  // Without the check only the targets change; a naming error is plan_targets' own.
  auto unchecked = retarget(groups, plain, std::nullopt, true, *kept, false);
  ASSERT_TRUE(unchecked.ok());
  EXPECT_TRUE(unchecked->conflicts.empty());
  EXPECT_EQ((*kept)[5].target, (*build_plan(groups, plain, std::nullopt, true))[5].target);
  EXPECT_EQ(retarget(groups, plain, std::nullopt, false, *kept, true).error().display(),
            "Invalid naming pattern: Destination required unless in-place");
}

// At card scale the targets are asked for on several threads and by name inside each folder: what
// is found, item by item, is what asking each whole path gives, across folders that alternate.
TEST(CheckConflicts, ManyTargetsAcrossFoldersAreFoundAsOnePassFindsThem) {
  TempDir dir;
  const std::vector<fs::path> folders = {dir / "a", dir / "b", dir / "gone", dir / "a" / "file.mxf"};
  fs::create_directories(dir / "a");
  fs::create_directories(dir / "b");
  write_file(dir / "a" / "file.mxf", "x");
  std::vector<PlanItem> plan;
  for (std::size_t i = 0; i < 1500; ++i) {
    const fs::path target = folders[(i / 5) % folders.size()] / ("t" + std::to_string(i % 700) + ".mxf");
    if (i % 11 == 0 && fs::is_directory(target.parent_path())) write_file(target, "x");
    plan.push_back({media(dir / ("s" + std::to_string(i) + ".mxf"), "P", 1), target});
  }
  const TargetCheck found = check_targets(plan);
  ASSERT_EQ(found.taken.size(), plan.size());
  std::size_t taken = 0;
  for (std::size_t i = 0; i < plan.size(); ++i) {
    EXPECT_EQ(found.taken[i], fs::exists(plan[i].target)) << plan[i].target;
    taken += found.taken[i];
  }
  EXPECT_GT(taken, 50u);
  // The folders that are not there lead, in the order they are first met; then the items' texts.
  ASSERT_GE(found.conflicts.size(), 3u);
  EXPECT_EQ(found.conflicts[0], "destination folder does not exist: " + (dir / "gone").string());
  EXPECT_EQ(found.conflicts[1], "destination folder does not exist: " + (dir / "a" / "file.mxf").string());
  EXPECT_EQ(found.conflicts[2], "target exists: " + plan.front().target.string());
}

}  // namespace
}  // namespace zelk::fstest
