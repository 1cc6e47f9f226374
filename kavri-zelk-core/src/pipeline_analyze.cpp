// Finding the MXF files of a job: our own directory walk, because std::filesystem's recursive
// iterator yields no root entry, detects no link loops and stops at the first unreadable entry.

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <unordered_set>
#include <utility>
#include <vector>

#include "path_helpers.hpp"
#include "zelk/paths.hpp"
#include "zelk/pipeline.hpp"
#include "zelk/text.hpp"

namespace zelk::pipeline {
namespace {

namespace fs = std::filesystem;

struct DirId {
  dev_t dev;
  ino_t ino;
  friend bool operator==(const DirId&, const DirId&) = default;
};

// One directory of the current chain: the children still to visit. The listing is read whole and
// the directory closed at once, so deep trees hold no descriptors open.
struct Frame {
  std::vector<fs::path> children;
  std::size_t next = 0;
};

// The names in a directory, or nothing when it cannot be read.
std::optional<std::vector<fs::path>> list_directory(const fs::path& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return std::nullopt;
  std::vector<fs::path> children;
  errno = 0;
  while (const dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) children.push_back(dir / e->d_name);
    errno = 0;
  }
  // A listing that fails half-way still gives what it read.
  ::closedir(d);
  return children;
}

bool has_mxf_extension(const fs::path& path) {
  const std::string& native = path.native();
  auto slash = native.rfind('/');
  std::string_view name =
      slash == std::string::npos ? std::string_view(native) : std::string_view(native).substr(slash + 1);
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;  // ".mxf" alone has no extension
  return text::ascii_lower(text::decode_lossy(name.substr(dot + 1))) == "mxf";
}

struct DirIdHash {
  std::size_t operator()(const DirId& id) const { return std::hash<dev_t>{}(id.dev) * 31 + std::hash<ino_t>{}(id.ino); }
};

// Visits every regular file below `root` (and `root` itself), following links. Each directory is
// listed once: one reached again through another link (or back through a loop) is passed over, or
// a chain of folders each linking twice to the next would be walked once per path, 2^n times.
// Children are visited in path order, so a directory counts under the first of its paths in the
// sorted list; files, links to files included, are visited once per entry.
template <class Visit>
void walk(const fs::path& root, Visit&& visit) {
  struct stat st {};
  if (::stat(root.c_str(), &st) != 0) return;
  if (!S_ISDIR(st.st_mode)) {
    if (S_ISREG(st.st_mode)) visit(root);
    return;
  }
  std::unordered_set<DirId, DirIdHash> walked;
  std::vector<Frame> chain;
  auto enter = [&](const fs::path& dir, const struct stat& s) {
    if (!walked.insert(DirId{s.st_dev, s.st_ino}).second) return;
    if (auto children = list_directory(dir)) {
      std::sort(children->begin(), children->end(), paths::Less{});
      chain.push_back(Frame{std::move(*children), 0});
    }
  };
  enter(root, st);
  while (!chain.empty()) {
    Frame& top = chain.back();
    if (top.next == top.children.size()) {
      chain.pop_back();
      continue;
    }
    fs::path child = std::move(top.children[top.next++]);
    struct stat cs {};
    if (::stat(child.c_str(), &cs) != 0) continue;  // vanished, broken link, no permission
    if (S_ISDIR(cs.st_mode))
      enter(child, cs);  // may reallocate `chain`: `top` is not used after this
    else if (S_ISREG(cs.st_mode))
      visit(child);
  }
}

}  // namespace

Result<void> check_source_folder(const fs::path& folder) {
  auto unreadable = [&](int err) {
    return Error::message("folder cannot be read: " + detail::shown(folder) + ": " +
                          Error::os_message(std::error_code(err, std::generic_category())));
  };
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) {
    const int err = errno;
    if (err == ENOENT || err == ENOTDIR) return Error::message("folder not found: " + detail::shown(folder));
    return unreadable(err);
  }
  if (!S_ISDIR(st.st_mode)) return ok();
  DIR* d = ::opendir(folder.c_str());
  if (!d) return unreadable(errno);
  ::closedir(d);
  return ok();
}

std::vector<fs::path> collect_mxf_files(const fs::path& folder) {
  std::vector<fs::path> found;
  try {
    walk(folder, [&](const fs::path& file) {
      if (has_mxf_extension(file)) found.push_back(file);
    });
    // The walk visits each folder's children in path order, which usually leaves the list sorted
    // already: checking costs one comparison a file, sorting a dozen.
    if (!std::is_sorted(found.begin(), found.end(), paths::Less{})) {
      std::stable_sort(found.begin(), found.end(), paths::Less{});
    }
  } catch (const std::exception&) {
    // Only allocation can fail here; what was found so far is returned.
  }
  return found;
}

}  // namespace zelk::pipeline
