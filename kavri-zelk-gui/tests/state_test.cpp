/*
 * Checks the plain state records without rendering anything: the chip and title a job shows, the
 * label of a project, and the copying between Settings and the stored ProjectSettings.
 */
#include <gtest/gtest.h>

#include "state.hpp"
#include "support.hpp"

namespace zelk::gui {
namespace {

TEST(JobStateChip, EveryStateHasItsClassAndLabel) {
  struct Case {
    JobState state;
    Chip chip;
  };
  // RollbackFound shares the "analyzing" class with Analyzing, so the label is what tells the two
  // apart.
  const Case cases[] = {
      {JobState::Analyzing{3, 7}, {"analyzing", "Analyzing 3/7"}},
      {JobState::Ready{}, {"ready", "Ready"}},
      {JobState::Processing{0, 0}, {"processing", "Processing 0/0"}},
      {JobState::Done{}, {"done", "Done"}},
      {JobState::RolledBack{}, {"rolledback", "Rolled back"}},
      {JobState::RollbackFound{}, {"analyzing", "Rollback file found"}},
      {JobState::Failed{"IO error: gone"}, {"failed", "Failed"}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.state.chip(), c.chip) << c.chip.label;
}

TEST(JobTitle, LastComponentOfTheFirstFolder) {
  struct Case {
    std::vector<fs::path> folders;
    std::string title;
  };
  // A trailing slash or "/." is skipped to reach "card", while the root, a last "..", and an empty
  // folder list fall back to "Job". The byte 0xff is not valid UTF-8 and turns into the
  // replacement character U+FFFD, three bytes long.
  const Case cases[] = {
      {{"/media/Avid MediaFiles/MXF/1"}, "1"},
      {{"/media/card/", "/other"}, "card"},
      {{"/media/card/."}, "card"},
      {{"/"}, "Job"},
      {{"/media/.."}, "Job"},
      {{}, "Job"},
      {{fs::path(std::string("/media/bad\xff"
                             "name"))},
       "bad\xef\xbf\xbdname"},
  };
  for (const auto& c : cases) {
    Job job;
    job.folders = c.folders;
    EXPECT_EQ(job.title(), c.title);
  }
}

TEST(ProjectLabel, DefaultProjectInBothForms) {
  // No project and the stored name "_default" mean the same thing to the user.
  EXPECT_EQ(project_label(std::nullopt), "Default");
  EXPECT_EQ(project_label(std::string("_default")), "Default");
  EXPECT_EQ(project_label(std::string("Show A")), "Show A");
}

TEST(SettingsRecord, DefaultsMatchTheStoredDefaults) {
  Settings settings;
  EXPECT_EQ(settings.to_project_settings(), ProjectSettings::defaults());
  EXPECT_FALSE(settings.destination);
}

TEST(SettingsRecord, ApplyMemoryKeepsTheChosenDestination) {
  Settings settings;
  settings.destination = fs::path("/dest");
  ProjectSettings stored = ProjectSettings::defaults();
  stored.mode = "variables";
  stored.prefix = "PRJ";
  stored.in_place = false;
  stored.audio_camera_keys = {{"A", "CAM_A"}};
  settings.apply_memory(stored);
  EXPECT_EQ(settings.to_project_settings(), stored);
  // The destination is not part of the stored settings, so loading them must leave it alone.
  EXPECT_EQ(settings.destination, fs::path("/dest"));
}

}  // namespace
}  // namespace zelk::gui
