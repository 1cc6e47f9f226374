/*
 * Checks how the rollback.zelk files of several folders become history entries, one per run, with
 * counts and an overall status worked out from the statuses of the run's files. Most tests write
 * the JSON by hand and call build_history_entries on the folders; the last one records a folder in
 * the store, runs history_worker and reads the entries from the event it sends.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "events.hpp"
#include "support.hpp"
#include "worker.hpp"

namespace zelk::gui {
namespace {

using test::TempDir;
using test::write_text;

// One run of a history file with the given entry statuses.
std::string run_json(const std::string& created, const std::vector<std::string>& statuses) {
  // The JSON is put together without escaping, so the date and statuses must not contain quotes or
  // backslashes.
  std::string entries;
  for (std::size_t i = 0; i < statuses.size(); ++i) {
    if (i) entries += ",";
    entries += R"({"original_path": "/src/f)" + std::to_string(i) + R"(.mxf", "new_path": "/dst/g)" +
               std::to_string(i) + R"(.mxf", "status": ")" + statuses[i] + "\"}";
  }
  return R"({"created_utc": ")" + created + R"(", "operation": "copy", "entries": [)" + entries + "]}";
}

// Runs are written in the order given, which the test of equal times depends on.
void write_history(const fs::path& folder, const std::vector<std::string>& runs) {
  std::string body;
  for (std::size_t i = 0; i < runs.size(); ++i) body += (i ? "," : "") + runs[i];
  write_text(folder / "rollback.zelk", R"({"runs": [)" + body + "]}");
}

TEST(HistoryEntries, StatusAndCountsPerRun) {
  struct Case {
    std::string name;
    std::vector<std::string> statuses;
    std::string status;
    std::uint64_t succeeded, failed;
  };
  // One failed file makes the run Failed, whatever the others are. Planned and RolledBack files
  // count as neither succeeded nor failed, so an interrupted run reads Done with 0 and 0, and a
  // run without entries reads RolledBack.
  const Case cases[] = {
      {"all done", {"Done", "Done"}, "Done", 2, 0},
      {"all rolled back", {"RolledBack", "RolledBack"}, "RolledBack", 0, 0},
      {"a failed entry is never undone", {"RolledBack", "Failed", "RolledBack"}, "Failed", 0, 1},
      {"failed and done", {"Done", "Failed", "Done"}, "Failed", 2, 1},
      {"interrupted before any file", {"Planned", "Planned"}, "Done", 0, 0},
      {"no entries", {}, "RolledBack", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_history(dir.path(), {run_json("2024-04-12T10:00:00Z", c.statuses)});
    auto entries = build_history_entries({dir.path()});
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].status, c.status);
    // Counts every entry, so it can exceed succeeded plus failed: two planned files give 2, 0 and
    // 0.
    EXPECT_EQ(entries[0].files, c.statuses.size());
    EXPECT_EQ(entries[0].succeeded, c.succeeded);
    EXPECT_EQ(entries[0].failed, c.failed);
    EXPECT_EQ(entries[0].operation, "copy");
    EXPECT_EQ(entries[0].folder, dir.path());
  }
}

TEST(HistoryEntries, FoldersMergeNewestFirstAndEqualTimesKeepTheirOrder) {
  TempDir a, b;
  // Two runs of this folder share a time; Done is written before Failed and must come out in that
  // order, which takes a stable sort.
  write_history(a.path(), {run_json("2024-01-01T10:00:00Z", {"Done"}), run_json("2024-03-01T10:00:00Z", {"Done"}),
                           run_json("2024-03-01T10:00:00Z", {"Failed"})});
  write_history(b.path(), {run_json("2024-02-01T10:00:00Z", {"Done"}), run_json("2024-04-01T10:00:00Z", {"Done"})});
  // Never created: a folder that no longer exists adds no entries and does not stop the ones after
  // it.
  const fs::path deleted = a.path() / "gone";

  auto entries = build_history_entries({a.path(), deleted, b.path()});
  std::vector<std::string> order;
  order.reserve(entries.size());
  for (const auto& e : entries)
    order.push_back(e.created_utc + " " + e.status + " " + (e.folder == a.path() ? "a" : "b"));
  EXPECT_EQ(order, (std::vector<std::string>{
                       "2024-04-01T10:00:00Z Done b",
                       "2024-03-01T10:00:00Z Done a",
                       "2024-03-01T10:00:00Z Failed a",
                       "2024-02-01T10:00:00Z Done b",
                       "2024-01-01T10:00:00Z Done a",
                   }));
}

// A file that does not parse costs only its own folder's entries.
TEST(HistoryEntries, UnreadableHistoryIsSkipped) {
  TempDir a, b;
  write_text(a / "rollback.zelk", "{not json");
  write_history(b.path(), {run_json("2024-02-01T10:00:00Z", {"Done"})});
  auto entries = build_history_entries({a.path(), b.path()});
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].folder, b.path());
}

TEST(HistoryWorker, SendsTheRecordedFoldersRuns) {
  test::TempDatabase db;
  TempDir folder;
  write_history(folder.path(), {run_json("2024-02-01T10:00:00Z", {"Done"})});
  {
    // The inner scope closes this store before the worker runs.
    auto store = MemoryStore::open();
    ASSERT_TRUE(store.ok());
    ASSERT_TRUE(store->record_folder("Show", folder.path()).ok());
  }
  auto [sender, events] = test::test_channel();
  // Called directly on this thread; its single event is expected in the channel as soon as it
  // returns.
  history_worker("Show", sender);
  auto got = events();
  ASSERT_EQ(got.size(), 1u);
  auto* loaded = std::get_if<JobEvent::HistoryLoaded>(&got[0].v);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->project, "Show");
  ASSERT_EQ(loaded->entries.size(), 1u);
  EXPECT_EQ(loaded->entries[0].folder, folder.path());
}

}  // namespace
}  // namespace zelk::gui
