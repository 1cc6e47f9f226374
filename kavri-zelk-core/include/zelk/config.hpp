#pragma once
// The settings a naming engine is built from.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "zelk/convention.hpp"

namespace zelk::config {

// Every member has a default, so designated initializers may name only what they change.
struct NamingConfig {
  std::string mode = "package_name";        // "package_name" or "variables"
  std::optional<std::string> pattern = {};  // variables mode
  std::optional<std::string> prefix = {};   // value of {prefix}
  std::string date_format = "YYMMDD";       // tokens YYYY, YY, MM, DD
  std::string slash_mode = "combine";       // "combine", "left" or "right"
  std::string slash_separator = " - ";
  // Named groups camera, group, prefix, take and original_8 feed variables. The application sets none.
  std::optional<std::string> package_regex = {};
  std::optional<convention::NameConvention> convention = {};
  // camera key -> track identifier (A01) -> label
  std::map<std::string, std::map<std::string, std::string>> audio_channel_labels = {};
  // camera as found in package names -> key typed by the user
  std::map<std::string, std::string> audio_camera_keys = {};
  std::uint64_t original_8_head = 0;  // code points cut from the start of {original_8}
  std::uint64_t original_8_tail = 0;  // code points cut from its end
  bool include_resolution = true;
  bool res_marker = false;
  bool use_audio_labels = false;

  friend bool operator==(const NamingConfig&, const NamingConfig&) = default;
};

}  // namespace zelk::config
