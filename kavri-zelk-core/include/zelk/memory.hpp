#pragma once
// The project memory: one SQLite file per user holding each project's settings, the folders
// processed under each project, and a small key-value table (last project, media signatures).
// A store is opened for one operation and dropped at its end; it is used by the thread that opened it.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zelk/profile.hpp"
#include "zelk/project_settings.hpp"
#include "zelk/result.hpp"

struct sqlite3;

namespace zelk::memory {

// The name that stands for "no project chosen".
inline constexpr std::string_view kDefaultProject = "_default";

// ZELK_MEMORY_DB when set (even empty), else $HOME/.config/Kavrion/Zelk/zelk.db, else
// ./Kavrion/Zelk/zelk.db relative to the working directory.
std::filesystem::path database_path();

class MemoryStore {
 public:
  // Opens the file at database_path(), first moving an older version's file into place.
  static Result<MemoryStore> open();
  // Opens (creating when missing) the database at the path and brings its schema up to date.
  static Result<MemoryStore> open_at(const std::filesystem::path& path);

  // The project's settings; none when it has no row. Unreadable JSON columns read as empty.
  Result<std::optional<ProjectSettings>> get(std::string_view project);
  // Inserts or replaces every column of the project's row.
  Result<void> save(std::string_view project, const ProjectSettings& settings);
  // Writes the defaults over a known project; false (and nothing written) for an unknown one.
  Result<bool> reset(std::string_view project);
  // Removes the settings row, the project's folders and a last-project entry naming it; true when a
  // settings row was deleted. Only the first statement can fail the call.
  Result<bool> delete_project(std::string_view project);
  // Renames in all three tables or in none; false when old is unknown or new is taken.
  Result<bool> rename(std::string_view old_name, std::string_view new_name);
  // "_default" first when it has a settings row, the rest in byte order.
  Result<std::vector<std::string>> list_projects();
  Result<std::vector<std::filesystem::path>> list_folders(std::string_view project);
  // Records the folder (as text, invalid UTF-8 replaced by U+FFFD); a pair already there stays as is.
  Result<void> record_folder(std::string_view project, const std::filesystem::path& folder);

  Result<std::optional<std::string>> last_project();
  Result<void> set_last_project(const std::optional<std::string>& project);
  Result<std::optional<std::string>> media_signature(std::string_view project);
  Result<void> set_media_signature(std::string_view project, std::string_view signature);

  // The base when no project has that name, else "base (2)", "base (3)", ... the first one free.
  Result<std::string> fresh_project_name(std::string_view base);
  // The stored settings as a version-1 profile; none for an unknown project.
  Result<std::optional<profile::ProjectProfile>> export_profile(std::string_view project);
  // Stores the settings under the trimmed project name (overwriting a project of that name) and
  // returns that name; a name of only white space is refused.
  Result<std::string> import_profile(const profile::ProjectProfile& profile);

 private:
  struct Closer {
    void operator()(sqlite3* db) const;
  };
  explicit MemoryStore(sqlite3* db) : conn(db) {}

  std::unique_ptr<sqlite3, Closer> conn;
};

}  // namespace zelk::memory
