// The trust checks of history entries before an undo acts on them.
#include "rollback_trust.hpp"

#include "path_helpers.hpp"
#include "zelk/paths.hpp"
#include "zelk/text.hpp"

namespace zelk::rollback {

using detail::folder_of;
using detail::shown;

namespace {

// The extension is folded to lower case first, so "a.MXF" passes. A file named just ".mxf" has no
// extension for std::filesystem and does not pass.
bool is_mxf(const fs::path& path) { return text::ascii_lower(path.extension().native()) == ".mxf"; }

bool has_nul(const fs::path& path) { return path.native().find('\0') != std::string::npos; }

// A path with NUL bytes as users can read it: each shown as the replacement character.
std::string shown_with_nul(const fs::path& path) {
  std::string out;
  for (char c : shown(path)) {
    if (c == '\0') {
      out += "\xEF\xBF\xBD";
    } else {
      out += c;
    }
  }
  return out;
}

// The path is made absolute without following links, and an error becomes an empty path rather
// than an exception.
fs::path absolute_or_empty(const fs::path& path) {
  std::error_code ec;
  fs::path p = fs::absolute(path, ec);
  return ec ? fs::path() : p;
}

}  // namespace

std::string outside_text(const fs::path& path, const fs::path& folder) {
  return shown(path) + " is outside " + shown(folder) + ", not touched";
}

// NUL bytes are ruled out first because a C call would stop at the first one and act on a
// different, shorter name. Only the new path must be inside the folder, but both paths must be MXF
// files.
Trust trust(const RollbackEntry& entry, const fs::path& folder) {
  for (const StoredPath* p : {&entry.original_path, &entry.new_path}) {
    if (has_nul(*p)) return {false, shown_with_nul(*p) + " contains a NUL byte, not touched"};
  }
  if (!paths::is_inside(absolute_or_empty(entry.new_path), absolute_or_empty(folder))) {
    return {false, outside_text(entry.new_path, folder)};
  }
  for (const StoredPath* p : {&entry.original_path, &entry.new_path}) {
    if (!is_mxf(*p)) return {false, shown(*p) + " is not an MXF file, not touched"};
  }
  return {};
}

fs::path below(const fs::path& path, const fs::path& folder) {
  const std::string p = absolute_or_empty(path).native(), f = absolute_or_empty(folder).native();
  const auto parts = paths::components(p);
  fs::path rel;
  // Skips as many leading components as the folder has: "/h/run/a/b.mxf" below "/h/run" leaves
  // "a/b.mxf". A path no longer than the folder gives an empty result.
  for (std::size_t i = paths::components(f).size(); i < parts.size(); ++i) rel /= std::string(parts[i].name);
  return rel;
}
}  // namespace zelk::rollback
