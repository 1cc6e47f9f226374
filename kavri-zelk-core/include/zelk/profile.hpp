#pragma once
// A profile file carries one project's stored settings from one installation to another:
// UTF-8 JSON with the members version, project and settings, written pretty.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "zelk/json.hpp"
#include "zelk/project_settings.hpp"
#include "zelk/result.hpp"

namespace zelk::profile {

// Files of this version and older are read; a newer one is refused.
inline constexpr std::uint32_t kSupportedVersion = 1;

// Larger files are refused unread: real profiles are a few kilobytes, and everything read is held
// in memory at once.
inline constexpr std::size_t kMaxFileSize = std::size_t{16} * 1024 * 1024;

inline constexpr std::string_view kExtension = ".zelkprofile.json";
inline constexpr std::string_view kFilterName = "Zelk profile";
inline constexpr std::array<std::string_view, 2> kFilterExtensions = {"zelkprofile.json", "json"};

// The name an export suggests: the stored project name followed by the extension. A '/' or NUL
// in the name becomes '_', so the suggestion is always one file name inside the chosen folder.
std::string suggested_file_name(std::string_view project);

struct ProjectProfile {
  std::uint32_t version = kSupportedVersion;
  std::string project;
  memory::ProjectSettings settings;

  // The pretty JSON text, no newline after the closing brace.
  Result<std::string> to_json() const;
  // Writes the text beside the path and renames it into place: a failed write leaves the old file.
  // A target that is not a regular file is refused; one in a folder the user may not write to is
  // written in place.
  Result<void> save(const std::filesystem::path& path) const;
  // A newer version is Error::Message; anything else unreadable is Error::Json.
  static Result<ProjectProfile> from_json(std::string_view text);
  // Error::Io for a file that cannot be read or is not UTF-8, Error::Message for one larger than
  // kMaxFileSize, else as from_json.
  static Result<ProjectProfile> load(const std::filesystem::path& path);

  friend bool operator==(const ProjectProfile&, const ProjectProfile&) = default;
};

Result<void> read_json(const json::Reader& r, const json::Value& v, ProjectProfile& out);

}  // namespace zelk::profile
