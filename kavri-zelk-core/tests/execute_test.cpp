/*
 * Runs plans of copies and moves in temporary folders, undoes them, and checks the files, the
 * history in rollback.zelk and the error texts. A run first saves its entries as planned, then
 * handles the files and saves their outcome at intervals and at the end; an undo reads that
 * history and goes through it backwards. Tests replace fsops::Sys to make a chosen system call
 * fail or to drive the clock. The last part kills a child process in the middle of a run and
 * undoes what it left.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <thread>

#include "fs_fixture.hpp"
#include "zelk/plan.hpp"
#include "zelk/rollback.hpp"

namespace zelk::fstest {
namespace {

using namespace zelk::pipeline;
using rollback::EntryStatus;
using ::testing::HasSubstr;

// Fills in just the path and the file name; the two members between them stay empty.
PlanItem item(const fs::path& source, const fs::path& target) {
  return {mxf::MxfFile{source, {}, {}, source.filename().string()}, target};
}

// `count` source files with distinct contents in `src`, planned to renamed_N.mxf in `dst`.
struct Media {
  std::vector<PlanItem> plan;
  // Parallel to plan: contents[i] holds the bytes written to the source of plan[i], and the checks
  // after a run depend on that pairing.
  std::vector<std::string> contents;

  // Both folders may be the same, as in many of the move tests, because clip_0.mxf and
  // renamed_0.mxf never collide.
  Media(const fs::path& src, const fs::path& dst, int count, std::size_t size = 5000) {
    for (int i = 0; i < count; ++i) {
      auto name = "clip_" + std::to_string(i) + ".mxf";
      contents.push_back(content_for(i + 100, size));
      write_file(src / name, contents.back());
      plan.push_back(item(src / name, dst / ("renamed_" + std::to_string(i) + ".mxf")));
    }
  }

  // Every original is whole at exactly one of its two places (both for a copy).
  void expect_every_original_whole(bool copy) const {
    for (std::size_t i = 0; i < plan.size(); ++i) {
      const auto& src = plan[i].file.path;
      const auto& dst = plan[i].target;
      bool at_src = fs::exists(src), at_dst = fs::exists(dst);
      if (at_src) {
        EXPECT_EQ(read_file(src), contents[i]) << src;
      }
      if (at_dst) {
        EXPECT_EQ(read_file(dst), contents[i]) << dst;
      }
      // For a copy the source has to be there, with or without its target. For a move the two
      // flags must differ, which fails for a file that is lost as well as for one found in both
      // places.
      EXPECT_TRUE(copy ? at_src : at_src != at_dst) << src;
    }
  }
};

// Statuses of the newest run in the order of its entries. The folder must already have a readable
// history with at least one run, since both are used without a check.
std::vector<EntryStatus> statuses(const fs::path& folder) {
  std::vector<EntryStatus> out;
  auto history = rollback::load_history(folder);
  for (const auto& e : history->runs.back().entries) out.push_back(e.status);
  return out;
}

class Operation : public ::testing::TestWithParam<const char*> {
 protected:
  // The parameter is a C string; turning it into a std::string makes this a comparison of text and
  // not of pointers.
  bool copy() const { return std::string(GetParam()) == "copy"; }
};
// Runs every TEST_P of this fixture twice, including those further down. The parameter is also the
// operation name handed to execute_plan.
INSTANTIATE_TEST_SUITE_P(Both, Operation, ::testing::Values("copy", "move"));

TEST_P(Operation, AFailedMiddleFileDoesNotStopTheRun) {
  TempDir src, dst;
  Media media(src.path(), dst.path(), 3);
  // With its source gone, the second file has to fail while the first and third still go through.
  fs::remove(media.plan[1].file.path);
  std::vector<FileProgress> seen;
  auto report = execute_plan(media.plan, GetParam(), dst.path(), [&](const FileProgress& p) { seen.push_back(p); });
  ASSERT_TRUE(report.ok()) << report.error().display();

  // A failed file is reported too and counts towards done: the calls carry 1, 2 and 3 of 3, and
  // the second alone has an error.
  ASSERT_EQ(seen.size(), 3u);
  for (std::uint64_t i = 0; i < 3; ++i) {
    EXPECT_EQ(seen[i].done, i + 1);
    EXPECT_EQ(seen[i].total, 3u);
    EXPECT_EQ(seen[i].source, media.plan[i].file.path);
    EXPECT_EQ(seen[i].error.has_value(), i == 1);
  }
  EXPECT_EQ(*seen[1].error, "No such file or directory (os error 2)");
  EXPECT_EQ(report->operation, GetParam());
  EXPECT_EQ(report->rollback_file, dst / "rollback.zelk");
  EXPECT_EQ(report->completed.size(), 2u);
  ASSERT_EQ(report->failures.size(), 1u);
  EXPECT_EQ(report->failures[0].first, media.plan[1].file.path);
  EXPECT_EQ(statuses(dst.path()), (std::vector{EntryStatus::Done, EntryStatus::Failed, EntryStatus::Done}));
  // The text after << is evaluated only when the check fails, so front() is never called on an
  // empty list. The same holds for *error in the checks of undo results.
  EXPECT_TRUE(report->warnings.empty()) << report->warnings.front();
  for (int i : {0, 2}) EXPECT_EQ(read_file(media.plan[i].target), media.contents[i]);
  EXPECT_EQ(fs::exists(media.plan[0].file.path), copy());
}

TEST_P(Operation, ATargetThatAppearsAfterTheCheckIsNeverReplaced) {
  TempDir src, dst;
  Media media(src.path(), dst.path(), 3);
  // The order matters: the plan has no conflict when checked, and the target appears afterwards.
  // The run therefore has to notice it at the moment it handles the file and cannot rely on the
  // earlier check.
  ASSERT_TRUE(check_conflicts(media.plan).empty());
  write_file(media.plan[1].target, "someone else's file");
  auto report = execute_plan(media.plan, GetParam(), dst.path(), nullptr);
  ASSERT_TRUE(report.ok());
  ASSERT_EQ(report->failures.size(), 1u);
  EXPECT_EQ(report->failures[0].second, "target exists: " + media.plan[1].target.string());
  EXPECT_EQ(read_file(media.plan[1].target), "someone else's file");
  EXPECT_EQ(read_file(media.plan[1].file.path), media.contents[1]);
  EXPECT_EQ(statuses(dst.path()), (std::vector{EntryStatus::Done, EntryStatus::Failed, EntryStatus::Done}));
}

TEST_P(Operation, TheHistoryOnDiskKeepsUpWithTheRun) {
  TempDir src, dst;
  Media media(src.path(), dst.path(), 4);
  ExecuteOptions every_file;
  // A zero interval asks for a save after every file, which the callback then observes from
  // outside.
  every_file.save_interval = std::chrono::milliseconds(0);
  auto report = execute_plan(
      media.plan, GetParam(), dst.path(),
      [&](const FileProgress& p) {
        auto on_disk = rollback::load_history(dst.path())->runs.back();
        // Every earlier file is on disk as done; this one at the latest with the final save.
        EXPECT_GE(on_disk.count_status(EntryStatus::Done) + 1, p.done);
      },
      every_file);
  ASSERT_TRUE(report.ok());
  EXPECT_EQ(rollback::load_history(dst.path())->runs.back().count_status(EntryStatus::Done), 4u);
}

TEST_P(Operation, BrokenAtEveryStepNoOriginalIsLostAndUndoRestores) {
  const bool copy = this->copy();
  // Lets every call through and counts them, which gives the number of steps that can be broken
  // below. The counting run has to use the same three files, size and interval as the broken runs,
  // or the count would not fit them.
  FailingSys counter;
  {
    TempDir src, dst;
    Media media(src.path(), dst.path(), 3, 300);
    ExecuteOptions opt;
    opt.sys = &counter;
    opt.save_interval = std::chrono::milliseconds(0);
    ASSERT_TRUE(execute_plan(media.plan, GetParam(), dst.path(), nullptr, opt).ok());
  }
  for (long k = 1; k <= counter.calls(); ++k) {
    // Once fails a single call and lets the run carry on; FromThenOn fails that call and all later
    // ones, so nothing can be tidied up, as after a crash.
    for (auto mode : {FailingSys::Mode::Once, FailingSys::Mode::FromThenOn}) {
      SCOPED_TRACE(::testing::Message() << "step " << k << (mode == FailingSys::Mode::Once ? " once" : " crash"));
      TempDir src, dst;
      Media media(src.path(), dst.path(), 3, 300);
      FailingSys sys(k, mode);
      ExecuteOptions opt;
      opt.sys = &sys;
      opt.save_interval = std::chrono::milliseconds(0);
      auto report = execute_plan(media.plan, GetParam(), dst.path(), nullptr, opt);
      media.expect_every_original_whole(copy);
      // The run may also fail as a whole, and then there is no list of completed files to check.
      if (report.ok()) {
        for (const auto& [s, t] : report->completed) EXPECT_TRUE(fs::exists(t));
      }
      // Whatever the disk's history says is done can be undone; nothing recorded is lost.
      auto undo = rollback::execute_from(dst.path(), 0);
      if (fs::exists(dst / "rollback.zelk")) {
        ASSERT_TRUE(undo.ok()) << undo.error().display();
        for (const auto& [entry, error] : *undo) EXPECT_FALSE(error) << *error;
      }
      media.expect_every_original_whole(copy);
    }
  }
}

// Operation names are case-sensitive. A wrong one is refused before anything is written, so not
// even a history file appears.
TEST(Execute, WrongOperationWritesNothing) {
  TempDir dst;
  auto report = execute_plan({item(dst / "a.mxf", dst / "b.mxf")}, "Copy", dst.path(), nullptr);
  ASSERT_FALSE(report.ok());
  EXPECT_EQ(report.error().display(), "Invalid naming pattern: Invalid operation: Copy (expected copy or move)");
  EXPECT_TRUE(names_in(dst.path()).empty());
  EXPECT_EQ(execute_file_operation(dst / "a.mxf", dst / "b.mxf", "rename").error().display(),
            "Invalid operation: rename");
}

TEST(Execute, APairGivenTwiceIsRecordedOnItsOwnEntries) {
  TempDir dir;
  write_file(dir / "a.mxf", "a");
  auto report = execute_plan({item(dir / "a.mxf", dir / "b.mxf"), item(dir / "a.mxf", dir / "b.mxf")}, "copy",
                             dir.path(), nullptr);
  ASSERT_TRUE(report.ok());
  // The second copy finds the target made by the first and fails. Results must go to entries by
  // position: looked up by path, both would land on the same entry and the first could lose its
  // Done.
  EXPECT_EQ(statuses(dir.path()), (std::vector{EntryStatus::Done, EntryStatus::Failed}));
}

TEST(Execute, AnEmptyPlanStillRecordsARun) {
  TempDir dst;
  auto report = execute_plan({}, "copy", dst.path(), nullptr);
  ASSERT_TRUE(report.ok());
  EXPECT_TRUE(report->completed.empty() && report->failures.empty() && report->warnings.empty());
  auto history = rollback::load_history(dst.path());
  ASSERT_EQ(history->runs.size(), 1u);
  EXPECT_EQ(history->runs[0].operation, "copy");
  EXPECT_TRUE(history->runs[0].entries.empty());
}

TEST(Execute, ACopyOntoItselfIsRefusedAndTheSourceKeepsItsBytes) {
  TempDir dir;
  const std::string data = content_for(5, 100000);
  write_file(dir / "a.mxf", data);
  // Two names for one file. Opening the target for writing would truncate the source as well, so
  // this must be recognised although the paths differ, and it is reported as the same file and not
  // as an existing target.
  fs::create_hard_link(dir / "a.mxf", dir / "alias.mxf");
  auto report = execute_plan({item(dir / "a.mxf", dir / "alias.mxf")}, "copy", dir.path(), nullptr);
  ASSERT_TRUE(report.ok());
  ASSERT_EQ(report->failures.size(), 1u);
  EXPECT_EQ(report->failures[0].second, "source and target are the same file: " + (dir / "alias.mxf").string());
  EXPECT_EQ(read_file(dir / "a.mxf"), data);
}

TEST(Execute, AMoveAcrossFileSystemsFailsForThatFileOnly) {
  // The test needs a second file system beside the one with the temporary folder, and /dev/shm
  // serves as that.
  if (::access("/dev/shm", W_OK) != 0) GTEST_SKIP() << "no /dev/shm";
  TempDir src;
  write_file(src / "a.mxf", "a");
  write_file(src / "b.mxf", "b");
  // The process id keeps test processes that run at the same time from meeting at one name in this
  // shared folder.
  auto far = fs::path("/dev/shm") / ("zelk-" + std::to_string(::getpid()) + ".mxf");
  auto report =
      execute_plan({item(src / "a.mxf", far), item(src / "b.mxf", src / "c.mxf")}, "move", src.path(), nullptr);
  ASSERT_TRUE(report.ok());
  ASSERT_EQ(report->failures.size(), 1u);
  // A rename cannot cross file systems, and the move does not fall back to copying: the source
  // stays, no target appears, and the next item is still moved.
  EXPECT_EQ(report->failures[0].second, "Invalid cross-device link (os error 18)");
  EXPECT_EQ(read_file(src / "a.mxf"), "a");
  EXPECT_FALSE(fs::exists(far));
  EXPECT_EQ(read_file(src / "c.mxf"), "b");
}

// A file whose name is already right is neither touched nor recorded, so its entry can never make
// an undo fail.
TEST_P(Operation, AnItemAlreadyAtItsTargetIsLeftOutOfTheRunAndTheHistory) {
  TempDir dir;
  write_file(dir / "a.mxf", "a");
  write_file(dir / "b.mxf", "b");
  std::vector<FileProgress> seen;
  // The "." makes the target differ from the source as text though it names the same place, so a
  // plain comparison of strings would not be enough to leave the item out.
  auto report = execute_plan({item(dir / "a.mxf", dir / "." / "a.mxf"), item(dir / "b.mxf", dir / "c.mxf")}, GetParam(),
                             dir.path(), [&](const FileProgress& p) { seen.push_back(p); });
  ASSERT_TRUE(report.ok());
  EXPECT_TRUE(report->failures.empty());
  EXPECT_TRUE(report->warnings.empty()) << report->warnings.front();
  EXPECT_EQ(report->completed, (std::vector<std::pair<fs::path, fs::path>>{{dir / "b.mxf", dir / "c.mxf"}}));
  ASSERT_EQ(seen.size(), 1u);
  // The item left out is missing from the total as well, so progress runs to 1 of 1.
  EXPECT_EQ(seen[0].total, 1u);
  auto run = rollback::load_history(dir.path())->runs.back();
  ASSERT_EQ(run.entries.size(), 1u);
  EXPECT_EQ(run.entries[0].original_path, dir / "b.mxf");
  EXPECT_EQ(read_file(dir / "a.mxf"), "a");
  auto undo = rollback::execute_from(dir.path(), 0);
  ASSERT_TRUE(undo.ok());
  ASSERT_EQ(undo->size(), 1u);
  EXPECT_FALSE((*undo)[0].second);
  EXPECT_EQ(read_file(dir / "a.mxf"), "a");
  EXPECT_EQ(read_file(dir / "b.mxf"), "b");
}

// The history's own failures name the file, and a run whose final save failed is still undone from
// what is on disk: its entries are planned, but the moves evidently happened.
TEST(Execute, HistoryErrorsNameTheFileAndAnUnsavedRunIsStillUndone) {
  // Only saves of the history pass through rename here; the media files are moved with renameat
  // and do not count. The first save records the planned run, the second is the final one.
  struct FullDiskAtSecondSave : fsops::Sys {
    int saves = 0;
    int rename(const char* a, const char* b, unsigned flags) override {
      // The comma expression sets errno and then yields -1, the way a failing system call reports
      // itself.
      if (++saves == 2) return errno = ENOSPC, -1;
      return Sys::rename(a, b, flags);
    }
  } full;
  TempDir dir;
  Media media(dir.path(), dir.path(), 3);
  ExecuteOptions opt;
  opt.sys = &full;
  // An interval of an hour rules out checkpoints, so the second save is sure to be the final one.
  opt.save_interval = std::chrono::hours(1);
  auto report = execute_plan(media.plan, "move", dir.path(), nullptr, opt);
  ASSERT_FALSE(report.ok());
  EXPECT_EQ(report.error().display(), "rollback history " + (dir / "rollback.zelk").string() +
                                          " could not be saved: IO error: No space left on device (os error 28)");
  // The disk still holds the first save, although all three files have been moved by now. The undo
  // has to go by what it finds in the folder and must not skip entries because they are planned.
  EXPECT_EQ(statuses(dir.path()), (std::vector{EntryStatus::Planned, EntryStatus::Planned, EntryStatus::Planned}));
  auto undo = rollback::execute_from(dir.path(), 0);
  ASSERT_TRUE(undo.ok());
  EXPECT_EQ(undo->size(), 3u);
  for (std::size_t i = 0; i < media.plan.size(); ++i) EXPECT_EQ(read_file(media.plan[i].file.path), media.contents[i]);

  // An older per-run file that lacks required fields makes the history of the whole folder
  // unreadable. The next run must then refuse to start and leave the files where they are.
  write_file(dir / "rollback-old.zelk", "{\"created_utc\": 1}");
  auto unreadable = execute_plan(media.plan, "move", dir.path(), nullptr);
  ASSERT_FALSE(unreadable.ok());
  EXPECT_EQ(unreadable.error().display(),
            "rollback history " + (dir / "rollback-old.zelk").string() +
                " cannot be read: " + rollback::load_history(dir.path()).error().display());
  for (std::size_t i = 0; i < media.plan.size(); ++i) EXPECT_EQ(read_file(media.plan[i].file.path), media.contents[i]);
}

// A run that cannot use its receiving folder says which folder, and touches no file.
TEST(Execute, ARunThatCannotUseItsFolderNamesIt) {
  struct LockRefused : fsops::Sys {
    int flock(int, int) override { return errno = EIO, -1; }
  } refused;
  TempDir dir;
  // The folder "out" is not created here, so its absence after a run shows that no copying was
  // begun.
  Media media(dir / "card", dir / "out", 2);
  write_file(dir / "a-file", "x");
  struct Case {
    const char* name;
    fs::path folder;
    fsops::Sys* sys;
    std::string error;
  };
  const Case cases[] = {
      {"no such folder", dir / "dets", nullptr,
       "IO error: " + (dir / "dets").string() + ": No such file or directory (os error 2)"},
      {"a file in its place", dir / "a-file", nullptr,
       "IO error: " + (dir / "a-file").string() + ": Not a directory (os error 20)"},
      {"its lock refused", dir / "card", &refused,
       "IO error: " + (dir / "card").string() + ": Input/output error (os error 5)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExecuteOptions opt;
    opt.sys = c.sys;
    auto report = execute_plan(media.plan, "copy", c.folder, nullptr, opt);
    ASSERT_FALSE(report.ok());
    EXPECT_EQ(report.error().display(), c.error);
    EXPECT_FALSE(fs::exists(c.folder / "rollback.zelk"));
    EXPECT_FALSE(fs::exists(dir / "out"));
    // Passes false although the operation is a copy: the rule for moves is stricter and also fails
    // when a copy stands beside its source.
    media.expect_every_original_whole(false);
  }
  // The history of a folder that is not there is looked for in vain, by name.
  EXPECT_EQ(rollback::load_history(dir / "dets").error().display(),
            "IO error: " + (dir / "dets").string() + ": No such file or directory (os error 2)");
}

// The spacing of the saves while a run goes on, on a clock that only the file system moves: every
// move takes `per_file`, every save of the history `save_cost`. Saves are counted as the renames
// that put a new rollback.zelk in place.
TEST(Execute, SavesAreSpacedByTheIntervalAndByWhatASaveCosts) {
  using std::chrono::milliseconds;
  struct Case {
    const char* name;
    milliseconds interval, per_file, save_cost;
    int files;
    // With 35 files of 100 ms and an interval of 1000 ms, checkpoints follow files 10, 20 and 30:
    // 1 + 3 + 1 = 5 saves. A save of 50 ms asks for a gap of only 500 ms, so the interval still
    // decides. Nine files end after 900 ms, before any checkpoint, which leaves 2. With a zero
    // interval five files give 1 + 5 = 6, so the last file is not saved twice.
    int saves;  // the planned run, the checkpoints, the final save
  } cases[] = {
      {"saves that cost nothing come every interval", milliseconds(1000), milliseconds(100), milliseconds(0), 35, 5},
      {"a cheap save keeps the interval", milliseconds(1000), milliseconds(100), milliseconds(50), 35, 5},
      // 500 ms a save: the next one only 5 s later, after 50 files, then after 50 more.
      {"a dear save spaces the next ones by ten times its cost", milliseconds(1000), milliseconds(100),
       milliseconds(500), 120, 4},
      {"no checkpoint in a run shorter than the interval", milliseconds(1000), milliseconds(100), milliseconds(0), 9,
       2},
      {"a zero interval saves after every file whatever it costs", milliseconds(0), milliseconds(100),
       milliseconds(500), 5, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    struct TimedSys : fsops::Sys {
      // Starts at the clock's zero point; only differences count, and real time plays no part, so
      // a slow machine cannot change the number of saves.
      std::chrono::steady_clock::time_point now{};
      milliseconds per_file{}, save_cost{};
      int saves = 0;
      int rename(const char* a, const char* b, unsigned flags) override {
        // The target name tells a save from other renames, and the time is added before the real
        // call, so that the run sees the save as having taken that long.
        if (fs::path(b).filename() == "rollback.zelk") {
          ++saves;
          now += save_cost;
        }
        return Sys::rename(a, b, flags);
      }
      int renameat(int fd, const char* a, int td, const char* b, unsigned flags) override {
        now += per_file;
        return Sys::renameat(fd, a, td, b, flags);
      }
    } sys;
    sys.per_file = c.per_file;
    sys.save_cost = c.save_cost;
    TempDir dir;
    Media media(dir.path(), dir.path(), c.files, 10);
    ExecuteOptions opt;
    opt.sys = &sys;
    opt.save_interval = c.interval;
    // Captures sys by reference, so each reading shows the time the overridden calls have added so
    // far.
    opt.clock = [&] { return sys.now; };
    auto report = execute_plan(media.plan, "move", dir.path(), nullptr, opt);
    ASSERT_TRUE(report.ok()) << report.error().display();
    EXPECT_EQ(sys.saves, c.saves);
    EXPECT_EQ(rollback::load_history(dir.path())->runs.back().count_status(EntryStatus::Done),
              static_cast<std::size_t>(c.files));
  }
}

// A folder that has been worked in for long: many runs, failures with their texts, names in many
// scripts. A run into it, saved after every file, and the undo of that run alone leave every older
// run as it was, byte for byte in the file.
TEST(Execute, ARunIntoAFolderWithALargeHistoryKeepsEveryOlderRun) {
  TempDir src, dst;
  rollback::RollbackHistory older;
  // Builds 40 runs of 500 entries, 20,000 in all. The quotes, line breaks and non-ASCII letters
  // have to be escaped or carried over exactly, i % 4 varies the status, and every fifth entry has
  // an error text.
  for (int r = 0; r < 40; ++r) {
    older.runs.push_back({"2025-0" + std::to_string(1 + r % 9) + "-01T08:00:00Z", r % 3 ? "copy" : "move", {}});
    for (int i = 0; i < 500; ++i) {
      const std::string n = std::to_string(r) + "_" + std::to_string(i);
      older.runs.back().entries.push_back(
          {"/media/cards/Tag \"" + n + "\"/Avid MediaFiles/MXF/1/Szene_ä_日本_" + n + ".mxf",
           dst / ("SHOW_" + n + "_V01.mxf"), static_cast<EntryStatus>(i % 4),
           i % 5 ? std::nullopt : std::optional<std::string>("File exists (os error 17)\n")});
    }
  }
  // The 41st older run has an operation that execute_plan would not accept and no entries, and
  // must survive just the same.
  older.runs.push_back({"2025-10-01T08:00:00Z", "rename", {}});
  ASSERT_TRUE(rollback::save_history(dst.path(), older).ok());
  const std::string older_text = *rollback::to_json(older);

  Media media(src.path(), dst.path(), 5, 100);
  ExecuteOptions every_file;
  every_file.save_interval = std::chrono::milliseconds(0);
  auto report = execute_plan(media.plan, "copy", dst.path(), nullptr, every_file);
  ASSERT_TRUE(report.ok()) << report.error().display();
  auto after = rollback::load_history(dst.path());
  ASSERT_TRUE(after.ok()) << after.error().display();
  ASSERT_EQ(after->runs.size(), older.runs.size() + 1);
  EXPECT_TRUE(std::equal(older.runs.begin(), older.runs.end(), after->runs.begin()));
  EXPECT_EQ(after->runs.back().count_status(EntryStatus::Done), 5u);
  // (Texts this long are compared as a whole: a failure's diff of them would not fit in memory.)
  EXPECT_TRUE(read_file(dst / "rollback.zelk") == *rollback::to_json(*after));

  auto undo =
      rollback::execute_from(dst.path(), older.runs.size(), fsops::system_calls(), std::chrono::milliseconds(0));
  ASSERT_TRUE(undo.ok()) << undo.error().display();
  EXPECT_EQ(undo->size(), 5u);
  for (const auto& p : media.plan) EXPECT_FALSE(fs::exists(p.target)) << p.target;
  const std::string text = read_file(dst / "rollback.zelk");
  // The older runs' text comes first, unchanged up to the end of the last one; the newest run follows.
  const std::size_t older_end = older_text.size() - std::string_view("\n  ]\n}").size();
  EXPECT_TRUE(text.compare(0, older_end, older_text, 0, older_end) == 0);
  // Eight characters: the comma, a line break, four blanks, the opening brace and another line
  // break. The new run is appended as the next element of the list.
  EXPECT_EQ(text.substr(older_end, 8), ",\n    {\n");
  auto undone = rollback::load_history(dst.path());
  ASSERT_TRUE(undone.ok());
  EXPECT_TRUE(std::equal(older.runs.begin(), older.runs.end(), undone->runs.begin()));
  EXPECT_EQ(undone->runs.back().count_status(EntryStatus::RolledBack), 5u);
}

// Runs and undos of one folder's history wait for each other's lock instead of interleaving.
TEST(Execute, RunsAndUndosWaitForTheFolderLock) {
  TempDir dir;
  write_file(dir / "a.mxf", "a");
  // The order is part of the test: move, undo, move again, undo again. Each operation needs the
  // files as the one before left them.
  const std::function<bool()> operations[] = {
      [&] { return execute_plan({item(dir / "a.mxf", dir / "b.mxf")}, "move", dir.path(), nullptr).ok(); },
      [&] { return rollback::execute(dir / "rollback.zelk").ok(); },
      [&] { return execute_plan({item(dir / "a.mxf", dir / "b.mxf")}, "move", dir.path(), nullptr).ok(); },
      [&] { return rollback::execute_from(dir.path(), 0).ok(); },
  };
  for (const auto& operation : operations) {
    std::string before = fs::exists(dir / "rollback.zelk") ? read_file(dir / "rollback.zelk") : "";
    // A lock taken with flock belongs to the open file description, so holding it in this thread
    // also keeps out a worker of the same process that opens the folder for itself.
    auto lock = fsops::lock_dir(dir.path());
    ASSERT_TRUE(lock.ok());
    std::atomic<bool> finished{false};
    std::thread worker([&] {
      EXPECT_TRUE(operation());
      finished = true;
    });
    // Gives an operation that ignored the lock time to finish or to write the history, which the
    // two checks below would notice.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_FALSE(finished);
    EXPECT_EQ(fs::exists(dir / "rollback.zelk") ? read_file(dir / "rollback.zelk") : "", before);
    *lock = fsops::DirLock();
    // The assignment above has released the lock. Joining while still holding it would never
    // return, as the worker waits for that lock.
    worker.join();
    EXPECT_TRUE(finished);
  }
  EXPECT_EQ(read_file(dir / "a.mxf"), "a");
  // Two runs for four operations: an undo changes the statuses of recorded runs and adds no run of
  // its own.
  EXPECT_EQ(rollback::load_history(dir.path())->runs.size(), 2u);
}

TEST(Undo, AMoveThenUndoRestoresEveryFileByteForByte) {
  TempDir dir;
  Media media(dir.path(), dir.path(), 5);
  auto report = execute_plan(media.plan, "move", dir.path(), nullptr);
  ASSERT_TRUE(report.ok());
  EXPECT_TRUE(report->warnings.empty());
  auto undo = rollback::execute(report->rollback_file);
  ASSERT_TRUE(undo.ok()) << undo.error().display();
  ASSERT_EQ(undo->size(), 5u);
  // Last entry first.
  EXPECT_EQ(undo->front().first.original_path, media.plan.back().file.path);
  for (const auto& [entry, error] : *undo) {
    EXPECT_FALSE(error);
    EXPECT_EQ(entry.status, EntryStatus::RolledBack);
  }
  for (std::size_t i = 0; i < media.plan.size(); ++i) {
    EXPECT_EQ(read_file(media.plan[i].file.path), media.contents[i]);
    EXPECT_FALSE(fs::exists(media.plan[i].target));
  }
  // A second undo finds nothing left to do.
  EXPECT_TRUE(rollback::execute(report->rollback_file)->empty());
}

TEST(Undo, ChainedRunsAreUndoneNewestFirst) {
  TempDir dir;
  write_file(dir / "A.mxf", "media");
  ASSERT_TRUE(execute_plan({item(dir / "A.mxf", dir / "B.mxf")}, "move", dir.path(), nullptr).ok());
  ASSERT_TRUE(execute_plan({item(dir / "B.mxf", dir / "C.mxf")}, "move", dir.path(), nullptr).ok());
  // An index just past the last of the two runs is no error and simply selects nothing.
  auto none = rollback::execute_from(dir.path(), 2);
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());
  // Index 0 takes in both runs. C.mxf must go back to B.mxf before B.mxf can go back to A.mxf; the
  // other way round, the older entry would look for a B.mxf that is not there yet.
  auto undo = rollback::execute_from(dir.path(), 0);
  ASSERT_TRUE(undo.ok());
  ASSERT_EQ(undo->size(), 2u);
  EXPECT_EQ((*undo)[0].first.new_path, dir / "C.mxf");
  EXPECT_EQ((*undo)[1].first.new_path, dir / "B.mxf");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"A.mxf", "rollback.zelk"}));
  EXPECT_EQ(read_file(dir / "A.mxf"), "media");
}

TEST(Undo, ACopyIsDeletedOnlyWhileItsOriginalIsAnotherFile) {
  TempDir src, dst;
  Media media(src.path(), dst.path(), 3);
  ASSERT_TRUE(execute_plan(media.plan, "copy", dst.path(), nullptr).ok());
  fs::remove(media.plan[0].file.path);  // the original is gone: its copy is now the only one
  fs::remove(media.plan[1].file.path);  // the "original" is now the copy itself
  fs::create_hard_link(media.plan[1].target, media.plan[1].file.path);

  auto undo = rollback::execute_from(dst.path(), 0);
  ASSERT_TRUE(undo.ok());
  ASSERT_EQ(undo->size(), 3u);
  EXPECT_FALSE((*undo)[0].second);  // the third file, undone first
  EXPECT_THAT(*(*undo)[1].second, HasSubstr("keeping it"));
  EXPECT_THAT(*(*undo)[2].second, HasSubstr("does not exist, keeping the copy"));
  EXPECT_EQ(read_file(media.plan[0].target), media.contents[0]);
  EXPECT_EQ(read_file(media.plan[1].target), media.contents[1]);
  EXPECT_FALSE(fs::exists(media.plan[2].target));
  EXPECT_EQ(read_file(media.plan[2].file.path), media.contents[2]);
  // The two copies that were kept stay Done and not RolledBack, so a later undo can take them up
  // again.
  EXPECT_EQ(statuses(dst.path()), (std::vector{EntryStatus::Done, EntryStatus::Done, EntryStatus::RolledBack}));
}

TEST(Undo, ATakenOriginalIsNeverOverwrittenAndCanBeRetried) {
  TempDir dir;
  write_file(dir / "a.mxf", "original");
  ASSERT_TRUE(execute_plan({item(dir / "a.mxf", dir / "b.mxf")}, "move", dir.path(), nullptr).ok());
  write_file(dir / "a.mxf", "newcomer");
  auto first = rollback::execute_from(dir.path(), 0);
  ASSERT_EQ(first->size(), 1u);
  EXPECT_EQ(*(*first)[0].second, "original " + (dir / "a.mxf").string() + " already exists, refusing to overwrite");
  // The refused entry keeps its status, which is what lets the second undo below succeed once the
  // place is free.
  EXPECT_EQ((*first)[0].first.status, EntryStatus::Done);
  EXPECT_EQ(read_file(dir / "a.mxf"), "newcomer");
  EXPECT_EQ(read_file(dir / "b.mxf"), "original");

  fs::remove(dir / "a.mxf");
  auto second = rollback::execute_from(dir.path(), 0);
  ASSERT_EQ(second->size(), 1u);
  EXPECT_FALSE((*second)[0].second);
  EXPECT_EQ(read_file(dir / "a.mxf"), "original");

  // A done entry whose file has vanished stays done with its text.
  std::string h = read_file(dir / "rollback.zelk");
  // Puts the entry back to Done by editing the file: the 10 characters of "RolledBack" are
  // replaced in place. Its b.mxf has already been moved back, so the undo meets an entry whose
  // file is missing.
  write_file(dir / "rollback.zelk", h.replace(h.find("RolledBack"), 10, "Done"));
  auto third = rollback::execute_from(dir.path(), 0);
  EXPECT_EQ(*(*third)[0].second, (dir / "b.mxf").string() + " does not exist");
}

TEST(Undo, CraftedEntriesOutsideTheFolderOrNotMxfAreNotTouched) {
  TempDir dir, elsewhere;
  write_file(elsewhere / "precious.mxf", "keep");
  write_file(dir / "notes.txt", "text");
  write_file(dir / "sub" / "ok.mxf", "fine");
  const std::string outside = (elsewhere / "precious.mxf").string();
  // As text this path begins with the folder itself, but the two ".." lead out of it and into the
  // neighbouring temporary folder. A comparison of beginnings would let it pass; the path has to
  // be resolved first.
  const std::string dotdot = (dir / "sub" / ".." / ".." / elsewhere.path().filename() / "precious.mxf").string();
  rollback::RollbackHistory crafted{{{"t",
                                      "copy",
                                      {{dir / "x.mxf", outside, EntryStatus::Done, {}},
                                       {dir / "x.mxf", dotdot, EntryStatus::Done, {}},
                                       {dir / "x.mxf", dir / "notes.txt", EntryStatus::Done, {}}}},
                                     {"t",
                                      "move",
                                      {{dir / ".bashrc", dir / "sub" / "ok.mxf", EntryStatus::Done, {}},
                                       {dir / "back.mxf", dir / "sub" / "ok.mxf", EntryStatus::Done, {}}}}}};
  ASSERT_TRUE(rollback::save_history(dir.path(), crafted).ok());
  // Gives the copy entries an existing original, so that a missing one cannot be the reason why
  // they are refused.
  write_file(dir / "x.mxf", "x");

  auto undo = rollback::execute(dir / "rollback.zelk");
  ASSERT_TRUE(undo.ok());
  // The results run backwards through runs and entries: index 0 is the move to back.mxf, 1 the one
  // to .bashrc, 2 notes.txt, 3 the path with the dots and 4 the plain outside path. Both moves
  // name sub/ok.mxf, and the later entry gets it.
  ASSERT_EQ(undo->size(), 5u);
  EXPECT_FALSE((*undo)[0].second);  // the trusted move inside the folder is undone
  EXPECT_EQ(*(*undo)[1].second, (dir / ".bashrc").string() + " is not an MXF file, not touched");
  EXPECT_EQ(*(*undo)[2].second, (dir / "notes.txt").string() + " is not an MXF file, not touched");
  EXPECT_THAT(*(*undo)[3].second, HasSubstr("is outside"));
  EXPECT_EQ(*(*undo)[4].second, outside + " is outside " + dir.path().string() + ", not touched");
  EXPECT_EQ(read_file(elsewhere / "precious.mxf"), "keep");
  EXPECT_EQ(read_file(dir / "notes.txt"), "text");
  EXPECT_EQ(read_file(dir / "back.mxf"), "fine");
}

// An undo that cannot put files back records one error text in each entry it tried and nothing
// else: the rewritten history is the history with those texts, and undoing it again leaves it as it
// is, byte for byte, however often it is tried.
TEST(Undo, AHistoryWhoseFilesAreGoneGrowsByItsErrorTextsOnce) {
  TempDir dir;
  rollback::RollbackHistory history;
  for (int r = 0; r < 3; ++r) {
    history.runs.push_back({"2025-01-01T00:00:00Z", r == 1 ? "move" : "copy", {}});
    for (int i = 0; i < 200; ++i) {
      const std::string n = std::to_string(r) + "_" + std::to_string(i);
      history.runs.back().entries.push_back(
          {"/media/cards/A" + n + ".mxf", dir / ("SHOW_" + n + "_V01.mxf"), EntryStatus::Done, std::nullopt});
    }
  }
  ASSERT_TRUE(rollback::save_history(dir.path(), history).ok());
  auto undo = rollback::execute_from(dir.path(), 0);
  ASSERT_TRUE(undo.ok()) << undo.error().display();
  ASSERT_EQ(undo->size(), 600u);
  for (auto& run : history.runs) {
    // The expected history is built in memory by adding just the error text. The status stays
    // Done, and copies and moves get the same text because the missing new path is what is
    // reported.
    for (auto& e : run.entries) e.error = e.new_path.string() + " does not exist";
  }
  const std::string once = read_file(dir / "rollback.zelk");
  EXPECT_TRUE(once == *rollback::to_json(history));
  // Four more undos through both entry points. A text that was appended to the old one instead of
  // replacing it would make the file grow.
  for (int again = 0; again < 2; ++again) {
    ASSERT_TRUE(rollback::execute_from(dir.path(), 0).ok());
    ASSERT_TRUE(rollback::execute(dir / "rollback.zelk").ok());
  }
  EXPECT_TRUE(read_file(dir / "rollback.zelk") == once);
}

TEST(Undo, ExecuteOnAPerRunFileRewritesOnlyThatFile) {
  TempDir dir;
  write_file(dir / "b.mxf", "b");
  // The operation "rename" in an old record is undone like a move: b.mxf goes back to a.mxf.
  rollback::RollbackRecord old{"t", "rename", {{dir / "a.mxf", dir / "b.mxf", EntryStatus::Done, {}}}};
  ASSERT_TRUE(rollback::save(dir / "rollback-1.zelk", old).ok());
  const std::string folded = *rollback::to_json(rollback::RollbackHistory{});
  write_file(dir / "rollback.zelk", folded);
  auto undo = rollback::execute(dir / "rollback-1.zelk");
  ASSERT_TRUE(undo.ok()) << undo.error().display();
  EXPECT_EQ(read_file(dir / "a.mxf"), "b");
  // The folder's main history must stay as it was, because the undo was asked for on the per-run
  // file and writes its new status there.
  EXPECT_EQ(read_file(dir / "rollback.zelk"), folded);
  auto text = fsops::read_regular_file(dir / "rollback-1.zelk");
  EXPECT_EQ(rollback::parse_record(*text)->entries[0].status, EntryStatus::RolledBack);

  write_file(dir / "rollback-2.zelk", R"({"neither": 1})");
  auto bad = rollback::execute(dir / "rollback-2.zelk");
  ASSERT_FALSE(bad.ok());
  // Column 14 is the closing brace of {"neither": 1}, where it becomes certain that the field is
  // missing.
  EXPECT_EQ(bad.error().display(), "JSON parsing error: missing field `created_utc` at line 1 column 14");
}

// A child runs a long plan and is killed mid-run; undo from the history it left restores every file,
// those recorded as done and those the run handled after its last save (still planned), and every
// original is whole at its original or its new path throughout.
TEST_P(Operation, ACrashMidRunLosesNothingAndIsUndoable) {
  const bool copy = this->copy();
  TempDir dir;
  Media media(dir.path(), dir.path(), 400, 20000);
  // The child sends its count of handled files through this pipe, which tells the parent when to
  // kill it.
  int pipefd[2];
  ASSERT_EQ(::pipe(pipefd), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child leaves through _exit, so neither the destructors of this test, which would remove
  // the shared folder, nor the remaining tests run in it. The pause of 5 ms after each file
  // stretches 300 files to at least 1.5 s, time for saves in between.
  if (child == 0) {
    ::close(pipefd[0]);
    (void)execute_plan(media.plan, GetParam(), dir.path(), [&](const FileProgress& p) {
      std::uint64_t done = p.done;
      (void)!::write(pipefd[1], &done, sizeof done);
      ::usleep(5000);
    });
    ::_exit(0);
  }
  ::close(pipefd[1]);
  // The parent has closed its own writing end above. If it were still open, read would never see
  // the end of the pipe and would hang should the child die early.
  std::uint64_t done = 0;
  while (done < 300 && ::read(pipefd[0], &done, sizeof done) == static_cast<ssize_t>(sizeof done)) {
  }
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(pipefd[0]);
  // Shows that the child was really killed and had not already finished its 400 files; the next
  // check shows that the loop ended because of the count and not because the pipe closed.
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_GE(done, 300u);

  media.expect_every_original_whole(copy);
  auto history = rollback::load_history(dir.path());
  ASSERT_TRUE(history.ok()) << history.error().display();
  const auto recorded = history->runs.back().count_status(EntryStatus::Done);
  EXPECT_GT(recorded, 50u);  // saved while the run went on, not only at its start
  std::size_t handled = 0;   // files the run copied or moved, recorded or not
  for (const auto& p : media.plan) handled += fs::exists(p.target) ? 1 : 0;
  // May be more than the last number read, since the child goes on working between its report and
  // the kill.
  EXPECT_GE(handled, done);

  auto undo = rollback::execute_from(dir.path(), 0);
  ASSERT_TRUE(undo.ok()) << undo.error().display();
  // Equal to the files found at their targets: entries that are planned and never happened are
  // passed over, while those handled after the last save are included.
  EXPECT_EQ(undo->size(), handled);
  for (const auto& [entry, error] : *undo) {
    EXPECT_FALSE(error) << *error;
    EXPECT_EQ(entry.status, EntryStatus::RolledBack);
  }
  for (std::size_t i = 0; i < media.plan.size(); ++i) {
    EXPECT_FALSE(fs::exists(media.plan[i].target)) << media.plan[i].target;
    EXPECT_EQ(read_file(media.plan[i].file.path), media.contents[i]);
  }
  // What is left planned never happened, and a second undo finds nothing to do.
  EXPECT_TRUE(rollback::execute_from(dir.path(), 0)->empty());
}

}  // namespace
}  // namespace zelk::fstest
