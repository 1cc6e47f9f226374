#pragma once
// The stored form of one project's naming and processing settings: what the project database keeps
// per project and what a profile file carries. A plain value that checks none of its texts.

#include <map>
#include <optional>
#include <string>

#include "zelk/convention.hpp"
#include "zelk/json.hpp"
#include "zelk/result.hpp"

namespace zelk::memory {

// Camera key -> (track identifier -> label).
using AudioChannelLabels = std::map<std::string, std::map<std::string, std::string>>;
// Camera -> camera key.
using AudioCameraKeys = std::map<std::string, std::string>;

// Field order is binding: it is the member order of the JSON object and the element order of its
// array form. The initial values are the defaults.
struct ProjectSettings {
  std::string mode = "package_name";
  std::string pattern = "{prefix}_{date}_{camera}_{resolution}_{track}";
  std::string prefix;
  bool res_marker = true;
  bool in_place = true;
  std::string operation = "copy";
  std::string slash_mode = "combine";
  std::string slash_separator = " - ";
  bool slash_remembered = false;
  std::optional<convention::NameConvention> convention;
  AudioChannelLabels audio_channel_labels;
  AudioCameraKeys audio_camera_keys;
  bool use_audio_labels = false;

  static ProjectSettings defaults() { return {}; }

  friend bool operator==(const ProjectSettings&, const ProjectSettings&) = default;
};

// The JSON object of the thirteen members in field order; `convention` null when absent.
json::Value to_json(const ProjectSettings& settings);
// Reads the object form (any order, unknown members skipped, every member but `convention`
// required) or the array form of thirteen elements.
Result<void> read_json(const json::Reader& r, const json::Value& v, ProjectSettings& out);

// The two audio maps as JSON objects, also the compact text kept in database columns.
json::Value to_json(const AudioChannelLabels& labels);
json::Value to_json(const AudioCameraKeys& keys);

}  // namespace zelk::memory
