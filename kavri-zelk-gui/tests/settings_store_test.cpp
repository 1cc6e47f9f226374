/*
 * Checks when settings reach the project database and which settings store counts as current. A
 * table drives the first test: its steps ask for saves, render the host or end the store, and
 * after each one the rows are read back through a separately opened MemoryStore. The other tests
 * follow the current store as stores end out of order, and send saved settings through a second
 * initial_state. Tests that save create a TempDatabase first.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "project_ops.hpp"
#include "settings_store.hpp"
#include "state.hpp"
#include "support.hpp"
#include "webui/test_host.hpp"

namespace zelk::gui {
namespace {

using test::TempDatabase;

// The prefix stored under each of the projects, "-" for none.
std::map<std::string, std::string> stored_prefixes() {
  // The store is opened anew on each call, so the map shows what has reached the database and not
  // what still waits. A failed read gives "-" too, just like a missing row.
  std::map<std::string, std::string> out;
  auto store = MemoryStore::open();
  EXPECT_TRUE(store.ok());
  for (const char* project : {"A", "B"}) {
    auto row = store->get(project);
    out[project] = row.ok() && row->has_value() ? (*row)->prefix : "-";
  }
  return out;
}

// The controls' saves wait for their render, in a real project database; whatever saves at once
// or ends the window first lands them, in order.
TEST(SettingsStore, SavesLandOnceInOrder) {
  enum class Op { Soon, At, Render, EndStore };
  struct Step {
    // project and prefix matter only to Soon and At; Render and EndStore leave them empty.
    Op op;
    std::string project;
    std::string prefix;
    std::map<std::string, std::string> stored;  // after the step
  };
  struct Case {
    std::string what;
    bool window;
    std::vector<Step> steps;
  };
  using Stored = std::map<std::string, std::string>;
  const std::vector<Case> cases = {
      {"changes before the render: the newest saved after it",
       true,
       {{Op::Soon, "A", "x", Stored{{"A", "-"}, {"B", "-"}}},
        {Op::Soon, "A", "y", Stored{{"A", "-"}, {"B", "-"}}},
        {Op::Render, "", "", Stored{{"A", "y"}, {"B", "-"}}}}},
      {"another project's waiting save goes first",
       true,
       {{Op::Soon, "A", "x", Stored{{"A", "-"}, {"B", "-"}}},
        {Op::Soon, "B", "y", Stored{{"A", "x"}, {"B", "-"}}},
        {Op::Render, "", "", Stored{{"A", "x"}, {"B", "y"}}}}},
      {"a save at once lands after the waiting one, not before",
       true,
       {{Op::Soon, "A", "x", Stored{{"A", "-"}, {"B", "-"}}},
        {Op::At, "A", "y", Stored{{"A", "y"}, {"B", "-"}}},
        {Op::Render, "", "", Stored{{"A", "y"}, {"B", "-"}}}}},
      {"the window's end saves what waits",
       true,
       {{Op::Soon, "B", "x", Stored{{"A", "-"}, {"B", "-"}}},
        {Op::EndStore, "", "", Stored{{"A", "-"}, {"B", "x"}}},
        {Op::Render, "", "", Stored{{"A", "-"}, {"B", "x"}}}}},
      {"without a window: at once", false, {{Op::Soon, "A", "x", Stored{{"A", "x"}, {"B", "-"}}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDatabase db;
    // Declared after db, so it is destroyed before it: a save still waiting when a case ends is
    // flushed while the temporary database exists.
    std::optional<SettingsStore> store(std::in_place);
    std::optional<webui::TestHost> host;
    if (c.window) host.emplace([] { return webui::h("div"); });
    for (const Step& step : c.steps) {
      // The state lasts for one step only. A save that waits must therefore carry its own project
      // and values, because the state it came from is gone by the time of the render.
      AppState state;
      state.current_project = step.project;
      state.settings.prefix = step.prefix;
      switch (step.op) {
        case Op::Soon: persist_settings_soon(state); break;
        case Op::At: persist_settings_as(state, step.project); break;
        case Op::Render:
          if (host) host->settle();
          break;
        case Op::EndStore: store.reset(); break;
      }
      EXPECT_EQ(stored_prefixes(), step.stored);
    }
  }
}

// Windows may end in any order: the current store is always one that still lives.
TEST(SettingsStore, CurrentIsTheNewestStillLiving) {
  // Needs every store made by earlier tests to have ended, since the current one is shared by the
  // process.
  EXPECT_EQ(SettingsStore::current(), nullptr);
  std::optional<SettingsStore> older(std::in_place);
  std::optional<SettingsStore> newer(std::in_place);
  EXPECT_EQ(SettingsStore::current(), &*newer);
  older.reset();
  EXPECT_EQ(SettingsStore::current(), &*newer);
  std::optional<SettingsStore> newest(std::in_place);
  newer.reset();
  EXPECT_EQ(SettingsStore::current(), &*newest);
  newest.reset();
  EXPECT_EQ(SettingsStore::current(), nullptr);
}

TEST(PersistSettings, SavedDefaultSettingsComeBackAtStart) {
  TempDatabase db;
  AppState state = initial_state();
  state.settings.mode = "variables";
  state.settings.pattern = "{prefix}_{track}";
  state.settings.destination = fs::path("/never/stored");
  persist_settings(state);

  // A second start from the same database: mode and pattern return, while destination, set above,
  // comes back empty because it is not kept.
  AppState next = initial_state();
  EXPECT_EQ(next.settings.mode, "variables");
  EXPECT_EQ(next.settings.pattern, "{prefix}_{track}");
  EXPECT_FALSE(next.settings.destination);
}

}  // namespace
}  // namespace zelk::gui
