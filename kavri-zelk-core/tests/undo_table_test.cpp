// Undo of hand-written histories, as they may arrive with media from another machine: each row is a
// tree of real files, a history text, the tree undo leaves, the outcome texts and the statuses the
// history is saved with. Every row runs twice: with openat2, and as on a kernel without it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fs_fixture.hpp"
#include "zelk/rollback.hpp"

namespace zelk::fstest {
namespace {

using namespace zelk::rollback;

// Path (below the test root) to content; a value starting with "->" is a symbolic link to the rest.
using Tree = std::map<std::string, std::string>;

// Rows are written as positional aggregates, so the members with defaults come last, and a row
// that expects the same on both kernels leaves them out.
struct Row {
  const char* name;
  // Paths are taken literally and only the contents go through fill(), which a link such as
  // "->#/other" needs for its absolute target.
  Tree before;
  // "@" stands for the history's folder, "#" for the test root.
  std::string history;
  // Compared as a whole with what read_tree() finds, so a file left over fails the row just as a
  // missing one does. Empty folders do not show in it.
  Tree after;
  // Undo works from the last entry of a run back to the first: the run same, other_size,
  // other_bytes lists other_bytes first and the "" of same last. A planned entry judged not to
  // have happened gets no outcome, so there can be fewer texts than entries.
  std::vector<std::string> outcomes;                // in attempt order; "" for a success
  // Comma-joined across the runs, e.g. "RolledBack,Done,Done". An entry that undo refused keeps
  // the status it had.
  std::string statuses;                             // every entry's status after the undo, in file order
  // When set, the outcomes are not looked at, but the tree and the statuses still are.
  std::optional<std::string> error = std::nullopt;  // the whole call's error instead of outcomes
  // Where the kernel has no openat2, the walk follows no link at all, even one that stays inside.
  std::optional<std::vector<std::string>> outcomes_without_openat2 = std::nullopt;
  std::optional<Tree> after_without_openat2 = std::nullopt;
};

// One pass by character: inserted text is not scanned again, and there is no escape, so a row
// cannot hold a literal "@" or "#". Paths land in JSON text as they are, so the test root must not
// need JSON escaping.
std::string fill(const std::string& text, const fs::path& card, const fs::path& root) {
  std::string out;
  for (char c : text) {
    if (c == '@') {
      out += card.string();
    } else if (c == '#') {
      out += root.string();
    } else {
      out += c;
    }
  }
  return out;
}

// Goes in the map's sorted order, so a link can be made before its target exists, e.g. card/link
// before other/keep.mxf. That works because creating a symbolic link does not check the target.
void make(const fs::path& root, const Tree& tree) {
  for (const auto& [path, content] : tree) {
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    if (content.rfind("->", 0) == 0) {
      fs::create_directories((root / path).parent_path());
      fs::create_symlink(content.substr(2), root / path);
    } else {
      write_file(root / path, content);
    }
  }
}

// Every file and link below the root but the history itself.
Tree read_tree(const fs::path& root) {
  Tree tree;
  // By default the iterator does not descend into links to folders, so a file behind card/sub is
  // listed once, under card/inner, and a link out of the card is not walked.
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string rel = it->path().lexically_relative(root).string();
    // Has to come before the regular-file test, which follows links and would record a link to a
    // file as that file's content.
    if (it->is_symlink()) {
      // The target as stored in the link, not resolved, so a changed link shows up even if it
      // leads to the same place.
      tree[rel] = "->" + fs::read_symlink(it->path()).string();
    } else if (it->is_regular_file() && it->path().filename() != kHistoryFileName) {
      tree[rel] = read_file(it->path());
    }
  }
  return tree;
}

// Reads the history back from disk, so it checks what undo saved and not only what it returned.
std::string statuses_of(const fs::path& card) {
  std::string out;
  auto history = load_history(card);
  // A load failure becomes the compared text, which lets the row with broken UTF-8 expect it as
  // its statuses.
  if (!history) return history.error().display();
  for (const auto& run : history->runs) {
    for (const auto& e : run.entries) out += (out.empty() ? "" : ",") + std::string(status_name(e.status));
  }
  return out;
}

std::string entry(const char* original, const char* target, const char* status) {
  return std::string(R"({"original_path": ")") + original + R"(", "new_path": ")" + target + R"(", "status": ")" +
         status + R"("})";
}
// Takes finished JSON objects from entry() and keeps their order, which is the file order the
// statuses follow.
std::string run(const char* operation, const std::vector<std::string>& entries) {
  std::string list;
  for (const auto& e : entries) list += (list.empty() ? "" : ", ") + e;
  return std::string(R"({"created_utc": "2026-01-01T00:00:00Z", "operation": ")") + operation + R"(", "entries": [)" +
         list + "]}";
}
std::string history(const std::vector<std::string>& runs) {
  std::string list;
  for (const auto& r : runs) list += (list.empty() ? "" : ", ") + r;
  return R"({"runs": [)" + list + "]}";
}

// Built on first use and shared by both parameter runs, so the rows stay const and the test fills
// in copies of its own.
const std::vector<Row>& rows() {
  // What a Planned entry did is judged from the files. In the cut-off run b_new.mxf exists and
  // b.mxf does not, so that move happened and is undone; c_new.mxf holds the bytes of c.mxf, so
  // the copy goes; d_new.mxf holds other bytes, so its entry stays Planned. Where both.mxf and
  // both_new.mxf are present, the move is taken not to have happened. A NUL in a path shows in the
  // outcome as the UTF-8 bytes of U+FFFD.
  static const std::vector<Row> table = {
      {"a NUL byte in the new path: the system call would stop at it",
       {{"card/readme.txt", "notes"}, {"card/x.mxf", "notes"}},
       history({run("copy", {entry("@/x.mxf", "@/readme.txt\\u0000.mxf", "Done")})}),
       {{"card/readme.txt", "notes"}, {"card/x.mxf", "notes"}},
       {"@/readme.txt\xEF\xBF\xBD.mxf contains a NUL byte, not touched"},
       "Done"},
      {"a NUL byte in the original path",
       {{"card/a.mxf", "a"}},
       history({run("move", {entry("@/b.mxf\\u0000", "@/a.mxf", "Done")})}),
       {{"card/a.mxf", "a"}},
       {"@/b.mxf\xEF\xBF\xBD contains a NUL byte, not touched"},
       "Done"},
      {"a copy reached through a link that leaves the folder is not deleted, even with the original's bytes",
       {{"card/link", "->../other"}, {"other/keep.mxf", "same"}, {"card/orig.mxf", "same"}},
       history({run("copy", {entry("@/orig.mxf", "@/link/keep.mxf", "Done")})}),
       {{"card/link", "->../other"}, {"other/keep.mxf", "same"}, {"card/orig.mxf", "same"}},
       {"@/link/keep.mxf is outside @, not touched"},
       "Done"},
      {"a move-undo through a link that leaves the folder pulls nothing in",
       {{"card/link", "->../other"}, {"other/keep.mxf", "k"}},
       history({run("move", {entry("@/pulled.mxf", "@/link/keep.mxf", "Done")})}),
       {{"card/link", "->../other"}, {"other/keep.mxf", "k"}},
       {"@/link/keep.mxf is outside @, not touched"},
       "Done"},
      {"an absolute link inside the folder that points out of it",
       {{"card/abs", "->#/other"}, {"other/keep.mxf", "k"}},
       history({run("move", {entry("@/pulled.mxf", "@/abs/keep.mxf", "Done")})}),
       {{"card/abs", "->#/other"}, {"other/keep.mxf", "k"}},
       {"@/abs/keep.mxf is outside @, not touched"},
       "Done"},
      {"a path that climbs out with ..",
       {{"other/keep.mxf", "k"}, {"card/sub/x.mxf", "x"}},
       history({run("copy", {entry("#/other/keep.mxf", "@/sub/../../other/keep.mxf", "Done")})}),
       {{"other/keep.mxf", "k"}, {"card/sub/x.mxf", "x"}},
       {"@/sub/../../other/keep.mxf is outside @, not touched"},
       "Done"},
      {"a link that stays inside the folder is followed",
       {{"card/inner/a_new.mxf", "a"}, {"card/sub", "->inner"}},
       history({run("move", {entry("@/a.mxf", "@/sub/a_new.mxf", "Done")})}),
       {{"card/a.mxf", "a"}, {"card/sub", "->inner"}},
       {""},
       "RolledBack",
       std::nullopt,
       std::vector<std::string>{"@/sub/a_new.mxf is outside @, not touched"},
       Tree{{"card/inner/a_new.mxf", "a"}, {"card/sub", "->inner"}}},
      {"a link at the new path itself is not acted on",
       {{"card/l.mxf", "->../other/keep.mxf"}, {"other/keep.mxf", "k"}},
       history({run("copy", {entry("#/other/keep.mxf", "@/l.mxf", "Done")})}),
       {{"card/l.mxf", "->../other/keep.mxf"}, {"other/keep.mxf", "k"}},
       {"@/l.mxf is not a regular file, not touched"},
       "Done"},
      {"a copy is deleted only while it holds the original's bytes",
       {{"src/same.mxf", "clip one"},
        {"card/same.mxf", "clip one"},
        {"src/o.mxf", "aaaa"},
        {"card/other_size.mxf", "a newer clip"},
        {"card/other_bytes.mxf", "aaab"}},
       history({run("copy",
                    {entry("#/src/same.mxf", "@/same.mxf", "Done"), entry("#/src/o.mxf", "@/other_size.mxf", "Done"),
                     entry("#/src/o.mxf", "@/other_bytes.mxf", "Done")})}),
       {{"src/same.mxf", "clip one"},
        {"src/o.mxf", "aaaa"},
        {"card/other_size.mxf", "a newer clip"},
        {"card/other_bytes.mxf", "aaab"}},
       {"@/other_bytes.mxf differs from the original #/src/o.mxf, keeping it",
        "@/other_size.mxf differs from the original #/src/o.mxf, keeping it", ""},
       "RolledBack,Done,Done"},
      {"a copy whose original is gone, or is the copy itself, is kept",
       {{"card/only.mxf", "o"}, {"card/alias.mxf", "->self.mxf"}, {"card/self.mxf", "s"}},
       history(
           {run("copy", {entry("#/src/gone.mxf", "@/only.mxf", "Done"), entry("@/alias.mxf", "@/self.mxf", "Done")})}),
       {{"card/only.mxf", "o"}, {"card/alias.mxf", "->self.mxf"}, {"card/self.mxf", "s"}},
       {"@/self.mxf is the original @/alias.mxf itself, keeping it",
        "original #/src/gone.mxf does not exist, keeping the copy @/only.mxf"},
       "Done,Done"},
      {"planned entries whose operation happened are undone; those that never happened are left",
       {{"card/moved_new.mxf", "m"},
        {"card/unmoved.mxf", "u"},
        {"card/both.mxf", "b"},
        {"card/both_new.mxf", "someone else's"}},
       history({run("move", {entry("@/moved.mxf", "@/moved_new.mxf", "Done"),
                             entry("@/unmoved.mxf", "@/unmoved_new.mxf", "Planned"),
                             entry("@/both.mxf", "@/both_new.mxf", "Planned"),
                             entry("@/tail.mxf", "@/tail_new.mxf", "Planned")}),
                run("copy", {entry("@/both.mxf", "@/copied.mxf", "Planned")})}),
       {{"card/moved.mxf", "m"},
        {"card/unmoved.mxf", "u"},
        {"card/both.mxf", "b"},
        {"card/both_new.mxf", "someone else's"}},
       {""},
       "RolledBack,Planned,Planned,Planned,Planned"},
      {"the planned tail of a cut-off run is undone with its done head",
       {{"card/a_new.mxf", "a"},
        {"card/b_new.mxf", "b"},
        {"src/c.mxf", "c"},
        {"card/c_new.mxf", "c"},
        {"src/d.mxf", "d"},
        {"card/d_new.mxf", "not d"}},
       history({run("move", {entry("@/a.mxf", "@/a_new.mxf", "Done"), entry("@/b.mxf", "@/b_new.mxf", "Planned")}),
                run("copy",
                    {entry("#/src/c.mxf", "@/c_new.mxf", "Planned"), entry("#/src/d.mxf", "@/d_new.mxf", "Planned")})}),
       {{"card/a.mxf", "a"}, {"card/b.mxf", "b"}, {"src/c.mxf", "c"}, {"src/d.mxf", "d"}, {"card/d_new.mxf", "not d"}},
       {"", "", ""},
       "RolledBack,RolledBack,RolledBack,Planned"},
      {"a taken original, a vanished copy and a file that is not MXF",
       {{"card/a.mxf", "newcomer"}, {"card/a_new.mxf", "original"}, {"card/notes.txt", "t"}},
       history({run("move", {entry("@/a.mxf", "@/a_new.mxf", "Done"), entry("@/g.mxf", "@/gone.mxf", "Done"),
                             entry("@/n.mxf", "@/notes.txt", "Done")})}),
       {{"card/a.mxf", "newcomer"}, {"card/a_new.mxf", "original"}, {"card/notes.txt", "t"}},
       {"@/notes.txt is not an MXF file, not touched", "@/gone.mxf does not exist",
        "original @/a.mxf already exists, refusing to overwrite"},
       "Done,Done,Done"},
      {"a new path outside the history's folder",
       {{"other/keep.mxf", "k"}},
       history({run("move", {entry("@/k.mxf", "#/other/keep.mxf", "Done")})}),
       {{"other/keep.mxf", "k"}},
       {"#/other/keep.mxf is outside @, not touched"},
       "Done"},
      {"a history that is not UTF-8 is an IO error",
       {{"card/a_new.mxf", "a"}},
       history({run("move", {entry("@/a\xff.mxf", "@/a_new.mxf", "Done")})}),
       {{"card/a_new.mxf", "a"}},
       {},
       "IO error: stream did not contain valid UTF-8",
       "IO error: stream did not contain valid UTF-8"},
  };
  return table;
}

class UndoTable : public ::testing::TestWithParam<bool> {};
// The generator names the two runs readably. Such names may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Kernel, UndoTable, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "openat2" : "no_openat2"; });

// All rows share one test per parameter. A failed EXPECT lets the loop go on, while a failed
// ASSERT leaves the test and skips the rows after it.
TEST_P(UndoTable, HandWrittenHistoriesOnRealFiles) {
  const bool openat2 = GetParam();
  for (const Row& row : rows()) {
    SCOPED_TRACE(row.name);
    // A new root per row, so that no row sees the files of the one before.
    TempDir root;
    const fs::path card = root / "card";
    // Needed by rows that put nothing under card, such as the one with only other/keep.mxf.
    fs::create_directories(card);
    Tree before;
    for (const auto& [path, content] : row.before) before[path] = fill(content, card, root.path());
    make(root.path(), before);
    write_file(card / kHistoryFileName, fill(row.history, card, root.path()));
    FailingSys sys;
    sys.no_openat2 = !openat2;

    // Starting at 0 takes in the whole history: the row with a cut-off move run and a copy run
    // expects entries of both to be rolled back.
    auto undo = execute_from(card, 0, sys);
    if (row.error) {
      ASSERT_FALSE(undo.ok());
      EXPECT_EQ(undo.error().display(), *row.error);
    } else {
      ASSERT_TRUE(undo.ok()) << undo.error().display();
      std::vector<std::string> got;
      // A missing error becomes "", the table's spelling of success.
      for (const auto& [e, error] : *undo) got.push_back(error.value_or(""));
      // The override counts only without openat2 and only in a row that has one. For the link that
      // stays inside the folder it replaces the success by a refusal, since a walk that follows no
      // link cannot reach the file.
      const auto& expected = !openat2 && row.outcomes_without_openat2 ? *row.outcomes_without_openat2 : row.outcomes;
      std::vector<std::string> want;
      want.reserve(expected.size());
      // The root has a different path for each row, so the expected texts can only be completed
      // here.
      for (const auto& text : expected) want.push_back(fill(text, card, root.path()));
      EXPECT_EQ(got, want);
    }
    const Tree& after = !openat2 && row.after_without_openat2 ? *row.after_without_openat2 : row.after;
    Tree want_tree;
    for (const auto& [path, content] : after) want_tree[path] = fill(content, card, root.path());
    // Runs for the error row too: a refused history must leave the files as they were.
    EXPECT_EQ(read_tree(root.path()), want_tree);
    // The condition picks the whole expected text. A row with outcomes_without_openat2 is expected
    // to end at "Done" there, so it must consist of a single Done entry that is refused.
    EXPECT_EQ(statuses_of(card), !openat2 && row.outcomes_without_openat2 ? "Done" : row.statuses);
  }
}

// A FIFO reads as no bytes at all, so it would pass for the original of an empty copy, or for an
// empty copy of it: neither side that is not a regular file proves a copy, and both stay.
TEST(UndoCopy, AFifoOnEitherSideKeepsBoth) {
  const struct {
    const char* name;
    bool fifo_is_original;
    const char* outcome;  // "@" the copy, "#" the original
  } cases[] = {{"the original is a FIFO", true, "@ differs from the original #, keeping it"},
               {"the copy is a FIFO", false, "@ is not a regular file, not touched"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path original = dir / "orig.mxf", copy = dir / "copy.mxf";
    const fs::path& fifo = c.fifo_is_original ? original : copy;
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    write_file(c.fifo_is_original ? copy : original, "");
    write_file(dir / kHistoryFileName, history({run("copy", {entry(original.c_str(), copy.c_str(), "Done")})}));
    // Opening a FIFO for reading normally blocks until a writer comes, and there is none here, so
    // an undo that opened it plainly would hang this test rather than fail it.
    auto undo = execute_from(dir.path(), 0);
    ASSERT_TRUE(undo.ok()) << undo.error().display();
    // Must stop the test on an empty result, because front() below needs an entry.
    ASSERT_EQ(undo->size(), 1u);
    // Here fill() is used with other meanings: "@" becomes the copy's path and "#" the original's.
    EXPECT_EQ(undo->front().second.value_or(""), fill(c.outcome, copy, original));
    EXPECT_TRUE(fs::exists(fs::symlink_status(original)));
    EXPECT_TRUE(fs::exists(fs::symlink_status(copy)));
  }
}

TEST(UndoLimits, AHistoryOverTheLimitIsRefusedUnread) {
  TempDir dir;
  write_file(dir / "a_new.mxf", "a");
  const fs::path file = dir / kHistoryFileName;
  write_file(file, "{}");
  // Growing a file by truncate leaves a hole, so one byte over the limit takes hardly any disk
  // space where the file system supports sparse files.
  ASSERT_EQ(::truncate(file.c_str(), static_cast<off_t>(kMaxHistoryBytes) + 1), 0);
  const std::string refused = "IO error: rollback history " + file.string() + " is larger than 4 GiB";
  // load_history() and execute_from() take the folder, execute() the history file itself; all
  // three must refuse in the same words.
  EXPECT_EQ(load_history(dir.path()).error().display(), refused);
  EXPECT_EQ(execute(file).error().display(), refused);
  EXPECT_EQ(execute_from(dir.path(), 0).error().display(), refused);
  // Past the limit of earlier versions (64 MiB): read, then refused as JSON.
  ASSERT_EQ(::truncate(file.c_str(), static_cast<off_t>(64 << 20) + 1), 0);
  // The file is now "{}" followed by zero bytes, 67,108,865 bytes in all. An error of kind Json
  // shows that it got past the size check, since zero bytes after the object are not JSON.
  EXPECT_EQ(load_history(dir.path()).error().kind(), Error::Kind::Json);
}

// An undo of a file that names `runs` but does not read reports the history's own fault; only a
// text that is no history at all is judged as a per-run file.
TEST(UndoLimits, AHistoryThatDoesNotReadSaysWhy) {
  // Columns count from 1. In {"runs":7} the 7 is character 9, and in the first case character 126
  // ends the second "status" name. The last two texts name no runs, so their messages are those of
  // a per-run file.
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {R"({"runs":[{"created_utc":"t","operation":"move","entries":[{"original_path":"a.mxf","new_path":"b.mxf",)"
       R"("status":"Done","status":"Done"}]}]})",
       "duplicate field `status` at line 1 column 126"},
      {R"({"runs":7})", "invalid type: integer `7`, expected a sequence at line 1 column 9"},
      {R"({"created_utc":"t"})", "missing field `entries` at line 1 column 19"},
      {R"([1])", "invalid type: integer `1`, expected a string at line 1 column 2"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const fs::path file = dir / kHistoryFileName;
    write_file(file, c.text);
    auto undone = execute(file);
    ASSERT_FALSE(undone.ok()) << c.text;
    EXPECT_EQ(undone.error().display(), "JSON parsing error: " + c.message) << c.text;
    // A refused undo must leave the file byte for byte as it was.
    EXPECT_EQ(read_file(file), c.text);
  }
}

// An undo cut off at any step and run again restores everything: what the first attempt did reached
// the history as it went, so at most the one entry in flight when it died is reported again (as
// gone from its new path, since it is back at its original one).
TEST(UndoLimits, AnUndoCutOffAtAnyStepAndRunAgainFailsNothing) {
  // A failed ASSERT in here leaves only the lambda, not the test that called it.
  auto setup = [](const fs::path& dir) {
    RollbackRecord run{"t", "move", {}};
    for (int i = 0; i < 4; ++i) {
      const std::string n = std::to_string(i);
      // Each file holds its own number, so the check at the end also notices files restored under
      // each other's names.
      write_file(dir / ("new_" + n + ".mxf"), n);
      run.entries.push_back({dir / ("old_" + n + ".mxf"), dir / ("new_" + n + ".mxf"), EntryStatus::Done, {}});
    }
    ASSERT_TRUE(save_history(dir, RollbackHistory{{run}}).ok());
  };
  // Fails nothing and only counts: one undisturbed undo tells how many system calls there are to
  // cut off at.
  FailingSys counter;
  {
    TempDir dir;
    setup(dir.path());
    ASSERT_TRUE(execute_from(dir.path(), 0, counter, std::chrono::milliseconds(0)).ok());
  }
  // Counts from 1 up to and including the last call, so k is the number of the first call that
  // fails. The same setup each time keeps call k the same step as in the counted run.
  for (long k = 1; k <= counter.calls(); ++k) {
    SCOPED_TRACE(k);
    TempDir dir;
    setup(dir.path());
    // The failure lasts from call k to the end, as for a process that died. A single failing call
    // would let the undo carry on and record the error.
    FailingSys crash(k, FailingSys::Mode::FromThenOn);
    (void)execute_from(dir.path(), 0, crash, std::chrono::milliseconds(0));
    // Without a FailingSys argument the second attempt is not disturbed, so whatever it reports
    // stems from the state the first one left.
    auto again = execute_from(dir.path(), 0);
    ASSERT_TRUE(again.ok()) << again.error().display();
    int reported_again = 0;
    for (const auto& [e, error] : *again) {
      if (!error) continue;
      ++reported_again;
      EXPECT_EQ(*error, e.new_path.string() + " does not exist");
    }
    // The one allowed case is a file already moved back whose new status had not been saved: its
    // entry is tried again and its new path is gone.
    EXPECT_LE(reported_again, 1);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(read_file(dir / ("old_" + std::to_string(i) + ".mxf")), std::to_string(i));
  }
}

}  // namespace
}  // namespace zelk::fstest
