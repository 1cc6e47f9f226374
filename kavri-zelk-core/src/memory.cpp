/*
 * Keeps project settings, project folders and small state entries in one SQLite database. Opening
 * picks the path, tries to move an older file there, creates the tables and adds columns not there
 * yet; only then does the store take over the connection. Settings pass through save and get,
 * which between them map fields to columns, while reset and the profile import and export build on
 * those two. Project names link the tables without foreign keys, so rename and delete_project
 * update the other tables themselves. Failures come back as Result values, while an unknown
 * project is an empty optional or false in get, reset and rename.
 */
#include "zelk/memory.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <system_error>

#include "sqlite.hpp"
#include "zelk/text.hpp"

namespace zelk::memory {

namespace fs = std::filesystem;

namespace {

// Run at every open, so each statement must do nothing when its object exists. An existing
// projects table is not altered by this text: a column added here alone would be absent from older
// files, which is why new ones go into kLaterColumns.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS projects (
  project TEXT PRIMARY KEY,
  mode TEXT NOT NULL,
  pattern TEXT NOT NULL,
  prefix TEXT NOT NULL,
  res_marker INTEGER NOT NULL,
  in_place INTEGER NOT NULL,
  operation TEXT NOT NULL,
  slash_mode TEXT NOT NULL,
  slash_separator TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS project_folders (
  project TEXT NOT NULL,
  folder TEXT NOT NULL,
  PRIMARY KEY (project, folder)
);
CREATE INDEX IF NOT EXISTS idx_project_folders_project ON project_folders(project);
CREATE TABLE IF NOT EXISTS app_state (
  key TEXT PRIMARY KEY,
  value TEXT
);
)sql";

// A column and the statement that adds it. SQLite accepts an added NOT NULL column only with a
// non-null default, since the rows already there need a value.
struct LaterColumn {
  std::string_view name;
  const char* add;
};

// Columns that older versions lacked; their presence is the only version mark of a file.
constexpr std::array<LaterColumn, 5> kLaterColumns = {{
    {"convention", "ALTER TABLE projects ADD COLUMN convention TEXT;"},
    {"slash_remembered", "ALTER TABLE projects ADD COLUMN slash_remembered INTEGER NOT NULL DEFAULT 0;"},
    {"audio_labels", "ALTER TABLE projects ADD COLUMN audio_labels TEXT;"},
    {"audio_camera_keys", "ALTER TABLE projects ADD COLUMN audio_camera_keys TEXT;"},
    {"use_audio_labels", "ALTER TABLE projects ADD COLUMN use_audio_labels INTEGER NOT NULL DEFAULT 0;"},
}};

// Must run after kSchema, which creates projects without the later columns; a brand-new database
// therefore gets them here as well.
Result<void> migrate(sqlite3* db) {
  std::vector<std::string> columns;
  {
    // The inner scope ends the statement before the table it describes is altered.
    ZELK_TRY_ASSIGN(auto stmt, sqlite::Statement::prepare(db, "PRAGMA table_info(projects)"));
    while (true) {
      ZELK_TRY_ASSIGN(const bool row, stmt.step());
      if (!row) break;
      // Column 1 of table_info is the column's name.
      columns.push_back(stmt.column_text(1));
    }
  }
  for (const auto& column : kLaterColumns) {
    if (std::find(columns.begin(), columns.end(), column.name) != columns.end()) continue;
    // Each column is added by its own batch. If one fails, those added before it are found by name
    // at the next open and skipped, so the work resumes where it stopped.
    ZELK_TRY(sqlite::exec_batch(db, column.add));
  }
  return ok();
}

const char* env(const char* name) { return std::getenv(name); }

// True when the path's metadata cannot be read: only then is an older file moved onto it.
bool unreadable(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) != 0;
}

// Reads the single text value of a query; no row gives none, NULL is an error.
template <class... Args>
Result<std::optional<std::string>> query_text(sqlite3* db, std::string_view sql, const Args&... args) {
  // Only the first row is read, so the query should name a single row, as the lookups by app_state
  // key do.
  ZELK_TRY_ASSIGN(auto stmt, sqlite::bound(db, sql, args...));
  ZELK_TRY_ASSIGN(const bool row, stmt.step());
  if (!row) return std::optional<std::string>();
  ZELK_TRY_ASSIGN(std::string text, sqlite::required_text(stmt, 0));
  return std::optional<std::string>(std::move(text));
}

// Collects the text of the first column of every row.
template <class... Args>
Result<std::vector<std::string>> query_texts(sqlite3* db, std::string_view sql, const Args&... args) {
  ZELK_TRY_ASSIGN(auto stmt, sqlite::bound(db, sql, args...));
  std::vector<std::string> texts;
  while (true) {
    ZELK_TRY_ASSIGN(const bool row, stmt.step());
    if (!row) return texts;
    ZELK_TRY_ASSIGN(std::string text, sqlite::required_text(stmt, 0));
    texts.push_back(std::move(text));
  }
}

// Reads a JSON column leniently: NULL or text that does not read as T gives T's empty value, and
// the next save of the project overwrites it.
template <class T>
T lenient(const std::optional<std::string>& text) {
  if (!text) return T{};
  auto value = json::from_text<T>(*text);
  return value ? std::move(*value) : T{};
}

Result<std::string> compact(const json::Value& value) { return json::dump(value, json::Style::Compact); }

constexpr std::string_view kProjectExists = "SELECT 1 FROM projects WHERE project = ?1";

// Signatures share app_state with last_project; the prefix keeps a project called last_project
// from landing on that entry. Project A is stored under media_signature:A.
std::string signature_key(std::string_view project) { return std::string("media_signature:").append(project); }

}  // namespace

// sqlite3_close refuses to close while prepared statements are still open, so no statement may
// outlive the store.
void MemoryStore::Closer::operator()(sqlite3* db) const { sqlite3_close(db); }

fs::path database_path() {
  // The variable names the database file itself, not a folder, and wins over HOME.
  if (const char* path = env("ZELK_MEMORY_DB")) return fs::path(path);
  const char* home = env("HOME");
  // Without HOME the path is relative, so the database depends on the current working directory.
  const fs::path base = home ? fs::path(home) / ".config" : fs::path(".");
  return base / "Kavrion" / "Zelk" / "zelk.db";
}

Result<MemoryStore> MemoryStore::open() {
  const fs::path path = database_path();
  const char* home = env("HOME");
  // An older file is moved only to the default location under HOME, never to a path chosen through
  // the variable.
  if (!env("ZELK_MEMORY_DB") && home && unreadable(path)) {
    const fs::path legacy = fs::path(home) / ".config" / "zelk" / "zelk.db";
    std::error_code ec;
    if (fs::exists(legacy, ec)) {
      // A failed move leaves the older file where it is; a new, empty database is created instead.
      fs::create_directories(path.parent_path(), ec);
      fs::rename(legacy, path, ec);
    }
  }
  // Unlike the attempt above, a failure here is reported, since the database could not be created
  // without its folder. A bare file name has no parent and needs none; a folder that already
  // exists is no error.
  if (path.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) return Error::io(ec);
  }
  return open_at(path);
}

Result<MemoryStore> MemoryStore::open_at(const fs::path& path) {
  ZELK_TRY_ASSIGN(auto db, sqlite::open(path.native()));
  ZELK_TRY(sqlite::exec_batch(db.get(), kSchema));
  ZELK_TRY(migrate(db.get()));
  // The handle is released only after schema and migration have succeeded; until then the local
  // owner keeps it.
  return MemoryStore(db.release());
}

// The readers below address columns by their place in this SELECT list, which differs from the
// order in save: audio_labels is column 8 here but parameter 12 there. Inserting a column in the
// middle shifts every later index.
Result<std::optional<ProjectSettings>> MemoryStore::get(std::string_view project) {
  ZELK_TRY_ASSIGN(
      auto stmt,
      sqlite::bound(
          conn.get(),
          "SELECT mode, pattern, prefix, res_marker, in_place, operation, slash_mode, slash_separator, audio_labels, "
          "use_audio_labels, convention, slash_remembered, audio_camera_keys FROM projects WHERE project = ?1",
          project));
  ZELK_TRY_ASSIGN(const bool row, stmt.step());
  if (!row) return std::optional<ProjectSettings>();

  ProjectSettings settings;
  // Holds the first column error. Once it is set the readers below do nothing, so the calls can
  // follow each other without a check after each.
  Result<void> status;
  auto text = [&](int column, std::string& out) {
    if (!status) return;
    auto value = sqlite::required_text(stmt, column);
    if (value)
      out = std::move(*value);
    else
      status = std::move(value).error();
  };
  auto flag = [&](int column, bool& out) {
    if (!status) return;
    auto value = sqlite::required_int(stmt, column);
    if (value)
      out = *value != 0;
    else
      status = std::move(value).error();
  };
  // Only a failure to read the column sets status; text that is not valid JSON is left to lenient.
  auto json_text = [&](int column) {
    std::optional<std::string> out;
    if (!status) return out;
    auto value = sqlite::nullable_text(stmt, column);
    if (value)
      out = std::move(*value);
    else
      status = std::move(value).error();
    return out;
  };
  text(0, settings.mode);
  text(1, settings.pattern);
  text(2, settings.prefix);
  flag(3, settings.res_marker);
  flag(4, settings.in_place);
  text(5, settings.operation);
  text(6, settings.slash_mode);
  text(7, settings.slash_separator);
  settings.audio_channel_labels = lenient<AudioChannelLabels>(json_text(8));
  flag(9, settings.use_audio_labels);
  // The type asked for is itself optional, so its empty value means no convention.
  settings.convention = lenient<std::optional<convention::NameConvention>>(json_text(10));
  flag(11, settings.slash_remembered);
  settings.audio_camera_keys = lenient<AudioCameraKeys>(json_text(12));
  // Settings filled in only partly before an error are dropped here.
  ZELK_TRY(std::move(status));
  return std::optional<ProjectSettings>(std::move(settings));
}

// Inserts or overwrites the whole row: every settings column is replaced, so a caller changing one
// field must start from the settings get returned. Recorded folders are not touched.
Result<void> MemoryStore::save(std::string_view project, const ProjectSettings& s) {
  std::optional<std::string> convention;
  if (s.convention) convention = convention::to_json(*s.convention, json::Style::Compact);
  // Both JSON texts are made before the statement runs, so a failed dump leaves the stored row as
  // it was.
  ZELK_TRY_ASSIGN(const std::string labels, compact(to_json(s.audio_channel_labels)));
  ZELK_TRY_ASSIGN(const std::string keys, compact(to_json(s.audio_camera_keys)));
  // The conflict clause updates the row in place. A new column has to appear in the column list,
  // the VALUES, the update list and the arguments, with the arguments in the order of the numbered
  // parameters.
  return sqlite::execute(
      conn.get(),
      "INSERT INTO projects (project, mode, pattern, prefix, res_marker, in_place, operation, slash_mode, "
      "slash_separator, convention, slash_remembered, audio_labels, use_audio_labels, audio_camera_keys) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14) "
      "ON CONFLICT(project) DO UPDATE SET mode = excluded.mode, pattern = excluded.pattern, "
      "prefix = excluded.prefix, res_marker = excluded.res_marker, in_place = excluded.in_place, "
      "operation = excluded.operation, slash_mode = excluded.slash_mode, "
      "slash_separator = excluded.slash_separator, convention = excluded.convention, "
      "slash_remembered = excluded.slash_remembered, audio_labels = excluded.audio_labels, "
      "use_audio_labels = excluded.use_audio_labels, audio_camera_keys = excluded.audio_camera_keys",
      project, s.mode, s.pattern, s.prefix, s.res_marker, s.in_place, s.operation, s.slash_mode, s.slash_separator,
      convention, s.slash_remembered, labels, s.use_audio_labels, keys);
}

Result<bool> MemoryStore::reset(std::string_view project) {
  // save would create a missing project, so the check keeps reset from adding one under an unknown
  // name.
  ZELK_TRY_ASSIGN(const bool known, sqlite::exists(conn.get(), kProjectExists, project));
  if (!known) return false;
  ZELK_TRY(save(project, ProjectSettings::defaults()));
  return true;
}

Result<bool> MemoryStore::delete_project(std::string_view project) {
  ZELK_TRY_ASSIGN(auto stmt, sqlite::bound(conn.get(), "DELETE FROM projects WHERE project = ?1", project));
  ZELK_TRY(stmt.run());
  // Taken before the further deletes run on the same connection. The project is the primary key,
  // so at most one row was removed.
  const bool deleted = stmt.changes() > 0;
  // The folders and the last-project entry go too when they can; their failure does not undo the delete.
  (void)sqlite::execute(conn.get(), "DELETE FROM project_folders WHERE project = ?1", project);
  (void)sqlite::execute(conn.get(), "DELETE FROM app_state WHERE key = 'last_project' AND value = ?1", project);
  return deleted;
}

Result<bool> MemoryStore::rename(std::string_view old_name, std::string_view new_name) {
  if (old_name == new_name) return true;
  // The checks and the three updates share one transaction, so that the project, its folders and
  // the last-project entry change together. The early returns below leave before anything is
  // written.
  ZELK_TRY_ASSIGN(auto tx, sqlite::Transaction::begin(conn.get()));
  ZELK_TRY_ASSIGN(const bool old_exists, sqlite::exists(conn.get(), kProjectExists, old_name));
  if (!old_exists) return false;
  ZELK_TRY_ASSIGN(const bool new_exists, sqlite::exists(conn.get(), kProjectExists, new_name));
  // A name already in use gives false here; the update would otherwise fail on the primary key.
  if (new_exists) return false;
  ZELK_TRY(sqlite::execute(conn.get(), "UPDATE projects SET project = ?1 WHERE project = ?2", new_name, old_name));
  // A folder already recorded under the new name keeps that row; the old name's row for it stays.
  ZELK_TRY(sqlite::execute(conn.get(), "UPDATE OR IGNORE project_folders SET project = ?1 WHERE project = ?2", new_name,
                           old_name));
  ZELK_TRY(sqlite::execute(conn.get(), "UPDATE app_state SET value = ?1 WHERE key = 'last_project' AND value = ?2",
                           new_name, old_name));
  ZELK_TRY(tx.commit());
  return true;
}

Result<std::vector<std::string>> MemoryStore::list_projects() {
  // The comparison yields 1 for the default project and 0 for the others, so descending order puts
  // it first. The rest follow in byte order, with Beta before alpha.
  return query_texts(conn.get(), "SELECT project FROM projects ORDER BY project = ?1 DESC, project", kDefaultProject);
}

Result<std::vector<fs::path>> MemoryStore::list_folders(std::string_view project) {
  // The query sets no order, so callers cannot rely on one.
  ZELK_TRY_ASSIGN(const auto texts,
                  query_texts(conn.get(), "SELECT folder FROM project_folders WHERE project = ?1", project));
  return std::vector<fs::path>(texts.begin(), texts.end());
}

// The pair of project and folder is the primary key, so recording the same folder again is ignored
// and is no error. The folder is stored as decoded text, which is also what list_folders builds
// its paths from.
Result<void> MemoryStore::record_folder(std::string_view project, const fs::path& folder) {
  return sqlite::execute(conn.get(), "INSERT OR IGNORE INTO project_folders (project, folder) VALUES (?1, ?2)", project,
                         text::decode_lossy(folder.native()));
}

Result<std::optional<std::string>> MemoryStore::last_project() {
  return query_text(conn.get(), "SELECT value FROM app_state WHERE key = 'last_project'");
}

Result<void> MemoryStore::set_last_project(const std::optional<std::string>& project) {
  // No last project is stored as a missing row, not as NULL, because query_text treats NULL as an
  // error.
  if (!project) return sqlite::execute(conn.get(), "DELETE FROM app_state WHERE key = 'last_project'");
  // The key is unique, so replacing keeps a single entry. Whether the project exists is not
  // checked.
  return sqlite::execute(conn.get(), "INSERT OR REPLACE INTO app_state (key, value) VALUES ('last_project', ?1)",
                         *project);
}

Result<std::optional<std::string>> MemoryStore::media_signature(std::string_view project) {
  // No row means that no signature has been stored for this project, which differs from a stored
  // empty one.
  return query_text(conn.get(), "SELECT value FROM app_state WHERE key = ?1", signature_key(project));
}

Result<void> MemoryStore::set_media_signature(std::string_view project, std::string_view signature) {
  return sqlite::execute(conn.get(), "INSERT OR REPLACE INTO app_state (key, value) VALUES (?1, ?2)",
                         signature_key(project), signature);
}

}  // namespace zelk::memory

namespace zelk::memory {

// Tries the base name itself, then numbered forms: with Show and Show (2) taken, the result is
// Show (3). Nothing is reserved, so the name stays free for others until a project is saved under
// it.
Result<std::string> MemoryStore::fresh_project_name(std::string_view base) {
  auto taken = [&](const std::string& name) -> Result<bool> {
    // get reads the whole row, so a row with an unreadable column ends the search with an error
    // instead of counting as taken.
    ZELK_TRY_ASSIGN(const auto settings, get(name));
    return settings.has_value();
  };
  std::string candidate(base);
  for (std::int32_t n = 2;; ++n) {
    ZELK_TRY_ASSIGN(const bool used, taken(candidate));
    if (!used) return candidate;
    // A signed 32-bit counter: past its end there is no further name to offer.
    if (n == std::numeric_limits<std::int32_t>::max()) return Error::message("no free project name");
    // n numbers the next candidate, and base is reused each time, so suffixes do not pile up.
    candidate = fmt::format("{} ({})", base, n);
  }
}

Result<std::optional<profile::ProjectProfile>> MemoryStore::export_profile(std::string_view project) {
  // An unknown project gives no profile rather than one filled with defaults.
  ZELK_TRY_ASSIGN(auto settings, get(project));
  if (!settings) return std::optional<profile::ProjectProfile>();
  return std::optional<profile::ProjectProfile>(
      profile::ProjectProfile{profile::kSupportedVersion, std::string(project), std::move(*settings)});
}

// Saves over a project that already has this name. A caller wanting to keep both must pick another
// name first, for instance through fresh_project_name.
Result<std::string> MemoryStore::import_profile(const profile::ProjectProfile& profile) {
  // The trimmed name is the one saved and returned, so the caller should use the result and not
  // profile.project: " Show " is stored as Show.
  const std::string name(text::trim(profile.project));
  if (name.empty()) return Error::message("profile has an empty project name");
  ZELK_TRY(save(name, profile.settings));
  return name;
}

}  // namespace zelk::memory
