#pragma once
// Small path helpers shared by the file layer, the history and execution.

#include <filesystem>
#include <string>

#include "zelk/text.hpp"

namespace zelk::detail {

// A path as users see it in texts: invalid UTF-8 replaced by U+FFFD.
inline std::string shown(const std::filesystem::path& path) { return text::decode_lossy(path.native()); }

// The folder holding `path`; "." for a bare name.
inline std::filesystem::path folder_of(const std::filesystem::path& path) {
  std::filesystem::path parent = path.parent_path();
  return parent.empty() ? std::filesystem::path(".") : parent;
}

}  // namespace zelk::detail
