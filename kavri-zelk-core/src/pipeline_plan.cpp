#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "path_helpers.hpp"
#include "slices.hpp"
#include "zelk/naming.hpp"
#include "zelk/paths.hpp"
#include "zelk/plan.hpp"
#include "zelk/text.hpp"

namespace zelk::pipeline {

using detail::shown;

namespace {

// folder / name, parsed once from the joined text instead of through a path of the name and a
// copy of the folder; the same text as operator/ gives for a bare name.
fs::path joined(const fs::path& folder, const std::string& name) {
  if (name.find('/') != std::string::npos) return folder / name;
  std::string text;
  text.reserve(folder.native().size() + 1 + name.size());
  text = folder.native();
  if (folder.has_filename()) text += '/';
  text += name;
  return fs::path(std::move(text));
}

// The text up to and including a path's last separator: parent_path() reads nothing after it, so
// two paths that share it have the same parent.
std::string_view before_name(const fs::path& path) {
  const std::string& text = path.native();
  const std::size_t slash = text.rfind('/');
  return slash == std::string::npos ? std::string_view() : std::string_view(text).substr(0, slash + 1);
}

// The length of filename(), read off the text without making a path of it: the bytes after the
// last separator, none when the path ends in one.
std::size_t file_name_bytes(const fs::path& path) {
  const std::string& text = path.native();
  const std::size_t slash = text.rfind('/');
  return slash == std::string::npos ? text.size() : text.size() - slash - 1;
}

// Below this many files a slice of naming or checking costs less than starting a thread for it.
constexpr std::size_t kFilesPerSlice = 256;

// Whether a target exists, as stat() tells, asked by name inside its folder: the folder is opened
// once for a run of targets in it, so the lookup does not walk the whole path again each time.
class ExistenceProbe {
 public:
  ExistenceProbe() = default;
  ExistenceProbe(const ExistenceProbe&) = delete;
  ExistenceProbe& operator=(const ExistenceProbe&) = delete;
  ~ExistenceProbe() { close_folder(); }

  bool exists(const fs::path& path) {
    const std::string& text = path.native();
    const std::string_view folder = before_name(path);
    folder_missing_ = false;
    if (folder.empty() || folder.size() == text.size()) return stat_at(AT_FDCWD, text.c_str());
    if (folder != folder_) open_folder(folder);
    switch (state_) {
      case State::Open: return stat_at(fd_, text.c_str() + folder.size());
      // A name in a folder that is not there (or is no folder) is not there either.
      case State::Missing: folder_missing_ = true; return false;
      case State::Unopened: break;
    }
    return stat_at(AT_FDCWD, text.c_str());
  }

  // Whether the folder of the path last asked about is not there, or is no folder.
  bool folder_missing() const { return folder_missing_; }

 private:
  enum class State { Open, Missing, Unopened };

  static bool stat_at(int dir, const char* name) {
    struct stat st;
    return ::fstatat(dir, name, &st, 0) == 0;
  }

  void open_folder(std::string_view folder) {
    close_folder();
    folder_ = folder;
    const std::string text(folder);
    fd_ = ::open(text.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd_ >= 0) {
      state_ = State::Open;
    } else {
      // Any other failure: each target is asked by its whole path, as before.
      state_ = errno == ENOENT || errno == ENOTDIR ? State::Missing : State::Unopened;
    }
  }

  void close_folder() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  std::string_view folder_;
  int fd_ = -1;
  State state_ = State::Unopened;
  bool folder_missing_ = false;
};

// What check_targets finds of each item, found beside its naming on the thread that named it:
// whether its target exists, its paths::key (equal keys, equal component by component) and the
// key's hash. A target that is its own key stands for it as it is.
struct ItemFacts {
  std::vector<char> exists;
  std::vector<char> folder_missing;
  std::vector<std::string> made_keys;
  std::vector<std::string_view> keys;
  std::vector<std::size_t> hashes;

  explicit ItemFacts(std::size_t n) : exists(n), folder_missing(n), made_keys(n), keys(n), hashes(n) {}

  void find(std::size_t i, const fs::path& target, ExistenceProbe& probe) {
    exists[i] = static_cast<char>(probe.exists(target));
    folder_missing[i] = static_cast<char>(probe.folder_missing());
    if (paths::is_own_key(target)) {
      keys[i] = target.native();
    } else {
      made_keys[i] = paths::key(target);
      keys[i] = made_keys[i];
    }
    hashes[i] = std::hash<std::string_view>{}(keys[i]);
  }
};

// The conflicts of a plan from the facts of its items, counted by key in an open table of first
// items, in plan order.
TargetCheck tally(std::span<const PlanItem> plan, const ItemFacts& facts) {
  const std::size_t n = plan.size();
  std::size_t slots = 16;
  while (slots < 2 * n) slots *= 2;
  constexpr std::size_t kFree = static_cast<std::size_t>(-1);
  std::vector<std::size_t> first_of_slot(slots, kFree);
  std::vector<std::size_t> first(n);
  std::vector<std::size_t> count(n, 0);
  TargetCheck out;
  out.taken.reserve(n);
  // A folder that is not there (a destination unplugged or mistyped) would fail the run at its
  // history: said once per folder, ahead of the texts of its files.
  std::vector<std::string> missing;
  std::vector<std::string_view> missing_seen;
  for (std::size_t i = 0; i < n; ++i) {
    const PlanItem& item = plan[i];
    if (facts.folder_missing[i]) {
      const std::string_view folder = before_name(item.target);
      if (std::find(missing_seen.begin(), missing_seen.end(), folder) == missing_seen.end()) {
        missing_seen.push_back(folder);
        missing.push_back("destination folder does not exist: " + shown(item.target.parent_path()));
      }
    }
    const bool taken = facts.exists[i] && !paths::equal(item.target, item.file.path);
    out.taken.push_back(taken);
    if (taken) out.conflicts.push_back("target exists: " + shown(item.target));
    std::size_t slot = facts.hashes[i] & (slots - 1);
    for (std::size_t at; (at = first_of_slot[slot]) != kFree; slot = (slot + 1) & (slots - 1)) {
      if (facts.hashes[at] == facts.hashes[i] && facts.keys[at] == facts.keys[i]) break;
    }
    const bool seen = first_of_slot[slot] != kFree;
    if (!seen) first_of_slot[slot] = i;
    first[i] = first_of_slot[slot];
    ++count[first[i]];
    if (seen) out.conflicts.push_back("duplicate target: " + shown(item.target));
    // No file system here takes a longer name; better said now than by a failure halfway through.
    if (file_name_bytes(item.target) > kMaxNameBytes) {
      out.conflicts.push_back("target name longer than 255 bytes: " + shown(item.target.filename()));
    }
  }
  out.alike.reserve(n);
  for (std::size_t i = 0; i < n; ++i) out.alike.push_back(count[first[i]]);
  if (!missing.empty()) out.conflicts.insert(out.conflicts.begin(), missing.begin(), missing.end());
  return out;
}

// Names every file of the groups, a slice of files per thread, and hands each target to
// put(i, target, probe) on the thread that named it (i counts the files in group order). A slice
// stops at its first error, so the lowest slice's error is the first in plan order, as one pass
// would give it.
template <class Put>
std::optional<Error> name_files(std::span<const grouping::FileGroup> groups, const naming::NamingEngine& engine,
                                const std::optional<fs::path>& destination, bool in_place, Put put) {
  std::vector<std::pair<const mxf::MxfFile*, resolution::Resolution>> files;
  for (const grouping::FileGroup& group : groups) {
    for (const mxf::MxfFile& file : group.files) files.emplace_back(&file, group.resolution);
  }
  std::vector<std::optional<Error>> errors(detail::slice_count(files.size(), kFilesPerSlice));
  detail::for_slices(files.size(), errors.size(), [&](std::size_t s, std::size_t begin, std::size_t end) {
    ExistenceProbe probe;
    // The files of a card mostly share their folder: its parent_path() is taken once per folder.
    fs::path parent;
    std::optional<std::string_view> parent_of;
    for (std::size_t i = begin; i < end; ++i) {
      const mxf::MxfFile& file = *files[i].first;
      auto name = engine.generate_filename(file, files[i].second);
      if (!name) {
        errors[s] = std::move(name).error();
        return;
      }
      const fs::path* folder = nullptr;
      if (in_place) {
        if (parent_of != before_name(file.path)) {
          parent = file.path.parent_path();
          parent_of = before_name(file.path);
        }
        if (parent.empty()) {
          errors[s] = Error::invalid_pattern("No parent folder for " + shown(file.path));
          return;
        }
        folder = &parent;
      } else {
        if (!destination) {
          errors[s] = Error::invalid_pattern("Destination required unless in-place");
          return;
        }
        folder = &*destination;
      }
      put(i, joined(*folder, *name), probe);
    }
  });
  for (std::optional<Error>& error : errors) {
    if (error) return std::move(error);
  }
  return std::nullopt;
}

}  // namespace

Result<std::vector<fs::path>> plan_targets(std::span<const grouping::FileGroup> groups,
                                           const naming::NamingEngine& engine,
                                           const std::optional<fs::path>& destination, bool in_place) {
  std::size_t files = 0;
  for (const grouping::FileGroup& group : groups) files += group.files.size();
  std::vector<fs::path> targets(files);
  auto error = name_files(groups, engine, destination, in_place,
                          [&](std::size_t i, fs::path target, ExistenceProbe&) { targets[i] = std::move(target); });
  if (error) return std::move(*error);
  return targets;
}

Result<TargetCheck> retarget(std::span<const grouping::FileGroup> groups, const naming::NamingEngine& engine,
                             const std::optional<fs::path>& destination, bool in_place, std::span<PlanItem> plan,
                             bool check) {
  std::size_t files = 0;
  for (const grouping::FileGroup& group : groups) files += group.files.size();
  if (files != plan.size()) return Error::message("the plan does not hold the files of its groups");
  ItemFacts facts(check ? plan.size() : 0);
  // The old target goes on the thread that names the new one.
  auto error =
      name_files(groups, engine, destination, in_place, [&](std::size_t i, fs::path target, ExistenceProbe& probe) {
        plan[i].target = std::move(target);
        if (check) facts.find(i, plan[i].target, probe);
      });
  if (error) return std::move(*error);
  if (!check) return TargetCheck{};
  return tally(plan, facts);
}

Result<std::vector<PlanItem>> build_plan(std::span<const grouping::FileGroup> groups,
                                         const naming::NamingEngine& engine, const std::optional<fs::path>& destination,
                                         bool in_place) {
  ZELK_TRY_ASSIGN(auto targets, plan_targets(groups, engine, destination, in_place));
  std::vector<PlanItem> plan;
  plan.reserve(targets.size());
  auto target = targets.begin();
  for (const grouping::FileGroup& group : groups) {
    for (const mxf::MxfFile& file : group.files) plan.push_back({file, std::move(*target++)});
  }
  return plan;
}

TargetCheck check_targets(const std::vector<PlanItem>& plan) {
  // At card scale the file system's answers are most of the check's time: asked a slice per thread.
  ItemFacts facts(plan.size());
  detail::for_slices(plan.size(), detail::slice_count(plan.size(), kFilesPerSlice),
                     [&](std::size_t, std::size_t begin, std::size_t end) {
                       ExistenceProbe probe;
                       for (std::size_t i = begin; i < end; ++i) facts.find(i, plan[i].target, probe);
                     });
  return tally(plan, facts);
}

std::vector<std::string> check_conflicts(const std::vector<PlanItem>& plan) { return check_targets(plan).conflicts; }

}  // namespace zelk::pipeline
