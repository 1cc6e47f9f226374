#pragma once
// Shared helpers of the application tests: temporary folders, a temporary project database, and
// scanned-file records built by hand.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>

#include "state.hpp"

namespace zelk::gui::test {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    path_ = fs::temp_directory_path() / ("zelk-gui-test-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }
  fs::path operator/(const fs::path& rel) const { return path_ / rel; }

 private:
  fs::path path_;
};

// Points ZELK_MEMORY_DB at a fresh file for the life of the object.
class TempDatabase {
 public:
  TempDatabase() : file_(dir_ / "zelk.db") {
    if (const char* old = std::getenv("ZELK_MEMORY_DB")) old_ = old;
    ::setenv("ZELK_MEMORY_DB", file_.c_str(), 1);
  }
  ~TempDatabase() {
    if (old_) {
      ::setenv("ZELK_MEMORY_DB", old_->c_str(), 1);
    } else {
      ::unsetenv("ZELK_MEMORY_DB");
    }
  }
  const fs::path& file() const { return file_; }

 private:
  TempDir dir_;
  fs::path file_;
  std::optional<std::string> old_;
};

inline void write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A scanned file as the reader would give it, for a package at a folder.
inline MxfFile scanned(const fs::path& path, const std::string& package, mxf::TrackKind kind,
                       std::uint8_t track, std::optional<std::string> codec = std::nullopt) {
  MxfFile f;
  f.path = path;
  f.file_name = path.filename().string();
  f.metadata.package_name = package;
  f.metadata.codec = std::move(codec);
  f.track.kind = kind;
  f.track.number = track;
  f.track.file_id = "0A0B0C0D";
  return f;
}

}  // namespace zelk::gui::test
