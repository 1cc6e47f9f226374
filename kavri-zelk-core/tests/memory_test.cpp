/*
 * Exercises a SQLite-backed project memory through MemoryStore and checks its effects a second
 * way, by running raw SQL on the same file. A typical test opens a store on a path inside its own
 * TempDir, plants rows with the store's methods or with raw_sql, then compares what comes back
 * with literal values. Where a call must leave the data alone, dump() is taken before and after
 * and the two are compared. Store calls return a result that holds a value or an error, so one `*`
 * unwraps the result and a second one, as in `**store.get()`, unwraps the optional inside it.
 * Environment variables and the working directory belong to the whole process, so tests that
 * change them construct a guard first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "store_support.hpp"
#include "zelk/memory.hpp"

namespace zelk::memory {
namespace {

using testing::column_names;
using testing::CwdGuard;
using testing::dump;
using testing::EnvGuard;
using testing::raw_sql;
using testing::Rows;
using testing::TempDir;
namespace fs = std::filesystem;

// Has the first nine entries of kAllColumns and none of the last five, so opening a file built
// from it has to add those five.
constexpr const char* kOldSchema =
    "CREATE TABLE projects (project TEXT PRIMARY KEY, mode TEXT NOT NULL, pattern TEXT NOT NULL, "
    "prefix TEXT NOT NULL, res_marker INTEGER NOT NULL, in_place INTEGER NOT NULL, operation TEXT NOT NULL, "
    "slash_mode TEXT NOT NULL, slash_separator TEXT NOT NULL);";

// Names its columns, so it still works on a table that already has some of the later ones. Apart
// from in_place, the settings differ from what ProjectSettings::defaults() saves, so a migration
// that reset the row would show.
constexpr const char* kOldRow =
    "INSERT INTO projects (project, mode, pattern, prefix, res_marker, in_place, operation, slash_mode, "
    "slash_separator) VALUES ('Show', 'variables', '{prefix}_{track}', 'P', 0, 1, 'move', 'left', '/');";

// Order counts here, because column_names() is compared with this list as a whole vector. A new
// column belongs at the place where a migrated file gets it.
const std::vector<std::string> kAllColumns = {
    "project",          "mode",         "pattern",           "prefix",          "res_marker",
    "in_place",         "operation",    "slash_mode",        "slash_separator", "convention",
    "slash_remembered", "audio_labels", "audio_camera_keys", "use_audio_labels"};

// Uses EXPECT because gtest's ASSERT macros return without a value and so don't compile in a
// function that returns one. Tests that discard the returned store open and close the file in one
// statement.
MemoryStore open_store(const fs::path& path) {
  auto store = MemoryStore::open_at(path);
  EXPECT_TRUE(store.ok()) << (store.ok() ? "" : store.error().display());
  return std::move(store).value();
}

// A settings row written by raw SQL, as any version would have left it.
void insert_project(const fs::path& db, const std::string& name) {
  // The name is pasted into the SQL text, so it must not hold a single quote. Columns left out of
  // the list take their table defaults.
  raw_sql(db,
          "INSERT INTO projects (project, mode, pattern, prefix, res_marker, in_place, operation, slash_mode, "
          "slash_separator) VALUES ('" +
              name + "', 'package_name', 'p', '', 1, 1, 'copy', 'combine', ' - ')");
}

ProjectSettings learned() { return testing::learned_settings(); }

TEST(DatabasePath, FollowsTheEnvironment) {
  EnvGuard guard{"ZELK_MEMORY_DB", "HOME"};
  struct Case {
    const char* name;
    std::optional<std::string> memory_db;
    std::optional<std::string> home;
    std::string path;
  };
  // A nullopt stands for an unset variable, which is not the same as an empty one. ZELK_MEMORY_DB
  // wins as soon as it is set, so an empty value gives an empty path even with HOME present. An
  // empty HOME gives a relative path starting at .config, while a missing HOME gives one starting
  // at the current folder, without .config.
  const Case cases[] = {
      {"set, with HOME", "/data/my.db", "/home/ed", "/data/my.db"},
      {"set, without HOME", "relative/my.db", std::nullopt, "relative/my.db"},
      {"empty, with HOME", "", "/home/ed", ""},
      {"empty, without HOME", "", std::nullopt, ""},
      {"unset, with HOME", std::nullopt, "/home/ed", "/home/ed/.config/Kavrion/Zelk/zelk.db"},
      {"unset, HOME empty", std::nullopt, "", ".config/Kavrion/Zelk/zelk.db"},
      {"unset, without HOME", std::nullopt, std::nullopt, "./Kavrion/Zelk/zelk.db"},
  };
  for (const auto& c : cases) {
    EnvGuard::set("ZELK_MEMORY_DB", c.memory_db);
    EnvGuard::set("HOME", c.home);
    // Compares the raw text, since comparing fs::path objects would let a doubled slash pass as a
    // single one.
    EXPECT_EQ(database_path().native(), c.path) << c.name;
  }
}

TEST(MemoryStoreOpen, WithoutHomeCreatesTheFileBelowTheWorkingDirectory) {
  TempDir dir;
  EnvGuard guard{"ZELK_MEMORY_DB", "HOME"};
  // Without HOME the default path is relative, so the working directory must be the temporary
  // folder or the database would land wherever the tests are run.
  CwdGuard cwd(dir.path());
  ::unsetenv("ZELK_MEMORY_DB");
  ::unsetenv("HOME");
  // The store is a temporary that closes at the end of this statement; the file and the folders
  // made for it must remain.
  ASSERT_TRUE(MemoryStore::open().ok());
  EXPECT_TRUE(fs::is_regular_file(dir / "Kavrion/Zelk/zelk.db"));
  EXPECT_FALSE(fs::exists(dir / ".config"));
}

TEST(MemoryStoreOpen, ExplicitPathCreatesItsFolderAndIgnoresTheLegacyFile) {
  TempDir dir;
  EnvGuard guard{"ZELK_MEMORY_DB", "HOME"};
  // Sits where the default lookup under HOME would pick it up, so only the explicit path keeps it
  // from being moved.
  const fs::path legacy = dir / "home/.config/zelk/zelk.db";
  fs::create_directories(legacy.parent_path());
  raw_sql(legacy, std::string(kOldSchema) + kOldRow);
  ::setenv("HOME", (dir / "home").c_str(), 1);
  ::setenv("ZELK_MEMORY_DB", (dir / "new/deeper/store.db").c_str(), 1);

  auto store = MemoryStore::open();
  ASSERT_TRUE(store.ok()) << store.error().display();
  EXPECT_TRUE(fs::is_regular_file(dir / "new/deeper/store.db"));
  EXPECT_TRUE(fs::is_regular_file(legacy));
  // The legacy file holds the project Show; an empty list proves its rows were not brought over.
  EXPECT_EQ(*store->list_projects(), std::vector<std::string>{});
}

TEST(MemoryStoreOpen, MovesTheLegacyFileOnceAndMigratesIt) {
  TempDir dir;
  EnvGuard guard{"ZELK_MEMORY_DB", "HOME"};
  ::unsetenv("ZELK_MEMORY_DB");
  ::setenv("HOME", dir.path().c_str(), 1);
  const fs::path legacy = dir / ".config/zelk/zelk.db";
  fs::create_directories(legacy.parent_path());
  raw_sql(legacy, std::string(kOldSchema) + kOldRow);

  {
    // The block closes this store before the moved file is inspected and before the second open.
    // Seeing Show in the list proves that the old rows came along with the move.
    auto store = MemoryStore::open();
    ASSERT_TRUE(store.ok()) << store.error().display();
    EXPECT_EQ(*store->list_projects(), std::vector<std::string>{"Show"});
  }
  const fs::path moved = dir / ".config/Kavrion/Zelk/zelk.db";
  EXPECT_FALSE(fs::exists(legacy));
  EXPECT_EQ(column_names(moved), kAllColumns);

  // A legacy file that turns up again next to an existing new file is left alone.
  raw_sql(legacy, std::string(kOldSchema));
  ASSERT_TRUE(MemoryStore::open().ok());
  EXPECT_TRUE(fs::exists(legacy));
  // Still nine columns, so the second open neither moved this file nor migrated it in place.
  EXPECT_EQ(column_names(legacy).size(), 9u);
  EXPECT_EQ(raw_sql(moved, "SELECT project FROM projects"), (Rows{{"Show"}}));
}

TEST(MemoryStoreOpen, EmptyPathIsAPrivateDatabaseForgottenOnClose) {
  TempDir dir;
  EnvGuard guard{"ZELK_MEMORY_DB", "HOME"};
  // HOME and the working directory both point at the same folder, so a file created through either
  // would be caught by the is_empty check at the end.
  CwdGuard cwd(dir.path());
  ::setenv("ZELK_MEMORY_DB", "", 1);
  ::setenv("HOME", dir.path().c_str(), 1);
  {
    // SQLite takes an empty file name as a request for a private temporary database that is
    // deleted on close. It works like any other store while open, but the next open starts with
    // nothing.
    auto store = MemoryStore::open();
    ASSERT_TRUE(store.ok()) << store.error().display();
    ASSERT_TRUE(store->set_last_project(std::string("Show")).ok());
    EXPECT_EQ(*store->last_project(), "Show");
  }
  auto again = MemoryStore::open();
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again->last_project(), std::nullopt);
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(MemoryStoreOpen, FailuresAreValues) {
  TempDir dir;
  testing::write_file(dir / "not-a-db", "this is plain text, not an SQLite file, and long enough to have a header");
  testing::write_file(dir / "plain", "x");
  struct Case {
    const char* name;
    fs::path path;
    std::string display;
  };
  // The explicit length 8 keeps the NUL inside the string; built from the literal alone it would
  // stop after "zelk". The reported position counts from zero, so four letters put the NUL at 4.
  const Case cases[] = {
      {"NUL byte", fs::path(std::string("zelk\0.db", 8)),
       "Project memory database error: path holds a NUL byte at position 4"},
      {"a folder", dir.path(), "Project memory database error: unable to open database file"},
      {"not a database", dir / "not-a-db", "Project memory database error: file is not a database"},
  };
  for (const auto& c : cases) {
    auto store = MemoryStore::open_at(c.path);
    ASSERT_FALSE(store.ok()) << c.name;
    EXPECT_EQ(store.error().kind(), Error::Kind::Database) << c.name;
    EXPECT_EQ(store.error().display(), c.display) << c.name;
  }

  // Here the parent folder cannot be created because `plain` is a regular file. The operating
  // system refuses before SQLite is involved, hence kind Io and not Database.
  EnvGuard guard{"ZELK_MEMORY_DB"};
  ::setenv("ZELK_MEMORY_DB", (dir / "plain/sub/zelk.db").c_str(), 1);
  auto store = MemoryStore::open();
  ASSERT_FALSE(store.ok());
  EXPECT_EQ(store.error().kind(), Error::Kind::Io);
  EXPECT_EQ(store.error().display(), "IO error: Not a directory (os error 20)");
}

TEST(Migration, AddsTheLaterColumnsToAnOldFileAndKeepsItsRows) {
  TempDir dir;
  const fs::path db = dir / "old.db";
  raw_sql(db, std::string(kOldSchema) + kOldRow);
  // Opening alone does the migration; no other store call is needed before the columns are there.
  open_store(db);
  EXPECT_EQ(column_names(db), kAllColumns);
  // Added flags become 0 and added text columns become NULL, which raw_sql prints as the word
  // NULL.
  EXPECT_EQ(raw_sql(db, "SELECT * FROM projects"), (Rows{{"Show", "variables", "{prefix}_{track}", "P", "0", "1",
                                                          "move", "left", "/", "NULL", "0", "NULL", "NULL", "0"}}));

  // Opening a file that is already up to date must leave its contents as they are, so migration
  // can run on every open.
  const Rows before = dump(db);
  auto store = open_store(db);
  EXPECT_EQ(dump(db), before);

  // Fields not set here stay at the struct's own defaults, so the NULL columns of a migrated row
  // must read back the same as settings that never had a convention or audio maps.
  ProjectSettings expected;
  expected.mode = "variables";
  expected.pattern = "{prefix}_{track}";
  expected.prefix = "P";
  expected.res_marker = false;
  expected.operation = "move";
  expected.slash_mode = "left";
  expected.slash_separator = "/";
  EXPECT_EQ(**store.get("Show"), expected);
}

TEST(Migration, AddsOnlyTheMissingColumnsInOrderAfterTheExistingOnes) {
  TempDir dir;
  const fs::path db = dir / "partial.db";
  // Two later columns exist already, and in the reverse of their usual order. Adding one of them
  // again would fail in SQLite with a duplicate column error, so each has to be checked for
  // separately.
  raw_sql(db, std::string(kOldSchema) +
                  "ALTER TABLE projects ADD COLUMN audio_camera_keys TEXT;"
                  "ALTER TABLE projects ADD COLUMN slash_remembered INTEGER NOT NULL DEFAULT 0;" +
                  kOldRow);
  open_store(db);
  EXPECT_EQ(raw_sql(db,
                    "SELECT audio_camera_keys, slash_remembered, convention, audio_labels, use_audio_labels "
                    "FROM projects"),
            (Rows{{"NULL", "0", "NULL", "NULL", "0"}}));
  // SQLite can only append columns, so this file keeps its own order for good: index 9 is
  // audio_camera_keys here but convention in a new file. Code that reads settings must therefore
  // go by column name and not by position in the table.
  const std::vector<std::string> expected = {
      "project",          "mode",       "pattern",      "prefix",          "res_marker",
      "in_place",         "operation",  "slash_mode",   "slash_separator", "audio_camera_keys",
      "slash_remembered", "convention", "audio_labels", "use_audio_labels"};
  EXPECT_EQ(column_names(db), expected);
}

TEST(Migration, NewFileHasAllTablesAndTheIndex) {
  TempDir dir;
  const fs::path db = dir / "new.db";
  open_store(db);
  EXPECT_EQ(column_names(db), kAllColumns);
  // The filter drops SQLite's internal objects, such as the automatic indexes behind primary keys.
  // Sorting by rowid lists the rest in order of creation.
  EXPECT_EQ(raw_sql(db, "SELECT type, name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY rowid"),
            (Rows{{"table", "projects"},
                  {"table", "project_folders"},
                  {"index", "idx_project_folders_project"},
                  {"table", "app_state"}}));
  const Rows before = dump(db);
  open_store(db);
  EXPECT_EQ(dump(db), before);
}

TEST(MemoryStoreSettings, SavedColumnsReadBackAndOverwrite) {
  TempDir dir;
  const fs::path db = dir / "m.db";
  auto store = open_store(db);
  EXPECT_EQ(*store.get("Show"), std::nullopt);

  ASSERT_TRUE(store.save("Show", ProjectSettings::defaults()).ok());
  // Fixes the stored form: flags as 0 or 1, a missing convention as NULL, and empty maps as {}. A
  // migrated row has NULL in the map columns instead, so readers meet both forms.
  EXPECT_EQ(raw_sql(db, "SELECT * FROM projects"),
            (Rows{{"Show", "package_name", "{prefix}_{date}_{camera}_{resolution}_{track}", "", "1", "1", "copy",
                   "combine", " - ", "NULL", "0", "{}", "{}", "0"}}));
  // Saving under an existing name replaces its row; the single row expected below rules out a
  // second one.
  ASSERT_TRUE(store.save("Show", learned()).ok());
  EXPECT_EQ(raw_sql(db, "SELECT * FROM projects"),
            (Rows{{"Show", "variables", "{project}_{camera}_{track}", learned().prefix, "0", "0", "move", "left", "",
                   R"({"delimiter":"-","segments":["Project","Date","Camera"]})", "1",
                   R"({"A":{"A01":"Boom","A02":"Lav"},"B":{"A01":"Mix"}})", R"({"CamB":"A"})", "1"}}));
  EXPECT_EQ(**store.get("Show"), learned());

  // Names are compared byte for byte.
  EXPECT_EQ(*store.get("show"), std::nullopt);
  EXPECT_EQ(*store.get("Show "), std::nullopt);
}

TEST(MemoryStoreSettings, MapsThatCannotBeWrittenAsJsonStoreNothing) {
  TempDir dir;
  const fs::path db = dir / "m.db";
  auto store = open_store(db);
  ASSERT_TRUE(store.save("Show", {}).ok());
  const Rows before = dump(db);
  ProjectSettings bad = learned();
  // The byte 0xFF never occurs in valid UTF-8, so this key has no JSON form. The other fields of
  // `bad` also differ from the stored row, so a save that wrote some columns before failing would
  // show in the dump.
  bad.audio_camera_keys = {{"Cam\xFF", "A"}};
  auto saved = store.save("Show", bad);
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().kind(), Error::Kind::Json);
  EXPECT_EQ(dump(db), before);
}

TEST(MemoryStoreSettings, UnreadableJsonColumnsReadAsEmptyButWrongTypesFail) {
  TempDir dir;
  const fs::path db = dir / "m.db";
  auto store = open_store(db);
  ASSERT_TRUE(store.save("Show", learned()).ok());
  // Three ways to be unreadable: text that isn't JSON, JSON with a string where a map of labels
  // belongs, and an array where an object belongs. Each column falls back to empty by itself and
  // the rest of the row survives. The 7 shows that a flag doesn't have to be exactly 1 to read as
  // true.
  raw_sql(db, R"(UPDATE projects SET convention = 'not json', audio_labels = '{"A":"x"}', )"
              R"(audio_camera_keys = '[1]', res_marker = 7)");
  ProjectSettings expected = learned();
  expected.convention.reset();
  expected.audio_channel_labels.clear();
  expected.audio_camera_keys.clear();
  expected.res_marker = true;
  EXPECT_EQ(**store.get("Show"), expected);

  struct Case {
    const char* update;
    const char* display;
  };
  // The index is the column's place in the store's own query, not in the table: mode is 0 although
  // project precedes it in the table. Reordering that query changes these texts.
  const Case cases[] = {
      {"mode = NULL", "Project memory database error: column `mode` (index 0) holds NULL, expected TEXT"},
      {"prefix = 5", "Project memory database error: column `prefix` (index 2) holds INTEGER, expected TEXT"},
      {"in_place = 'yes'", "Project memory database error: column `in_place` (index 4) holds TEXT, expected INTEGER"},
      {"convention = 5", "Project memory database error: column `convention` (index 10) holds INTEGER, expected TEXT"},
  };
  // A table without declared types or NOT NULL keeps each value as given, as a file written by
  // another tool might.
  const fs::path loose = dir / "loose.db";
  raw_sql(loose,
          "CREATE TABLE projects (project TEXT PRIMARY KEY, mode, pattern, prefix, res_marker, in_place, "
          "operation, slash_mode, slash_separator, convention, slash_remembered, audio_labels, "
          "audio_camera_keys, use_audio_labels)");
  auto loose_store = open_store(loose);
  for (const auto& c : cases) {
    // Saving again at the start of each round repairs the column broken by the previous one, so
    // exactly one column is wrong at a time.
    ASSERT_TRUE(loose_store.save("Show", learned()).ok());
    // In a normal file these values could not be planted: TEXT affinity would turn `prefix = 5`
    // into the text '5', and NOT NULL would refuse `mode = NULL`.
    raw_sql(loose, std::string("UPDATE projects SET ") + c.update);
    auto settings = loose_store.get("Show");
    // Tested by hand because ASSERT_FALSE would leave the test at the first surprise; this way the
    // remaining cases still run, and error() isn't reached on a success.
    if (settings.ok()) {
      ADD_FAILURE() << c.update << " was read";
      continue;
    }
    EXPECT_EQ(settings.error().kind(), Error::Kind::Database) << c.update;
    EXPECT_EQ(settings.error().display(), c.display) << c.update;
  }
}

TEST(MemoryStoreSettings, ResetRewritesTheDefaultsOfAKnownProjectOnly) {
  TempDir dir;
  const fs::path db = dir / "m.db";
  auto store = open_store(db);
  ASSERT_TRUE(store.save("Show", learned()).ok());
  ASSERT_TRUE(store.record_folder("Show", "/media/a").ok());
  ASSERT_TRUE(store.set_last_project(std::string("Show")).ok());
  ASSERT_TRUE(store.set_media_signature("Show", "sig").ok());

  const Rows before = dump(db);
  // An unknown name yields false and must not create a row of defaults.
  EXPECT_EQ(*store.reset("Other"), false);
  EXPECT_EQ(dump(db), before);

  EXPECT_EQ(*store.reset("Show"), true);
  EXPECT_EQ(**store.get("Show"), ProjectSettings::defaults());
  // A reset touches the settings alone; folders, last project and media signature of the same
  // project stay.
  EXPECT_EQ(*store.list_folders("Show"), std::vector<fs::path>{"/media/a"});
  EXPECT_EQ(*store.last_project(), "Show");
  EXPECT_EQ(*store.media_signature("Show"), "sig");
}

TEST(MemoryStoreSettings, FreshProjectNameCountsUpFromTwo) {
  TempDir dir;
  auto store = open_store(dir / "m.db");
  // The name is only computed, not reserved: until something is saved under it, later calls return
  // it again.
  EXPECT_EQ(*store.fresh_project_name("Show"), "Show");
  ASSERT_TRUE(store.save("Show (2)", {}).ok());
  EXPECT_EQ(*store.fresh_project_name("Show"), "Show");
  ASSERT_TRUE(store.save("Show", {}).ok());
  // "Show" and "Show (2)" are both taken by now, so counting starts at 2 and stops at the first
  // free number, 3. While "Show" itself was free, the taken "Show (2)" didn't matter.
  EXPECT_EQ(*store.fresh_project_name("Show"), "Show (3)");
  ASSERT_TRUE(store.save("Show (3)", {}).ok());
  EXPECT_EQ(*store.fresh_project_name("Show"), "Show (4)");
  EXPECT_EQ(*store.fresh_project_name("show"), "show");
}

TEST(MemoryStoreProfiles, ExportAndImportThroughTheStore) {
  TempDir dir;
  const fs::path db = dir / "m.db";
  auto store = open_store(db);
  EXPECT_EQ(*store.export_profile("Show"), std::nullopt);
  ASSERT_TRUE(store.save("Show", learned()).ok());
  // Declared as a value and not a reference, because the result it is taken from is gone at the
  // end of the statement.
  const auto exported = **store.export_profile("Show");
  EXPECT_EQ(exported, (profile::ProjectProfile{1, "Show", learned()}));

  struct Case {
    std::string name;
    std::string stored;
  };
  // Trimming covers Unicode spaces too: the ideographic and no-break space before "Wide" and the
  // tab and em space after it all go. An ASCII trim would leave three of the four.
  const Case cases[] = {
      {"  Imported  ", "Imported"},
      {"\u3000\u00A0Wide\t\u2003", "Wide"},
      {"Show", "Show"},  // overwrites; choosing a copy is the caller's business
  };
  ProjectSettings other;
  other.prefix = "imported";
  for (const auto& c : cases) {
    auto stored = store.import_profile({7, c.name, other});
    ASSERT_TRUE(stored.ok()) << stored.error().display();
    // The call returns the trimmed name, which is the one to use for later lookups since names
    // match byte for byte.
    EXPECT_EQ(*stored, c.stored);
    EXPECT_EQ(**store.get(c.stored), other) << c.stored;
  }
  EXPECT_EQ(*store.list_projects(), (std::vector<std::string>{"Imported", "Show", "Wide"}));

  const Rows before = dump(db);
  // All of these are empty once trimmed, and the refusal has to come before anything is written.
  for (const char* blank : {"", "   ", "\t\u3000"}) {
    auto refused = store.import_profile({1, blank, other});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind(), Error::Kind::Message);
    EXPECT_EQ(refused.error().display(), "profile has an empty project name");
  }
  EXPECT_EQ(dump(db), before);
}

TEST(MemoryStoreList, DefaultFirstThenByteOrder) {
  TempDir dir;
  const fs::path db = dir / "m.db";
  auto store = open_store(db);
  for (const char* name : {"b", "A", "a"}) insert_project(db, name);
  // Folder rows alone don't make a project; the list comes from the settings rows.
  raw_sql(db, "INSERT INTO project_folders VALUES ('_default', '/media/card'), ('OnlyFolders', '/x')");
  EXPECT_EQ(*store.list_projects(), (std::vector<std::string>{"A", "a", "b"}));
  insert_project(db, "_default");
  // In plain byte order the underscore (0x5F) falls between "A" (0x41) and "a" (0x61), so _default
  // in first place is a special rule and not a result of sorting.
  EXPECT_EQ(*store.list_projects(), (std::vector<std::string>{"_default", "A", "a", "b"}));
}

TEST(MemoryStoreRename, MovesSettingsFoldersAndLastProjectTogether) {
  TempDir dir;
  const fs::path db = dir / "m.db";
  auto store = open_store(db);
  insert_project(db, "X");
  insert_project(db, "Taken");
  // Y has a folder but no settings row, so the name counts as free, yet renaming X to Y would
  // produce the pair ('Y', '/both') twice.
  raw_sql(db,
          "INSERT INTO project_folders VALUES ('X', '/both'), ('X', '/only-x'), ('Y', '/both');"
          "INSERT INTO app_state VALUES ('last_project', 'X'), ('media_signature:X', 'sig');");

  // Renaming a name to itself succeeds even if no such project exists.
  EXPECT_EQ(*store.rename("Nobody", "Nobody"), true);
  const Rows before = dump(db);
  EXPECT_EQ(*store.rename("X", "Taken"), false);
  EXPECT_EQ(*store.rename("Missing", "Z"), false);
  EXPECT_EQ(dump(db), before);

  EXPECT_EQ(*store.rename("X", "Y"), true);
  EXPECT_EQ(*store.list_projects(), (std::vector<std::string>{"Taken", "Y"}));
  // Only '/only-x' moves. Y already has '/both', so X's row for that folder stays under X and the
  // rename still succeeds.
  EXPECT_EQ(raw_sql(db, "SELECT project, folder FROM project_folders ORDER BY 1, 2"),
            (Rows{{"X", "/both"}, {"Y", "/both"}, {"Y", "/only-x"}}));
  EXPECT_EQ(*store.last_project(), "Y");
  // Media signatures don't follow a rename; the entry remains under the old name.
  EXPECT_EQ(*store.media_signature("X"), "sig");
  EXPECT_EQ(*store.media_signature("Y"), std::nullopt);
}

TEST(MemoryStoreRename, FailureInsideTheTransactionChangesNothing) {
  TempDir dir;
  const fs::path db = dir / "m.db";
  auto store = open_store(db);
  insert_project(db, "X");
  // The trigger makes any update of app_state fail, which hits the rename when it changes
  // last_project from X to Y. The settings row must then still be named X, whichever was written
  // first.
  raw_sql(db,
          "INSERT INTO app_state VALUES ('last_project', 'X');"
          "CREATE TRIGGER refuse BEFORE UPDATE ON app_state BEGIN SELECT RAISE(ABORT, 'refused by trigger'); END;");
  const Rows before = dump(db);
  auto renamed = store.rename("X", "Y");
  ASSERT_FALSE(renamed.ok());
  EXPECT_EQ(renamed.error().display(), "Project memory database error: refused by trigger");
  EXPECT_EQ(dump(db), before);
  // The connection is usable again: the transaction was rolled back, not left open.
  EXPECT_EQ(*store.list_projects(), std::vector<std::string>{"X"});
  // Clearing removes the row instead of updating it, so the trigger doesn't fire and a success
  // shows that writing works again.
  EXPECT_TRUE(store.set_last_project(std::nullopt).ok());
}

TEST(MemoryStoreDelete, RemovesFoldersAndLastProjectEvenWithoutSettings) {
  TempDir dir;
  const fs::path db = dir / "m.db";
  auto store = open_store(db);
  insert_project(db, "Kept");
  raw_sql(db,
          "INSERT INTO project_folders VALUES ('Ghost', '/a'), ('Kept', '/b');"
          "INSERT INTO app_state VALUES ('last_project', 'Ghost'), ('media_signature:Ghost', 'sig');");
  // The return value tells whether a settings row existed, not whether anything was removed: Ghost
  // gives false, yet its folder row and the last project pointing at it are gone afterwards. Its
  // media signature stays.
  EXPECT_EQ(*store.delete_project("Ghost"), false);
  EXPECT_EQ(raw_sql(db, "SELECT project FROM project_folders"), (Rows{{"Kept"}}));
  EXPECT_EQ(*store.last_project(), std::nullopt);
  EXPECT_EQ(*store.media_signature("Ghost"), "sig");

  ASSERT_TRUE(store.set_last_project(std::string("Kept")).ok());
  EXPECT_EQ(*store.delete_project("Kept"), true);
  EXPECT_EQ(*store.list_projects(), std::vector<std::string>{});
  EXPECT_EQ(raw_sql(db, "SELECT count(*) FROM project_folders"), (Rows{{"0"}}));
  EXPECT_EQ(*store.last_project(), std::nullopt);
}

TEST(MemoryStoreFolders, RecordedOncePerProjectAsLossyText) {
  TempDir dir;
  const fs::path db = dir / "m.db";
  auto store = open_store(db);
  ASSERT_TRUE(store.record_folder("Show", "/media/card 1").ok());
  ASSERT_TRUE(store.record_folder("Show", "/media/card 1").ok());
  // A lone 0xE9 is Latin-1 and not valid UTF-8. It is stored as U+FFFD, the bytes EF BF BD, so the
  // path read back differs from the one recorded.
  ASSERT_TRUE(store.record_folder("Show", fs::path(std::string("/media/caf\xE9"))).ok());
  ASSERT_TRUE(store.record_folder("show", "/media/other").ok());
  auto folders = *store.list_folders("Show");
  // Sorted here so the test doesn't depend on the order in which folders are listed.
  std::sort(folders.begin(), folders.end());
  EXPECT_EQ(folders, (std::vector<fs::path>{"/media/caf\xEF\xBF\xBD", "/media/card 1"}));
  EXPECT_EQ(*store.list_folders("show"), std::vector<fs::path>{"/media/other"});
  EXPECT_EQ(*store.list_folders("Nobody"), std::vector<fs::path>{});
}

TEST(MemoryStoreNames, NamesThatLookLikeSqlRoundTripUnchanged) {
  TempDir dir;
  const fs::path db = dir / "m.db";
  auto store = open_store(db);
  // Mixes quotes, wildcards and a parameter marker with names that differ only in case or outer
  // spaces, plus the empty name. They are all saved side by side, so any trimming, case folding or
  // pattern matching would merge two of them.
  const std::string names[] = {
      "Robert'); DROP TABLE projects;--",
      "x' OR '1'='1",
      "?1",
      "%_*",
      "\"quoted\"",
      "semi;colon",
      " Show ",
      "Show",
      "show",
      "NULL",
      "",
  };
  ProjectSettings settings = learned();
  for (const auto& name : names) {
    // The prefix repeats the name, so settings returned from another project's row would not
    // compare equal.
    settings.prefix = name;
    ASSERT_TRUE(store.save(name, settings).ok()) << name;
    ASSERT_TRUE(store.record_folder(name, "/f/" + name).ok()) << name;
    ASSERT_TRUE(store.set_media_signature(name, "sig:" + name).ok()) << name;
  }
  std::vector<std::string> sorted(std::begin(names), std::end(names));
  // A plain byte sort is enough to predict the list, as _default isn't among the names.
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(*store.list_projects(), sorted);
  for (const auto& name : names) {
    settings.prefix = name;
    EXPECT_EQ(**store.get(name), settings) << name;
    EXPECT_EQ(*store.list_folders(name), std::vector<fs::path>{"/f/" + name}) << name;
    EXPECT_EQ(*store.media_signature(name), "sig:" + name) << name;
    ASSERT_TRUE(store.set_last_project(name).ok());
    EXPECT_EQ(*store.last_project(), name);
  }
  for (const auto& name : names) {
    // The suffix brings in a quote, so every name also passes through rename and delete with one.
    EXPECT_EQ(*store.rename(name, name + "'renamed"), true) << name;
    EXPECT_EQ(*store.delete_project(name + "'renamed"), true) << name;
  }
  EXPECT_EQ(*store.list_projects(), std::vector<std::string>{});
  EXPECT_EQ(testing::column_names(db), kAllColumns);
}

TEST(MemoryStoreLocking, AWriterWaitsForAnotherConnectionsLock) {
  TempDir dir;
  const fs::path db = dir / "m.db";
  auto store = open_store(db);
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &other), SQLITE_OK);
  // BEGIN IMMEDIATE takes the write lock at once, so the save below meets a locked database from
  // its first attempt.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE; INSERT INTO app_state VALUES ('k', 'v');", nullptr, nullptr, nullptr),
            SQLITE_OK);
  // The other connection lets go well within the busy timeout; without one the save would fail at once.
  std::thread release([other] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
  });
  auto saved = store.save("Show", {});
  // Joined before the connection is closed, because the thread still uses it, and before the next
  // ASSERT, because leaving the test with a joinable thread would terminate the process.
  release.join();
  sqlite3_close(other);
  ASSERT_TRUE(saved.ok()) << saved.error().display();
  EXPECT_EQ(*store.list_projects(), std::vector<std::string>{"Show"});
  EXPECT_EQ(raw_sql(db, "SELECT value FROM app_state WHERE key = 'k'"), (Rows{{"v"}}));
}

TEST(MemoryStoreAppState, LastProjectAndMediaSignatures) {
  TempDir dir;
  const fs::path db = dir / "m.db";
  auto store = open_store(db);
  EXPECT_EQ(*store.last_project(), std::nullopt);
  ASSERT_TRUE(store.set_last_project(std::string("One")).ok());
  ASSERT_TRUE(store.set_last_project(std::string("Two")).ok());
  EXPECT_EQ(*store.last_project(), "Two");
  ASSERT_TRUE(store.set_last_project(std::nullopt).ok());
  EXPECT_EQ(*store.last_project(), std::nullopt);

  ASSERT_TRUE(store.set_media_signature("Show", "a").ok());
  ASSERT_TRUE(store.set_media_signature("Show", "b").ok());
  EXPECT_EQ(*store.media_signature("Show"), "b");
  EXPECT_EQ(*store.media_signature("show"), std::nullopt);
  // Just one row is left: clearing the last project deleted its entry, and the second signature
  // replaced the first.
  EXPECT_EQ(raw_sql(db, "SELECT key, value FROM app_state"), (Rows{{"media_signature:Show", "b"}}));

  // Works as a plain insert because that entry is gone. A row holding NULL is an error, unlike a
  // missing row, which reads as no last project.
  raw_sql(db, "INSERT INTO app_state VALUES ('last_project', NULL)");
  auto null_last = store.last_project();
  ASSERT_FALSE(null_last.ok());
  EXPECT_EQ(null_last.error().kind(), Error::Kind::Database);
}

}  // namespace
}  // namespace zelk::memory
