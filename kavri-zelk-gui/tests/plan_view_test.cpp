/*
 * Checks how an analysis, the settings and the per-title slash choices become the view of groups,
 * conflicts and failures. The analyses are built by hand, many with source paths that need not
 * exist, and files are written to disk just where an existing target matters. Expected names come
 * from the naming engine through generated_name, so no naming pattern is spelled out here. When
 * planning fails, the view carries no groups and its conflicts hold the planning error instead.
 */
#include <gtest/gtest.h>

#include <functional>

#include "events.hpp"
#include "naming_setup.hpp"
#include "plan_view.hpp"
#include "support.hpp"

namespace zelk::gui {
namespace {

using mxf::TrackKind;
using test::scanned;
using test::TempDir;
using test::write_text;

// Both fields are set together because planning with in_place off and no destination fails, as
// MissingDestinationShowsOnlyThePlanningError shows.
Settings into(const fs::path& destination) {
  Settings s;
  s.in_place = false;
  s.destination = destination;
  return s;
}

// EXPECT_TRUE records a failure but does not return, so the engine is tested once more before it
// is dereferenced; a failed engine gives an empty name.
std::string generated_name(const Settings& settings, const MxfFile& file, Resolution res) {
  auto engine = make_naming_engine(settings);
  EXPECT_TRUE(engine.ok());
  return engine.ok() ? engine->generate_filename(file, res).value() : std::string();
}

TEST(PlanView, NoFilesStillListsFailures) {
  Analysis a;
  a.failures.push_back({"/m/bad.mxf", "MXF native parse failed: truncated"});
  PlanView view = compute_plan_view(a, Settings{}, {}, true);
  EXPECT_TRUE(view.groups.empty());
  EXPECT_TRUE(view.conflicts.empty());
  EXPECT_EQ(view.failures, std::vector<std::string>{"/m/bad.mxf: MXF native parse failed: truncated"});
}

// Two sources from different folders get the same name in one destination. Both rows are marked,
// not just the later one, and with the last argument false the same clash goes unmarked.
TEST(PlanView, SameTargetIsAConflictOnlyWithTheCheckOn) {
  TempDir dest;
  Analysis a;
  a.files.push_back(scanned("/src/a/CLIPV01.mxf", "CLIP", TrackKind::Video, 1));
  a.files.push_back(scanned("/src/b/CLIPV01.mxf", "CLIP", TrackKind::Video, 1));

  PlanView on = compute_plan_view(a, into(dest.path()), {}, true);
  ASSERT_EQ(on.groups.size(), 1u);
  ASSERT_EQ(on.groups[0].items.size(), 2u);
  EXPECT_TRUE(on.groups[0].items[0].conflict);
  EXPECT_TRUE(on.groups[0].items[1].conflict);
  EXPECT_FALSE(on.conflicts.empty());

  PlanView off = compute_plan_view(a, into(dest.path()), {}, false);
  EXPECT_TRUE(off.conflicts.empty());
  for (const auto& item : off.groups[0].items) EXPECT_FALSE(item.conflict);
}

TEST(PlanView, ExistingTargetConflictsUnlessItIsTheSource) {
  TempDir media;
  Settings in_place;  // the default: rename in place
  // Serves just to learn the name these settings produce; x.mxf itself is never written.
  MxfFile probe = scanned(media / "x.mxf", "CLIP", TrackKind::Video, 1);
  const std::string name = generated_name(in_place, probe, Resolution::UnknownRes);

  // The target exists on disk here, but it is the source itself, so renaming it to its own name is
  // no conflict.
  Analysis same;
  same.files.push_back(scanned(media / name, "CLIP", TrackKind::Video, 1));
  write_text(media / name, "v");
  PlanView kept = compute_plan_view(same, in_place, {}, true);
  ASSERT_EQ(kept.groups.size(), 1u);
  EXPECT_EQ(kept.groups[0].items[0].new_name, name);
  EXPECT_FALSE(kept.groups[0].items[0].conflict);

  // The file written under the generated name above is still in the folder, so old.mxf would now
  // land on another file. This half depends on the first having run.
  Analysis other;
  other.files.push_back(scanned(media / "old.mxf", "CLIP", TrackKind::Video, 1));
  write_text(media / "old.mxf", "v");
  PlanView taken = compute_plan_view(other, in_place, {}, true);
  EXPECT_TRUE(taken.groups[0].items[0].conflict);
  EXPECT_EQ(taken.groups[0].items[0].old_name, "old.mxf");
  EXPECT_EQ(taken.groups[0].items[0].track, "V01");
}

TEST(PlanView, MissingDestinationShowsOnlyThePlanningError) {
  Analysis a;
  a.files.push_back(scanned("/src/CLIPV01.mxf", "CLIP", TrackKind::Video, 1));
  Settings s;
  s.in_place = false;
  PlanView view = compute_plan_view(a, s, {}, true);
  EXPECT_TRUE(view.groups.empty());
  EXPECT_EQ(view.conflicts, std::vector<std::string>{"Invalid naming pattern: Destination required unless in-place"});
}

TEST(PlanView, SlashChoiceAppliesToItsOwnGroupOnly) {
  TempDir dest;
  Analysis a;
  a.files.push_back(scanned("/src/L1.mxf", "LEFT / RIGHT", TrackKind::Video, 1));
  a.files.push_back(scanned("/src/L2.mxf", "UP / DOWN", TrackKind::Video, 1));
  std::map<std::string, SlashChoice> choices{{"LEFT / RIGHT", {"left", " - "}}};
  Settings s = into(dest.path());
  s.slash_mode = "right";

  // The settings the chosen group should behave as if it had; the other group must still follow
  // the general "right".
  Settings left = s;
  left.slash_mode = "left";
  PlanView view = compute_plan_view(a, s, choices, true);
  ASSERT_EQ(view.groups.size(), 2u);
  for (const auto& g : view.groups) {
    // Looked up by group name, so the test does not depend on the order of the groups.
    const auto& file = g.name == "LEFT / RIGHT" ? a.files[0] : a.files[1];
    const Settings& used = g.name == "LEFT / RIGHT" ? left : s;
    EXPECT_EQ(g.items[0].new_name, generated_name(used, file, Resolution::UnknownRes)) << g.name;
  }
}

TEST(PlanView, PlanningStopsAtTheFirstFailingGroup) {
  TempDir dest;
  Analysis a;
  a.files.push_back(scanned("/src/A.mxf", "A_GOOD", TrackKind::Video, 1));
  a.files.push_back(scanned("/src/B.mxf", "B_BAD", TrackKind::Video, 1));
  // "sideways" is not an accepted mode. A_GOOD could be planned by itself, yet one failing group
  // leaves the view without groups.
  std::map<std::string, SlashChoice> choices{{"B_BAD", {"sideways", ""}}};
  PlanView view = compute_plan_view(a, into(dest.path()), choices, true);
  EXPECT_TRUE(view.groups.empty());
  ASSERT_EQ(view.conflicts.size(), 1u);
  // rfind with position 0 tests for a prefix; the rest of the message is left open.
  EXPECT_EQ(view.conflicts[0].rfind("Invalid naming pattern: ", 0), 0u);
  EXPECT_FALSE(build_job_plan(a, into(dest.path()), choices).ok());
}

TEST(PlanView, GroupHeaderFieldsAndEssenceWarning) {
  TempDir dest;
  Analysis a;
  MxfFile video = scanned("/src/HiRes/CLIPV01.mxf", "CLIP", TrackKind::Video, 1, "DNxHD 185");
  video.metadata.referenced_package_ids = {"urn:one", "urn:two"};
  video.metadata.file_package_id = "urn:one";
  a.files.push_back(video);
  PlanView view = compute_plan_view(a, into(dest.path()), {}, true);
  ASSERT_EQ(view.groups.size(), 1u);
  const GroupView& g = view.groups[0];
  EXPECT_EQ(g.name, "CLIP");
  EXPECT_EQ(g.codec, std::optional<std::string>("DNxHD 185"));
  EXPECT_EQ(g.resolution, "HiRes");
  EXPECT_EQ(g.res_class, "hires");
  // Both counts in the expected text come from missing_essences run on the same files, so this
  // pins the wording and leaves the counting to that function.
  auto gaps = grouping::missing_essences(grouping::group_files(a.files, 100), a.files);
  if (!gaps.empty()) {
    EXPECT_EQ(g.essence_warning, std::optional<std::string>(std::to_string(gaps[0].missing.size()) + " of " +
                                                            std::to_string(gaps[0].expected) + " essences missing"));
  }
}

}  // namespace
}  // namespace zelk::gui
