#pragma once
// Semantic versions (semver.org 2.0.0): parsing, printing and precedence.

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "zelk/result.hpp"

namespace appimage_update {

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre;  // dot-separated pre-release identifiers
  std::string build;             // build metadata; ignored by precedence

  static zelk::Result<Version> parse(std::string_view text);
  std::string to_string() const;

  // Precedence: build metadata does not count, so 1.0.0+a == 1.0.0+b here.
  friend std::strong_ordering operator<=>(const Version& a, const Version& b);
  friend bool operator==(const Version& a, const Version& b) { return (a <=> b) == 0; }
};

}  // namespace appimage_update
