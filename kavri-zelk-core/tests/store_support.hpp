#pragma once
// Test helpers for the project store: a temporary folder, saved and restored environment and
// working directory, and raw SQL on a database file that bypasses the store under test.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "zelk/project_settings.hpp"

namespace zelk::testing {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    path_ = fs::temp_directory_path() / ("zelk-store-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
    fs::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }
  fs::path operator/(const fs::path& rest) const { return path_ / rest; }

 private:
  fs::path path_;
};

// Restores the named environment variables (set or unset) when it goes out of scope.
class EnvGuard {
 public:
  EnvGuard(std::initializer_list<const char*> names) {
    for (const char* name : names) {
      const char* value = std::getenv(name);
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
  }
  ~EnvGuard() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }
  EnvGuard(const EnvGuard&) = delete;
  EnvGuard& operator=(const EnvGuard&) = delete;

  static void set(const char* name, const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

class CwdGuard {
 public:
  explicit CwdGuard(const fs::path& to) : saved_(fs::current_path()) { fs::current_path(to); }
  ~CwdGuard() {
    std::error_code ec;
    fs::current_path(saved_, ec);
  }
  CwdGuard(const CwdGuard&) = delete;
  CwdGuard& operator=(const CwdGuard&) = delete;

 private:
  fs::path saved_;
};

// Settings with every field away from its default, texts that JSON must escape, non-ASCII text and
// two-level maps; the stored profile reference file holds exactly these.
inline memory::ProjectSettings learned_settings() {
  using convention::SegmentRole;
  memory::ProjectSettings s;
  s.mode = "variables";
  s.pattern = "{project}_{camera}_{track}";
  s.prefix = "Tab\there back\\slash \x01 \xC3\xBC/";
  s.res_marker = false;
  s.in_place = false;
  s.operation = "move";
  s.slash_mode = "left";
  s.slash_separator = "";
  s.slash_remembered = true;
  s.convention = convention::NameConvention{U'-', {SegmentRole::Project, SegmentRole::Date, SegmentRole::Camera}};
  s.audio_channel_labels = {{"B", {{"A01", "Mix"}}}, {"A", {{"A02", "Lav"}, {"A01", "Boom"}}}};
  s.audio_camera_keys = {{"CamB", "A"}};
  s.use_audio_labels = true;
  return s;
}

using Rows = std::vector<std::vector<std::string>>;

// Runs SQL on the file directly and returns every row, NULL shown as "NULL".
inline Rows raw_sql(const fs::path& db_path, const std::string& sql) {
  sqlite3* db = nullptr;
  Rows rows;
  if (sqlite3_open(db_path.c_str(), &db) != SQLITE_OK) {
    ADD_FAILURE() << "cannot open " << db_path << ": " << sqlite3_errmsg(db);
    sqlite3_close(db);
    return rows;
  }
  auto collect = [](void* out, int n, char** values, char**) {
    auto& all = *static_cast<Rows*>(out);
    all.emplace_back();
    for (int i = 0; i < n; ++i) all.back().emplace_back(values[i] ? values[i] : "NULL");
    return 0;
  };
  char* message = nullptr;
  if (sqlite3_exec(db, sql.c_str(), collect, &rows, &message) != SQLITE_OK) {
    ADD_FAILURE() << "SQL failed: " << sql << ": " << (message ? message : "?");
  }
  sqlite3_free(message);
  sqlite3_close(db);
  return rows;
}

// Everything a file holds that a migration could change: schema texts and every row of every table.
inline Rows dump(const fs::path& db_path) {
  Rows all = raw_sql(db_path, "SELECT type, name, sql FROM sqlite_master ORDER BY type, name");
  for (const char* table : {"projects", "project_folders", "app_state"}) {
    for (auto& row : raw_sql(db_path, std::string("SELECT * FROM ") + table + " ORDER BY 1, 2")) {
      row.insert(row.begin(), table);
      all.push_back(std::move(row));
    }
  }
  return all;
}

inline std::vector<std::string> column_names(const fs::path& db_path) {
  std::vector<std::string> names;
  for (const auto& row : raw_sql(db_path, "PRAGMA table_info(projects)")) names.push_back(row.at(1));
  return names;
}

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

}  // namespace zelk::testing
