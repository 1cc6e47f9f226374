/*
 * Tests how rename, copy and move runs are recorded, from JSON text through files in a folder to a
 * comparison with the disk. Records built in memory are turned into text, parsed back and
 * compared, then saved to a folder and loaded again, so the writer and the reader check each
 * other. The text is also compared with a literal and with a second, general JSON writer. The last
 * tests update entries with results and ask which entries the disk disagrees with. Tests that
 * touch the disk work in a temporary folder of their own.
 */
#include "zelk/rollback.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "fs_fixture.hpp"
#include "zelk/json.hpp"

namespace zelk::fstest {
namespace {

using namespace zelk::rollback;
using ::testing::HasSubstr;

// One entry has quotes and a non-ASCII letter in its paths and no error; the other has an error
// ending in a newline. Together they cover escaping and both the absent and the present "error"
// key.
RollbackRecord sample_run() {
  return {"2024-03-01T10:20:30Z",
          "move",
          {{"/media/A001 \"take\".mxf", "/media/Szene_ä_V01.mxf", EntryStatus::Done, std::nullopt},
           {"/media/b.mxf", "/media/c.mxf", EntryStatus::Failed, "File exists (os error 17)\n"}}};
}

// The layout is two spaces per level, non-ASCII text left unescaped, an empty list as [] on the
// same line and no newline at the end.
TEST(RollbackFile, WritesTheExactFormat) {
  RollbackHistory history{{sample_run(), {"2024-03-02T00:00:00Z", "copy", {}}}};
  auto text = to_json(history);
  ASSERT_TRUE(text.ok()) << text.error().display();
  // In the raw literal \" and \n are a backslash and a letter, which is just what the escaped
  // output must hold.
  EXPECT_EQ(*text, R"({
  "runs": [
    {
      "created_utc": "2024-03-01T10:20:30Z",
      "operation": "move",
      "entries": [
        {
          "original_path": "/media/A001 \"take\".mxf",
          "new_path": "/media/Szene_ä_V01.mxf",
          "status": "Done"
        },
        {
          "original_path": "/media/b.mxf",
          "new_path": "/media/c.mxf",
          "status": "Failed",
          "error": "File exists (os error 17)\n"
        }
      ]
    },
    {
      "created_utc": "2024-03-02T00:00:00Z",
      "operation": "copy",
      "entries": []
    }
  ]
})");
  // Reading the text back must give an equal history, so the missing "error" key has to return as
  // nullopt and not as an empty string.
  auto back = parse_history(*text);
  ASSERT_TRUE(back.ok()) << back.error().display();
  EXPECT_EQ(*back, history);
  EXPECT_EQ(*to_json(RollbackHistory{}), "{\n  \"runs\": []\n}");
}

// The history as a tree of JSON values, for the general pretty writer to lay out: what the history
// writer must give byte for byte.
json::Value value_of(const RollbackRecord& run) {
  // Keys come out in the order they are pushed, so the pushes below follow the file's field order.
  // The entries are built first but pushed last.
  json::Value entries = json::Value::array();
  for (const RollbackEntry& e : run.entries) {
    json::Value v = json::Value::object();
    v.push("original_path", e.original_path.native());
    v.push("new_path", e.new_path.native());
    v.push("status", status_name(e.status));
    // Tests for presence, not for emptiness: nullopt leaves the key out, while an empty string
    // still gives "error": "".
    if (e.error) v.push("error", *e.error);
    entries.push(std::move(v));
  }
  json::Value v = json::Value::object();
  v.push("created_utc", run.created_utc);
  v.push("operation", run.operation);
  v.push("entries", std::move(entries));
  return v;
}

TEST(RollbackFile, WritesWhatThePrettyWriterLaysOutAndEachSaveOfANewerRunTheSame) {
  // Gathers the hard cases for escaping: control bytes with and without a short escape, 0x7f, a
  // character outside the 16-bit range, empty strings and an error that is present but empty.
  const RollbackRecord odd{
      "",
      "rename",
      {{"/m/tab\there \\ back \"q\" \x01\x1f\x7f.mxf", "/m/日本/🎬.mxf", EntryStatus::RolledBack, ""},
       {"", "", EntryStatus::Planned, "line\nbreak\r\b\f é"}}};
  const RollbackRecord empty{"2024-03-02T00:00:00Z", "copy", {}};
  const struct {
    const char* name;
    RollbackHistory history;
  } cases[] = {
      {"no runs", {}},
      {"one empty run", {{empty}}},
      {"escapes and every status", {{sample_run(), odd}}},
      {"empty runs between full ones", {{empty, sample_run(), empty, odd, empty}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json::Value runs = json::Value::array();
    for (const RollbackRecord& run : c.history.runs) {
      runs.push(value_of(run));
      // A run written by itself starts at indent zero, while inside a history it sits four spaces
      // deep, so both forms are compared.
      EXPECT_EQ(*to_json(run), *json::dump(value_of(run), json::Style::Pretty));
    }
    json::Value root = json::Value::object();
    root.push("runs", std::move(runs));
    const std::string expected = *json::dump(root, json::Style::Pretty);
    EXPECT_EQ(*to_json(c.history), expected);
    // However many runs are kept as they were, the older runs and the newer ones give that text,
    // save after save.
    const std::span<const RollbackRecord> all(c.history.runs);
    // Tries every split point, both ends included. With five runs kept goes from 0, where all runs
    // are newer, to 5, where none is.
    for (std::size_t kept = 0; kept <= all.size(); ++kept) {
      auto text = HistoryText::make(all.first(kept));
      ASSERT_TRUE(text.ok());
      // The second save catches newer runs from the first one being left behind in the kept text.
      for (int save = 0; save < 2; ++save) EXPECT_EQ(*text->with(all.subspan(kept)), expected) << kept;
    }
  }
  RollbackRecord bad = sample_run();
  // The byte 0xff never occurs in UTF-8, so the path cannot be written as JSON and make() itself
  // must fail.
  bad.entries[1].new_path = "/m/\xff.mxf";
  auto text = HistoryText::make(std::span(&bad, 1));
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.error().display(), "JSON parsing error: path contains invalid UTF-8 characters");
  // The path is made valid again first, so that the next failure can come only from the error
  // text, a lead byte with nothing after it.
  bad.entries[1].new_path = "/m/b.mxf";
  bad.entries[1].error = "\xc3";
  EXPECT_EQ(to_json(bad).error().kind(), Error::Kind::Json);
  // A newer run that cannot be written leaves the older runs' text as it was for the next save.
  auto kept = HistoryText::make(std::span(&empty, 1));
  EXPECT_FALSE(kept->with(std::span(&bad, 1)).ok());
  // An empty span means no newer runs, so the result must be the older run alone, with no trace of
  // the failed attempt.
  EXPECT_EQ(*kept->with({}), *to_json(RollbackHistory{{empty}}));
}

TEST(RollbackFile, ReadsWhatOlderWritersAndArraysGive) {
  // A missing operation reads as "rename", a null error as nullopt, and unknown keys are skipped
  // in both the record and its entry.
  auto rec = parse_record(R"({"created_utc":"x","entries":[{"original_path":"a.mxf","new_path":"b.mxf",
      "status":"RolledBack","error":null,"extra":1}],"other":true})");
  ASSERT_TRUE(rec.ok()) << rec.error().display();
  EXPECT_EQ(rec->operation, "rename");
  EXPECT_EQ(rec->entries.at(0).status, EntryStatus::RolledBack);
  EXPECT_EQ(rec->entries.at(0).error, std::nullopt);

  // Structs may also come as arrays with their fields in order. From the outside in, the brackets
  // are the history, its runs, one run, its entries and one entry.
  auto arrays = parse_history(R"([[["t","copy",[["a.mxf","b.mxf","Done",null]]]]])");
  ASSERT_TRUE(arrays.ok()) << arrays.error().display();
  EXPECT_EQ(arrays->runs.at(0).entries.at(0).new_path, "b.mxf");
}

// The column is where the parser stood when it found the fault. For `done` that is the value's
// closing quote at 109, for a missing field the closing brace of its object, and for a duplicate
// the closing quote of the second key at 17. Status names are case-sensitive, and the array form
// needs its full length, so an entry cannot drop its error.
TEST(RollbackFile, BrokenMembersFailWithTheirMessage) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {R"({"runs":[{"created_utc":"t","operation":"move","entries":[{"original_path":"a","new_path":"b","status":"done"}]}]})",
       "unknown variant `done`, expected one of `Planned`, `Done`, `Failed`, `RolledBack` at line 1 column 109"},
      {R"({"runs":[{"operation":"move","entries":[]}]})", "missing field `created_utc` at line 1 column 42"},
      {R"({"run":[]})", "missing field `runs` at line 1 column 10"},
      {R"({"runs":[["t","move",[["a","b","Done"]]]]})",
       "invalid length 3, expected struct RollbackEntry with 4 elements at line 1 column 38"},
      {R"({"runs":[["t","move"]]})",
       "invalid length 2, expected struct RollbackRecord with 3 elements at line 1 column 21"},
      {R"([])", "invalid length 0, expected struct RollbackHistory with 1 element at line 1 column 2"},
      {R"({"runs":[],"runs":[]})", "duplicate field `runs` at line 1 column 17"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto h = parse_history(c.text);
    ASSERT_FALSE(h.ok());
    EXPECT_EQ(h.error().kind(), Error::Kind::Json);
    EXPECT_EQ(h.error().display(), std::string("JSON parsing error: ") + c.message);
  }
}

TEST(RollbackFile, FindsRegularHistoryFilesOnlySorted) {
  TempDir dir;
  for (const char* name : {"rollback.zelk", "rollback-0002.zelk", "rollback-.zelk", "rollback-0001.zelk",
                           "rollback.zelk.bak", "Rollback.zelk", "rollback-x.zelk.txt"}) {
    write_file(dir / name, "{}");
  }
  // The FIFO, the link and the folder all have matching names, so only their type can rule them
  // out. The link leads to a regular history file, so following it would wrongly let it in.
  ASSERT_EQ(::mkfifo((dir / "rollback-fifo.zelk").c_str(), 0600), 0);
  fs::create_symlink(dir / "rollback.zelk", dir / "rollback-link.zelk");
  fs::create_directory(dir / "rollback-dir.zelk");
  auto found = find_in_folder(dir.path());
  ASSERT_TRUE(found.ok());
  // In byte order '-' comes before '.', and '.' before the digits. That puts rollback-.zelk first
  // and rollback.zelk after all the per-run files.
  EXPECT_EQ(*found, (std::vector<fs::path>{dir / "rollback-.zelk", dir / "rollback-0001.zelk",
                                           dir / "rollback-0002.zelk", dir / "rollback.zelk"}));
  EXPECT_EQ(find_in_folder(dir / "missing").error().kind(), Error::Kind::Io);
}

TEST(RollbackFile, LoadFoldsPerRunFilesAndSaveDeletesThemAfterwards) {
  TempDir dir;
  RollbackRecord one{"2024-01-01T00:00:01Z", "move", {{"/a/1.mxf", "/a/x1.mxf", EntryStatus::Done, {}}}};
  RollbackRecord two{"2024-01-01T00:00:02Z", "copy", {}};
  // Saved in reverse, so the order after loading must come from the names and not from when the
  // files were made.
  ASSERT_TRUE(save(dir / "rollback-0002.zelk", two).ok());
  ASSERT_TRUE(save(dir / "rollback-0001.zelk", one).ok());
  ASSERT_TRUE(save_history(dir.path() / "sub", RollbackHistory{}).error().kind() == Error::Kind::Io);
  write_file(dir / "rollback.zelk", *to_json(RollbackHistory{{sample_run()}}));
  // A FIFO named like a history is neither read (it would block) nor deleted.
  ASSERT_EQ(::mkfifo((dir / "rollback-fifo.zelk").c_str(), 0600), 0);

  auto history = load_history(dir.path());
  ASSERT_TRUE(history.ok()) << history.error().display();
  ASSERT_EQ(history->runs.size(), 3u);
  // Runs from the per-run files come first, in name order, followed by those of rollback.zelk.
  EXPECT_EQ(history->runs[0], one);
  EXPECT_EQ(history->runs[1], two);
  EXPECT_EQ(history->runs[2], sample_run());

  auto saved = save_history(dir.path(), *history);
  ASSERT_TRUE(saved.ok());
  EXPECT_EQ(*saved, dir / "rollback.zelk");
  // The per-run files must be gone after the save, since their runs are now in rollback.zelk and
  // the next load would count them twice.
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"rollback-fifo.zelk", "rollback.zelk"}));
  EXPECT_EQ(*load_history(dir.path()), *history);
}

// Opening the existing name for writing would follow the link and overwrite its target. The save
// must put a regular file in the link's place.
TEST(RollbackFile, SaveReplacesALinkedHistoryInsteadOfWritingThroughIt) {
  TempDir dir;
  write_file(dir / "victim.txt", "not a history");
  fs::create_symlink(dir / "victim.txt", dir / "rollback.zelk");
  ASSERT_TRUE(save_history(dir.path(), RollbackHistory{{sample_run()}}).ok());
  EXPECT_EQ(read_file(dir / "victim.txt"), "not a history");
  EXPECT_FALSE(fs::is_symlink(dir / "rollback.zelk"));
  EXPECT_EQ(load_history(dir.path())->runs.size(), 1u);
}

TEST(RollbackFile, MissingFolderEmptyFolderAndBadFiles) {
  TempDir dir;
  EXPECT_EQ(load_history(dir / "nope").error().kind(), Error::Kind::Io);
  // A folder without history files is an empty history, while a folder that does not exist is an
  // Io error.
  EXPECT_TRUE(load_history(dir.path())->runs.empty());

  RollbackHistory bad{{{"t", "move", {{"/a/\xff.mxf", "/a/b.mxf", EntryStatus::Planned, {}}}}}};
  auto saved = save_history(dir.path(), bad);
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().display(), "JSON parsing error: path contains invalid UTF-8 characters");
  // A history that cannot be turned into text must leave nothing in the folder, not even a partial
  // file.
  EXPECT_TRUE(names_in(dir.path()).empty());

  // One unreadable per-run file fails the whole load; it is not skipped.
  write_file(dir / "rollback-1.zelk", "not json");
  EXPECT_EQ(load_history(dir.path()).error().kind(), Error::Kind::Json);
  write_file(dir / "rollback-1.zelk",
             R"({"created_utc": "t", "entries": [{"original_path": "a", "new_path": "b", "status": "done"}]})");
  EXPECT_EQ(load_history(dir.path()).error().display(),
            "JSON parsing error: unknown variant `done`, expected one of `Planned`, `Done`, `Failed`, "
            "`RolledBack` at line 1 column 89");
}

TEST(RollbackFile, RecordResultUpdatesTheFirstMatchingEntryOnly) {
  RollbackRecord rec{
      "t",
      "move",
      {{"/a/x.mxf", "/b/y.mxf", EntryStatus::Planned, {}}, {"/a/x.mxf", "/b/y.mxf", EntryStatus::Planned, {}}}};
  // The paths match despite "/./" and the double slash. Comparing fs::path values ignores the
  // repeated slash but not the dot, so plain equality would not find this entry.
  record_result(rec, "/a/./x.mxf", "/b//y.mxf", std::string("boom"));
  EXPECT_EQ(rec.entries[0].status, EntryStatus::Failed);
  EXPECT_EQ(rec.entries[0].error, "boom");
  EXPECT_EQ(rec.entries[1].status, EntryStatus::Planned);
  // The first entry is found again although it is already Failed, because the match looks at paths
  // and not at status. Success also clears the old error.
  record_result(rec, "/a/x.mxf", "/b/y.mxf", std::nullopt);
  EXPECT_EQ(rec.entries[0].status, EntryStatus::Done);
  EXPECT_EQ(rec.entries[0].error, std::nullopt);
  EXPECT_EQ(rec.count_status(EntryStatus::Done), 1u);
  EXPECT_EQ(rec.count_status(EntryStatus::Planned), 1u);
  // Only the new path agrees here, and both must match, so nothing changes.
  record_result(rec, "/other.mxf", "/b/y.mxf", std::nullopt);
  EXPECT_EQ(rec.count_status(EntryStatus::Done), 1u);
}

TEST(RollbackFile, VerifyReportsWhatTheDiskContradicts) {
  TempDir dir;
  write_file(dir / "orig.mxf", "o");
  write_file(dir / "new.mxf", "n");
  auto o = dir / "orig.mxf", n = dir / "new.mxf", gone = dir / "gone.mxf";
  RollbackRecord move{"t",
                      "move",
                      {{o, n, EntryStatus::Done, {}},
                       {gone, gone, EntryStatus::Done, {}},
                       {o, n, EntryStatus::Planned, {}},
                       {o, gone, EntryStatus::Failed, "x"}}};
  // Warnings follow the order of the entries. The Failed entry gives none, although its new path
  // does not exist.
  EXPECT_EQ(verify(move),
            (std::vector<std::string>{n.string() + " marked Done but original " + o.string() + " still exists",
                                      gone.string() + " marked Done but " + gone.string() + " does not exist",
                                      o.string() + " was never processed (still Planned)"}));
  // A copy is meant to leave its original in place, so the first of the three warnings goes away.
  move.operation = "copy";
  EXPECT_EQ(verify(move).size(), 2u);
}

// A run of many files in one folder is checked from a listing of the folder: it must say what a
// check of each entry on its own says, for plain files, names that are gone, links that lead
// somewhere or nowhere, a folder in place of a file and an entry in another folder.
TEST(RollbackFile, VerifyOfALargeRunSaysWhatEachEntryAloneSays) {
  TempDir dir;
  fs::create_directories(dir / "other");
  RollbackRecord run{"t", "move", {}};
  // Eighty entries give ten of each of the eight disk states below.
  for (int i = 0; i < 80; ++i) {
    const fs::path original = dir / ("clip_" + std::to_string(i) + ".mxf");
    const fs::path moved = dir / ("renamed_" + std::to_string(i) + ".mxf");
    switch (i % 8) {
      case 0: break;  // both gone
      case 1:
        write_file(original, "o");
        write_file(moved, "n");
        break;                                                        // original still there
      case 2: fs::create_symlink(dir / "nowhere.mxf", moved); break;  // a link to nothing
      case 3:
        write_file(dir / "target.mxf", "t");
        fs::create_symlink(dir / "target.mxf", moved);
        break;
      case 4:
        write_file(moved, "n");
        fs::create_symlink(dir / "nowhere.mxf", original);
        break;
      case 5: fs::create_directory(moved); break;
      case 6: write_file(dir / "other" / moved.filename(), "n"); break;  // moved elsewhere
      default: write_file(moved, "n"); break;                            // as it should be
    }
    // Every ninth entry is Planned: 8, 17, 26 and so on to 71. As 9 is one more than 8, these
    // eight entries fall on each disk state once.
    run.entries.push_back({original, i % 8 == 6 ? dir / "other" / moved.filename() : moved,
                           i % 9 == 8 ? EntryStatus::Planned : EntryStatus::Done, std::nullopt});
  }
  for (const char* operation : {"move", "copy"}) {
    SCOPED_TRACE(operation);
    run.operation = operation;
    std::vector<std::string> alone;
    for (const RollbackEntry& e : run.entries) {
      for (std::string& w : verify(RollbackRecord{"t", operation, {e}})) alone.push_back(std::move(w));
    }
    // Keeps the comparison below from passing on two empty or nearly empty lists.
    EXPECT_GT(alone.size(), 20u);
    EXPECT_EQ(verify(run), alone);
  }
}

}  // namespace
}  // namespace zelk::fstest
