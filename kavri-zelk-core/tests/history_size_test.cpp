// Histories and profiles at sizes the old reader could not take: a history written past 64 MiB by
// the real writer reads back and undoes, and crafted files are read or refused within twice their
// size plus 30 MB of memory, measured in a child process of their own.

#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "../bench/crafted_files.hpp"
#include "fs_fixture.hpp"
#include "zelk/profile.hpp"
#include "zelk/rollback.hpp"

namespace zelk::fstest {
namespace {

using namespace zelk::rollback;

TEST(HistorySize, AHistoryWrittenPastTheOldLimitReadsBackAndUndoes) {
  TempDir dir;
  const std::string pad(60, 'p');
  std::vector<std::pair<fs::path, fs::path>> pairs;
  // Many planned entries that left no trace, and at the end a few that really moved.
  for (int i = 0; i < 230000; ++i) {
    const std::string n = std::to_string(i);
    pairs.emplace_back(dir / ("A001C" + n + "_220101_R1AB_" + pad + ".V1.mxf"),
                       dir / ("SHOW_S01_220101_C" + n + "_Hi_V1_" + pad + ".mxf"));
  }
  std::vector<std::pair<fs::path, fs::path>> moved;
  for (int i = 0; i < 3; ++i) {
    const std::string n = std::to_string(i);
    moved.emplace_back(dir / ("clip_" + n + ".mxf"), dir / ("renamed_" + n + ".mxf"));
    write_file(moved.back().second, content_for(i, 64));
    pairs.push_back(moved.back());
  }
  ASSERT_TRUE(append_run(dir.path(), pairs, "move").ok());
  auto history = load_history(dir.path());
  ASSERT_TRUE(history.ok()) << history.error().display();
  for (const auto& [source, target] : moved) record_result(history->runs.back(), source, target, std::nullopt);
  ASSERT_TRUE(save_history(dir.path(), *history).ok());
  ASSERT_GT(fs::file_size(dir / kHistoryFileName), std::uintmax_t{64} << 20);

  auto undone = execute_from(dir.path(), 0);
  ASSERT_TRUE(undone.ok()) << undone.error().display();
  ASSERT_EQ(undone->size(), moved.size());
  for (const auto& [entry, error] : *undone) EXPECT_FALSE(error.has_value()) << *error;
  for (std::size_t i = 0; i < moved.size(); ++i) {
    EXPECT_EQ(read_file(moved[i].first), content_for(static_cast<int>(i), 64));
    EXPECT_FALSE(fs::exists(moved[i].second));
  }
  auto after = load_history(dir.path());
  ASSERT_TRUE(after.ok()) << after.error().display();
  ASSERT_EQ(after->runs.size(), 1u);
  EXPECT_EQ(after->runs[0].entries.size(), pairs.size());
  EXPECT_EQ(after->runs[0].count_status(EntryStatus::RolledBack), moved.size());
  EXPECT_EQ(after->runs[0].count_status(EntryStatus::Planned), pairs.size() - moved.size());
}

struct Outcome {
  bool ok = false;
  double growth_mb = 0;
  char message[160] = {};
};

long resident_kb() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// Runs `read` in a child and reports its outcome (the first characters of its error) and how far
// its peak resident size rose above where it started.
Outcome in_child(const std::function<Result<void>()>& read) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    // Memory the parent freed is still resident in the child, where new allocations would reuse it
    // unseen: give it back first, then bring the peak down to what the child holds now.
    ::malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = resident_kb();
    auto result = read();
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    Outcome o;
    o.ok = result.ok();
    o.growth_mb = static_cast<double>(usage.ru_maxrss - before) / 1024.0;
    if (!o.ok) std::snprintf(o.message, sizeof o.message, "%s", result.error().display().c_str());
    const bool sent = ::write(fds[1], &o, sizeof o) == static_cast<ssize_t>(sizeof o);
    ::_exit(sent ? 0 : 1);
  }
  ::close(fds[1]);
  Outcome o;
  if (::read(fds[0], &o, sizeof o) != static_cast<ssize_t>(sizeof o))
    std::snprintf(o.message, sizeof o.message, "no answer");
  ::close(fds[0]);
  ::waitpid(pid, nullptr, 0);
  return o;
}

TEST(HistorySize, CraftedFilesAreReadOrRefusedWithinTwiceTheirSize) {
  TempDir dir;
  // How each crafted file ends: "<ok>" or how the error text begins.
  const std::map<std::string, std::string> outcomes = {
      {"history {\"runs\":[0,0,...]}",
       "JSON parsing error: invalid type: integer `0`, expected struct RollbackRecord at line 1 column 10"},
      {"history of many top-level members", "<ok>"},
      {"history, entries of non-objects",
       "JSON parsing error: invalid length 0, expected struct RollbackEntry with 4 elements at line 1 column 60"},
      {"history, one path of millions of /a", "<ok>"},
      // Records that take more memory than twice their text: no file Zelk writes is so dense.
      {"history of empty runs", "JSON parsing error: the records need more memory than "},
      {"history, one run of bare entries", "JSON parsing error: the records need more memory than "},
      // Named from the whole text, read once the records are gone.
      {"history, a fault after many entries", "JSON parsing error: EOF while parsing an object at line 1 column "},
      {"history, a control character ending a long string",
       "JSON parsing error: control character (\\u0000-\\u001F) found while parsing a string at line 1 column "},
      {"history, a long string cut short", "JSON parsing error: EOF while parsing a string at line 1 column "},
      {"history, a long key without its value", "JSON parsing error: expected `:` at line 1 column "},
      {"history, one long integer", "JSON parsing error: number longer than 1024 characters at line 1 column 45"},
      {"history, a long fraction", "JSON parsing error: number longer than 1024 characters at line 1 column 45"},
      {"profile version of a long number",
       "JSON parsing error: number longer than 1024 characters at line 1 column 11"},
      {"profile of top-level members", "JSON parsing error: missing field `version`"},
      {"profile of empty keys", "JSON parsing error: missing field `version`"},
      {"profile of array items", "JSON parsing error: invalid type: integer `0`, expected a string at line 1 column 9"},
      {"profile version of a long text",
       "JSON parsing error: invalid type: string \"9999999999999999999999999999999999999999\"\u2026, expected u32"},
  };
  const auto cases = bench::crafted_files(24u << 20, (16u << 20) - 4096);
  ASSERT_EQ(cases.size(), outcomes.size());
  for (const auto& c : cases) {
    const std::string& outcome = outcomes.at(c.name);
    const fs::path folder = dir / c.name;
    fs::create_directories(folder);
    const fs::path file = folder / (c.profile ? "crafted.zelkprofile.json" : "rollback.zelk");
    c.write(file);
    const Outcome o = in_child([&]() -> Result<void> {
      if (c.profile) {
        auto p = profile::ProjectProfile::load(file);
        if (!p) return std::move(p).error();
      } else {
        auto h = load_history(folder);
        if (!h) return std::move(h).error();
      }
      return ok();
    });
    if (outcome == "<ok>") {
      EXPECT_TRUE(o.ok) << c.name << ": " << o.message;
    } else {
      EXPECT_FALSE(o.ok) << c.name;
      EXPECT_EQ(std::string(o.message).substr(0, outcome.size()), outcome) << c.name;
    }
#if !defined(__SANITIZE_ADDRESS__)  // the sanitizer's own bookkeeping is no part of the bound
    const double file_mb = static_cast<double>(fs::file_size(file)) / (1024.0 * 1024.0);
    EXPECT_LE(o.growth_mb, 2 * file_mb + 30) << c.name;
#endif
    fs::remove(file);
  }
}

// The runs of an older per-run file come first, then those of rollback.zelk: with runs as dense as
// the limit lets through, putting them in one list must not hold the long list twice.
TEST(HistorySize, PerRunFilesBesideALongHistoryAreReadWithinTwiceTheirSize) {
  TempDir dir;
  std::string run = R"({"created_utc":"","entries":[]})";
  run.resize(45, ' ');
  bench::write_repeated(dir / kHistoryFileName, R"({"runs":[)", run, ",", "]}", 32u << 20);
  write_file(dir / "rollback-0001.zelk", R"({"created_utc":"t","operation":"copy","entries":[]})");
  // `{"runs":[` and `]}` around runs of 45 bytes and a comma between.
  const std::size_t runs = 1 + (static_cast<std::size_t>(fs::file_size(dir / kHistoryFileName)) - 10) / 46;
  const Outcome o = in_child([&]() -> Result<void> {
    auto h = load_history(dir.path());
    if (!h) return std::move(h).error();
    if (h->runs.size() != runs || h->runs.front().created_utc != "t") return Error::message("runs lost");
    return ok();
  });
  EXPECT_TRUE(o.ok) << o.message;
#if !defined(__SANITIZE_ADDRESS__)
  const double file_mb = static_cast<double>(fs::file_size(dir / kHistoryFileName)) / (1024.0 * 1024.0);
  EXPECT_LE(o.growth_mb, 2 * file_mb + 30);
#endif
}

// Another process appends to a history while it is read: what the file held when it was opened is
// read, and no more, however long the other keeps writing.
TEST(HistorySize, AHistoryGrowingWhileReadIsReadAsItWasOpened) {
  struct AppendingSys : FailingSys {
    fs::path file;
    std::uint64_t read_bytes = 0;
    int appended = 0;
    ssize_t pread(int fd, void* b, size_t n, off_t off) override {
      if (appended < 64) {
        ++appended;
        std::ofstream(file, std::ios::binary | std::ios::app) << std::string(std::size_t{1} << 20, ' ') << ",0";
      }
      const ssize_t got = FailingSys::pread(fd, b, n, off);
      if (got > 0) read_bytes += static_cast<std::uint64_t>(got);
      return got;
    }
  };
  TempDir dir;
  const std::string text = R"({"runs":[],"x":[0)";
  write_file(dir / kHistoryFileName, text);
  AppendingSys sys;
  sys.file = dir / kHistoryFileName;
  auto history = load_history(dir.path(), sys);
  ASSERT_FALSE(history.ok());
  EXPECT_EQ(history.error().display(), "JSON parsing error: EOF while parsing a list at line 1 column 17");
  // The text is read again for the message and the check of its characters, never past its end.
  EXPECT_LE(sys.read_bytes, 4 * text.size());
}

// Another process cuts a history short while its fault is being named, after the reader went
// through a long string of it: the message is told from what is left, and nothing past it is read.
TEST(HistorySize, AHistoryCutShortWhileItsFaultIsNamedIsReadAsItStands) {
  struct CuttingSys : FailingSys {
    fs::path file;
    int starts = 0;
    ssize_t pread(int fd, void* b, size_t n, off_t off) override {
      if (off == 0 && ++starts == 2) fs::resize_file(file, 1u << 20);
      return FailingSys::pread(fd, b, n, off);
    }
  };
  TempDir dir;
  const std::string head = R"({"runs":[{"created_utc":")";
  write_file(dir / kHistoryFileName, head + std::string(3u << 20, 'a') + "\x01\"}]}");
  CuttingSys sys;
  sys.file = dir / kHistoryFileName;
  auto history = load_history(dir.path(), sys);
  ASSERT_FALSE(history.ok());
  EXPECT_EQ(history.error().display(), "JSON parsing error: EOF while parsing a string at line 1 column 1048576");
}

// The densest histories Zelk itself writes (runs without files, files of the shortest paths) take
// less memory than twice their text, so the reader's limit never refuses them.
TEST(HistorySize, TheDensestHistoriesZelkWritesAreRead) {
  TempDir dir;
  const struct {
    const char* name;
    std::size_t runs, entries;  // runs of `entries` entries each
  } cases[] = {{"runs without files", 300000, 0}, {"one run of short paths", 1, 300000}};
  for (const auto& c : cases) {
    const fs::path folder = dir / c.name;
    fs::create_directories(folder);
    RollbackHistory history;
    std::vector<std::pair<fs::path, fs::path>> pairs(c.entries, {fs::path("/a"), fs::path("/b")});
    history.runs.assign(c.runs, planned_run(pairs, "copy"));
    ASSERT_TRUE(save_history(folder, history).ok());
    std::vector<RollbackRecord>().swap(history.runs);
    const Outcome o = in_child([&]() -> Result<void> {
      auto h = load_history(folder);
      if (!h) return std::move(h).error();
      return h->runs.size() == c.runs ? ok() : Error::message("runs lost");
    });
    EXPECT_TRUE(o.ok) << c.name << ": " << o.message;
#if !defined(__SANITIZE_ADDRESS__)
    const double file_mb = static_cast<double>(fs::file_size(folder / kHistoryFileName)) / (1024.0 * 1024.0);
    EXPECT_LE(o.growth_mb, 2 * file_mb + 30) << c.name;
#endif
  }
}

}  // namespace
}  // namespace zelk::fstest
