/*
 * Exercises the file operations of fsops on real files in temporary folders: moving, copying,
 * replacing, reading, comparing and locking. Many tests pass in a FailingSys, which stands between
 * an operation and the system, records the calls made and can break a chosen one. The sweeps first
 * run the operation unbroken to learn how many calls it makes, then repeat it in a fresh folder
 * for each call number with that call broken. After a run, the tests look at what is left on disk,
 * at the reported result and, in most sweeps, at the count of open descriptors. The operations
 * that need several checks of their own sit in one table, which two tests walk.
 */
#include "zelk/fsops.hpp"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>

#include "fs_fixture.hpp"

namespace zelk::fstest {
namespace {

using fsops::copy_no_replace;
using fsops::move_no_replace;

// Both settings of fat_like must give the same visible result, so the same checks run under each,
// in a folder of their own.
TEST(FsOps, MoveRenamesAndNeverReplaces) {
  for (bool fat : {false, true}) {
    SCOPED_TRACE(fat ? "fat-like" : "native");
    TempDir dir;
    FailingSys sys;
    sys.fat_like = fat;
    write_file(dir / "a.mxf", "alpha");
    write_file(dir / "b.mxf", "beta");

    // The refusal is tried first, while both names exist. The source it must leave alone is then
    // used for the move that succeeds.
    EXPECT_EQ(move_no_replace(dir / "a.mxf", dir / "b.mxf", sys), std::errc::file_exists);
    EXPECT_EQ(read_file(dir / "a.mxf"), "alpha");
    EXPECT_EQ(read_file(dir / "b.mxf"), "beta");

    EXPECT_FALSE(move_no_replace(dir / "a.mxf", dir / "c.mxf", sys));
    EXPECT_FALSE(fs::exists(dir / "a.mxf"));
    EXPECT_EQ(read_file(dir / "c.mxf"), "alpha");
  }
}

// A rename cannot cross file systems. The move has to report that and not turn into a copy
// followed by a delete, so the source stays and nothing appears at the target.
TEST(FsOps, MoveAcrossFileSystemsFailsAndKeepsTheSource) {
  // The test needs a second writable file system beside the one that holds the temporary folder,
  // and is skipped where /dev/shm cannot serve.
  if (!fs::is_directory("/dev/shm") || ::access("/dev/shm", W_OK) != 0) GTEST_SKIP() << "no /dev/shm";
  TempDir dir;
  write_file(dir / "a.mxf", "alpha");
  // The target lies outside the temporary folder, so the process id keeps test processes running
  // at the same time from sharing a name.
  fs::path other = fs::path("/dev/shm") / ("zelk-xdev-" + std::to_string(::getpid()) + ".mxf");
  EXPECT_EQ(move_no_replace(dir / "a.mxf", other), std::errc::cross_device_link);
  EXPECT_EQ(read_file(dir / "a.mxf"), "alpha");
  EXPECT_FALSE(fs::exists(other));
}

TEST(FsOps, CopyIsCompleteKeepsModeAndNeverReplaces) {
  for (bool fat : {false, true}) {
    SCOPED_TRACE(fat ? "fat-like" : "native");
    TempDir dir;
    FailingSys sys;
    sys.fat_like = fat;
    // 3 MiB and 17 bytes make 3145745, an odd size, so the last piece of a copy in even-sized
    // blocks is a partial one. A copy that dropped or padded its tail would show.
    const std::string data = content_for(1, 3 * 1024 * 1024 + 17);
    write_file(dir / "src.mxf", data);
    // Set explicitly, so that a target created with default permissions is unlikely to match by
    // chance.
    fs::permissions(dir / "src.mxf", fs::perms(0640));
    write_file(dir / "taken.mxf", "keep me");

    EXPECT_FALSE(copy_no_replace(dir / "src.mxf", dir / "out.mxf", sys));
    EXPECT_EQ(read_file(dir / "out.mxf"), data);
    EXPECT_EQ(fs::status(dir / "out.mxf").permissions(), fs::perms(0640));

    EXPECT_EQ(copy_no_replace(dir / "src.mxf", dir / "taken.mxf", sys), std::errc::file_exists);
    EXPECT_EQ(read_file(dir / "taken.mxf"), "keep me");
    // Onto itself: refused, and the source keeps every byte.
    EXPECT_EQ(copy_no_replace(dir / "src.mxf", dir / "src.mxf", sys), std::errc::file_exists);
    EXPECT_EQ(read_file(dir / "src.mxf"), data);

    // Listing the whole folder shows that neither the finished copy nor the two refused ones left
    // a temporary file.
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"out.mxf", "src.mxf", "taken.mxf"}));
  }
}

// Breaks a copy and a move at every system call in turn, once and as a crash from there on: the
// source is always whole, a target is absent or whole, and no temporary file is left behind where
// the process lived on to clean up.
TEST(FsOps, EveryBrokenStepLeavesSourceWholeAndTargetAbsentOrWhole) {
  const std::string data = content_for(7, 200000);
  for (bool fat : {false, true}) {
    for (bool copy : {true, false}) {
      // The unbroken run gives the upper bound for the loop below. It uses the same fat_like
      // setting as the broken runs, so that its count belongs to the path they take.
      FailingSys counter;
      counter.fat_like = fat;
      {
        TempDir dir;
        write_file(dir / "src.mxf", data);
        auto ec = copy ? copy_no_replace(dir / "src.mxf", dir / "dst.mxf", counter)
                       : move_no_replace(dir / "src.mxf", dir / "dst.mxf", counter);
        ASSERT_FALSE(ec);
      }
      // Steps count from 1. If the unbroken run made 9 calls, this gives 9 steps in two modes, or
      // 18 runs, each with new files and a new FailingSys.
      for (long k = 1; k <= counter.calls(); ++k) {
        for (auto mode : {FailingSys::Mode::Once, FailingSys::Mode::FromThenOn}) {
          SCOPED_TRACE(::testing::Message() << (fat ? "fat " : "native ") << (copy ? "copy" : "move") << " step " << k
                                            << (mode == FailingSys::Mode::Once ? " once" : " crash"));
          TempDir dir;
          write_file(dir / "src.mxf", data);
          FailingSys sys(k, mode);
          sys.fat_like = fat;
          auto ec = copy ? copy_no_replace(dir / "src.mxf", dir / "dst.mxf", sys)
                         : move_no_replace(dir / "src.mxf", dir / "dst.mxf", sys);
          bool src = fs::exists(dir / "src.mxf"), dst = fs::exists(dir / "dst.mxf");
          if (src) {
            EXPECT_EQ(read_file(dir / "src.mxf"), data);
          }
          if (dst) {
            EXPECT_EQ(read_file(dir / "dst.mxf"), data);
          }
          // Both names may exist after a broken move, but losing both would mean the data is gone.
          EXPECT_TRUE(src || dst);
          if (copy) {
            EXPECT_TRUE(src);
          }
          if (!ec) {
            EXPECT_TRUE(dst);
          }
          // A move that reports success must also have given up the old name. Leaving both in
          // place counts as success for a copy alone.
          if (!ec && !copy) {
            EXPECT_FALSE(src);
          }
          // With a single broken call the move can still put things back. In crash mode its undo
          // calls fail too, so there the source may be gone as long as the target holds the data.
          if (ec && !copy && mode == FailingSys::Mode::Once) {
            EXPECT_TRUE(src);
          }
          // Stricter than for a move: a copy that reports an error may not leave a target, not
          // even a whole one, and this holds in crash mode too.
          if (ec && copy) {
            EXPECT_FALSE(dst);
          }
          if (mode == FailingSys::Mode::Once) {
            for (const auto& name : names_in(dir.path())) EXPECT_TRUE(name == "src.mxf" || name == "dst.mxf") << name;
          }
          EXPECT_EQ(sys.open_descriptors(), 0u);
        }
      }
    }
  }
}

// Opening the path for writing would follow the link and overwrite elsewhere.txt. Renaming a
// finished file onto the path swaps the link itself, which is what the checks below tell apart.
TEST(FsOps, ReplaceFileReplacesALinkInsteadOfWritingThroughIt) {
  TempDir dir;
  write_file(dir / "elsewhere.txt", "precious");
  fs::create_symlink(dir / "elsewhere.txt", dir / "rollback.zelk");
  ASSERT_FALSE(fsops::replace_file(dir / "rollback.zelk", "new text"));
  EXPECT_FALSE(fs::is_symlink(dir / "rollback.zelk"));
  EXPECT_EQ(read_file(dir / "rollback.zelk"), "new text");
  EXPECT_EQ(read_file(dir / "elsewhere.txt"), "precious");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"elsewhere.txt", "rollback.zelk"}));
}

TEST(FsOps, ReplaceFileBrokenAtAnyStepKeepsTheOldTextOrTheNew) {
  FailingSys counter;
  {
    TempDir dir;
    write_file(dir / "h.zelk", "old");
    ASSERT_FALSE(fsops::replace_file(dir / "h.zelk", "new", counter));
  }
  for (long k = 1; k <= counter.calls(); ++k) {
    SCOPED_TRACE(k);
    TempDir dir;
    write_file(dir / "h.zelk", "old");
    FailingSys sys(k, FailingSys::Mode::Once);
    auto ec = fsops::replace_file(dir / "h.zelk", "new", sys);
    std::string now = read_file(dir / "h.zelk");
    EXPECT_TRUE(now == "old" || now == "new") << now;
    // An error together with the new text is accepted, since the broken call may come after the
    // swap. If the old text is still there, the half-made replacement must have been removed.
    if (ec && now == "old") {
      EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"h.zelk"});
    }
  }
}

// The file layer's other operations on a small fixture, each with the calls it must make through the
// seam: a call made around it would go unseen by the tests that break every step.
struct FileOperation {
  // Shown in the trace of a failing check, to tell which row of the table it came from.
  const char* name;
  std::vector<std::string> calls;                         // each made through the seam at least once
  std::function<bool(const fs::path&, FailingSys&)> run;  // true when the operation succeeded
  std::function<void(const fs::path&, bool)> check;       // what holds after it, failed or not
};

// Each row expects h.zelk and copy.zelk, both holding "old", in the folder it is given; the tests
// that walk the table write them. A run reduces its result to a bool, so checks on the error
// itself have to be made inside the run.
std::vector<FileOperation> file_operations() {
  // Success requires the new text, while failure allows either but no mixture or empty file. It is
  // held by value in the rows, because this local is gone once the table has been returned.
  const auto old_or_new = [](const fs::path& dir, bool ok) {
    const std::string now = read_file(dir / "h.zelk");
    if (ok) {
      EXPECT_EQ(now, "new");
    }
    EXPECT_TRUE(now == "old" || now == "new") << now;
  };
  // For operations that just read or lock: the text must stay as it was, whether they succeeded or
  // not.
  const auto unchanged = [](const fs::path& dir, bool) { EXPECT_EQ(read_file(dir / "h.zelk"), "old"); };
  return {
      {"replace_file with a mode",
       {"open", "write", "fchmod", "fsync", "close", "rename"},
       [](const fs::path& dir, FailingSys& sys) { return !fsops::replace_file(dir / "h.zelk", "new", sys, 0600); },
       [=](const fs::path& dir, bool ok) {
         old_or_new(dir, ok);
         // After a failure the old file may still be in place with its own mode, so the mode is
         // checked on success alone.
         if (ok) {
           EXPECT_EQ(fs::status(dir / "h.zelk").permissions(), fs::perms(0600));
         }
       }},
      {"overwrite_file",
       {"open", "fstat", "ftruncate", "write", "fsync", "close"},
       // Shorter than the old text, so a file left unemptied shows.
       [](const fs::path& dir, FailingSys& sys) { return !fsops::overwrite_file(dir / "h.zelk", "n", sys); },
       [](const fs::path& dir, bool ok) {
         // Written in place, so a failure may leave it emptied or part written: only success is checked.
         if (ok) {
           EXPECT_EQ(read_file(dir / "h.zelk"), "n");
         }
       }},
      {"write_file_replacing",
       {"stat", "open", "write", "fchmod", "fsync", "close", "rename"},
       [](const fs::path& dir, FailingSys& sys) {
         return fsops::write_file_replacing(dir / "h.zelk", "new", sys).ok();
       },
       old_or_new},
      {"read_whole_file",
       {"open", "fstat", "read", "close"},
       [](const fs::path& dir, FailingSys& sys) {
         auto text = fsops::read_whole_file(dir / "h.zelk", 1024, sys);
         if (text.ok()) {
           // A successful result can still hold no text, for a file over the limit. Three bytes
           // are far below 1024, so the fallback text appearing here would be a failure.
           EXPECT_EQ(text->value_or("(too large)"), "old");
         } else {
           // A broken system call has to surface as an input/output error, not as some other kind.
           EXPECT_EQ(text.error().kind(), Error::Kind::Io);
         }
         return text.ok();
       },
       unchanged},
      {"read_regular_file",
       {"open", "fstat", "read", "close"},
       [](const fs::path& dir, FailingSys& sys) {
         auto text = fsops::read_regular_file(dir / "h.zelk", sys, 1024);
         if (text.ok()) {
           EXPECT_EQ(*text, "old");
         } else {
           EXPECT_EQ(text.error().kind(), Error::Kind::Io);
         }
         return text.ok();
       },
       unchanged},
      {"RegularFile read in pieces",
       {"open", "fstat", "pread", "close"},
       [](const fs::path& dir, FailingSys& sys) {
         auto file = fsops::RegularFile::open(dir / "h.zelk", sys, 1024);
         if (!file.ok()) return false;
         std::string text(8, '\0');
         // Eight bytes are asked for from offset 1 of the three-byte "old". Two remain, so the
         // read succeeds with a count of 2 and the text "ld": reaching the end early is no error.
         auto got = file->read_at(1, text.data(), text.size());
         if (got.ok()) {
           EXPECT_EQ(text.substr(0, *got), "ld");
         } else {
           EXPECT_EQ(got.error().kind(), Error::Kind::Io);
         }
         return got.ok();
       },
       unchanged},
      {"same_content",
       {"fstat", "fadvise", "read"},
       [](const fs::path& dir, FailingSys& sys) {
         // same_content takes descriptors that are already open, so the row opens them itself,
         // through sys, to have them counted and breakable too. That is why either may fail here
         // before the comparison starts.
         fsops::Fd a(sys, sys.open((dir / "h.zelk").c_str(), O_RDONLY | O_CLOEXEC, 0));
         fsops::Fd b(sys, sys.open((dir / "copy.zelk").c_str(), O_RDONLY | O_CLOEXEC, 0));
         if (!a.ok() || !b.ok()) return false;
         auto same = fsops::same_content(a.get(), b.get(), sys);
         if (same.ok()) {
           EXPECT_TRUE(*same);
         }
         return same.ok();
       },
       unchanged},
      {"lock_dir",
       {"open", "flock", "close"},
       [](const fs::path& dir, FailingSys& sys) {
         auto lock = fsops::lock_dir(dir, sys);
         if (lock.ok()) {
           EXPECT_TRUE(lock->held());
         }
         return lock.ok();
       },
       unchanged},
  };
}

TEST(FsOps, EveryFileOperationMakesItsCallsThroughTheSeamAndClosesWhatItOpens) {
  for (const auto& op : file_operations()) {
    SCOPED_TRACE(op.name);
    TempDir dir;
    write_file(dir / "h.zelk", "old");
    write_file(dir / "copy.zelk", "old");
    FailingSys sys;
    ASSERT_TRUE(op.run(dir.path(), sys));
    op.check(dir.path(), true);
    for (const auto& call : op.calls) {
      // Presence is all that is asked: a call may come in another order or more than once.
      EXPECT_NE(std::find(sys.names().begin(), sys.names().end(), call), sys.names().end()) << call;
    }
    EXPECT_EQ(sys.open_descriptors(), 0u);
  }
}

// Each call broken in turn, once and as a crash from there on: the failure is reported or the
// operation still did what it should (a hint refused changes nothing), no descriptor stays open,
// and no temporary file is left where the process lived on to clean up.
TEST(FsOps, EveryFileOperationBrokenAtAnyStepFailsCleanly) {
  for (const auto& op : file_operations()) {
    FailingSys counter;
    {
      TempDir dir;
      write_file(dir / "h.zelk", "old");
      write_file(dir / "copy.zelk", "old");
      ASSERT_TRUE(op.run(dir.path(), counter)) << op.name;
    }
    for (long k = 1; k <= counter.calls(); ++k) {
      for (auto mode : {FailingSys::Mode::Once, FailingSys::Mode::FromThenOn}) {
        // Steps count from 1 and the recorded names from 0, so step 1 is names()[0]. The names
        // come from the unbroken run.
        SCOPED_TRACE(::testing::Message() << op.name << " step " << k << " (" << counter.names()[k - 1] << ")"
                                          << (mode == FailingSys::Mode::Once ? " once" : " crash"));
        TempDir dir;
        write_file(dir / "h.zelk", "old");
        write_file(dir / "copy.zelk", "old");
        FailingSys sys(k, mode);
        const bool ok = op.run(dir.path(), sys);
        op.check(dir.path(), ok);
        EXPECT_EQ(sys.open_descriptors(), 0u);
        if (mode == FailingSys::Mode::Once) {
          // Both names must be there and no third, so this catches a lost file as well as a
          // leftover temporary one.
          EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"copy.zelk", "h.zelk"}));
        }
      }
    }
  }
}

// A plain open of a FIFO for reading waits for a writer, and none comes here, so a reader that
// blocked would hang the test. The link is refused although its target is a regular file that
// reads well under its own name.
TEST(FsOps, ReadRegularFileRefusesFifosAndLinksWithoutBlocking) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "rollback.zelk").c_str(), 0600), 0);
  write_file(dir / "real.zelk", "text");
  fs::create_symlink(dir / "real.zelk", dir / "link.zelk");
  EXPECT_FALSE(fsops::read_regular_file(dir / "rollback.zelk").ok());
  EXPECT_FALSE(fsops::read_regular_file(dir / "link.zelk").ok());
  auto text = fsops::read_regular_file(dir / "real.zelk");
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text, "text");
}

// a.mxf and b.mxf hold the same byte, so a comparison by content would wrongly call them one file.
// The hard link and the path through "." are other spellings of the same inode.
TEST(FsOps, SameFileComparesDeviceAndInode) {
  TempDir dir;
  write_file(dir / "a.mxf", "x");
  write_file(dir / "b.mxf", "x");
  fs::create_hard_link(dir / "a.mxf", dir / "hard.mxf");
  EXPECT_TRUE(fsops::same_file(dir / "a.mxf", dir / "hard.mxf"));
  EXPECT_TRUE(fsops::same_file(dir / "a.mxf", dir / "." / "a.mxf"));
  EXPECT_FALSE(fsops::same_file(dir / "a.mxf", dir / "b.mxf"));
  // A path that does not exist gives a plain false.
  EXPECT_FALSE(fsops::same_file(dir / "a.mxf", dir / "missing.mxf"));
}

TEST(FsOps, DirLockIsExclusiveUntilReleased) {
  TempDir dir;
  // A flock lock belongs to the open file description, not the process, so a second open of the
  // folder in this same process does compete with the lock under test.
  auto probe = [&] {
    int fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    // LOCK_NB makes a held lock fail at once where the call would otherwise wait forever. If the
    // lock is gained, closing the descriptor gives it back.
    int r = ::flock(fd, LOCK_EX | LOCK_NB);
    ::close(fd);
    return r == 0;
  };
  {
    auto lock = fsops::lock_dir(dir.path());
    ASSERT_TRUE(lock.ok());
    EXPECT_FALSE(probe());
  }
  // The lock object has gone out of scope by now, and that alone must have released the folder.
  EXPECT_TRUE(probe());
  // The folder itself is what gets locked, so no lock file may appear in it.
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{});
}

}  // namespace
}  // namespace zelk::fstest
