#include <system_error>
#include <unordered_map>

#include "path_helpers.hpp"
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

}  // namespace

Result<std::vector<fs::path>> plan_targets(std::span<const grouping::FileGroup> groups,
                                           const naming::NamingEngine& engine,
                                           const std::optional<fs::path>& destination, bool in_place) {
  std::vector<fs::path> targets;
  std::size_t files = 0;
  for (const grouping::FileGroup& group : groups) files += group.files.size();
  targets.reserve(files);
  // The files of a card mostly share their folder: its parent_path() is taken once per folder.
  fs::path parent;
  std::optional<std::string_view> parent_of;
  for (const grouping::FileGroup& group : groups) {
    for (const mxf::MxfFile& file : group.files) {
      auto name = engine.generate_filename(file, group.resolution);
      if (!name) return std::move(name).error();
      const fs::path* folder = nullptr;
      if (in_place) {
        if (parent_of != before_name(file.path)) {
          parent = file.path.parent_path();
          parent_of = before_name(file.path);
        }
        if (parent.empty()) return Error::invalid_pattern("No parent folder for " + shown(file.path));
        folder = &parent;
      } else {
        if (!destination) return Error::invalid_pattern("Destination required unless in-place");
        folder = &*destination;
      }
      targets.push_back(joined(*folder, *name));
    }
  }
  return targets;
}

Result<std::vector<PlanItem>> build_plan(std::span<const grouping::FileGroup> groups,
                                         const naming::NamingEngine& engine,
                                         const std::optional<fs::path>& destination, bool in_place) {
  auto targets = plan_targets(groups, engine, destination, in_place);
  if (!targets) return std::move(targets).error();
  std::vector<PlanItem> plan;
  plan.reserve(targets->size());
  auto target = targets->begin();
  for (const grouping::FileGroup& group : groups) {
    for (const mxf::MxfFile& file : group.files) plan.push_back({file, std::move(*target++)});
  }
  return plan;
}

TargetCheck check_targets(const std::vector<PlanItem>& plan) {
  TargetCheck out;
  out.taken.reserve(plan.size());
  // Items by paths::key: equal keys, equal component by component. The counts stay where they
  // are while the map grows.
  std::unordered_map<std::string, std::size_t> alike;
  alike.reserve(plan.size());
  std::vector<const std::size_t*> count_of;
  count_of.reserve(plan.size());
  for (const PlanItem& item : plan) {
    std::error_code ec;
    const bool exists = fs::exists(item.target, ec) && !ec;
    const bool taken = exists && !paths::equal(item.target, item.file.path);
    out.taken.push_back(taken);
    if (taken) out.conflicts.push_back("target exists: " + shown(item.target));
    auto [count, first] = alike.try_emplace(paths::key(item.target), 0);
    ++count->second;
    count_of.push_back(&count->second);
    if (!first) out.conflicts.push_back("duplicate target: " + shown(item.target));
    // No file system here takes a longer name; better said now than by a failure halfway through.
    if (file_name_bytes(item.target) > kMaxNameBytes) {
      out.conflicts.push_back("target name longer than 255 bytes: " + shown(item.target.filename()));
    }
  }
  out.alike.reserve(plan.size());
  for (const std::size_t* count : count_of) out.alike.push_back(*count);
  return out;
}

std::vector<std::string> check_conflicts(const std::vector<PlanItem>& plan) { return check_targets(plan).conflicts; }

}  // namespace zelk::pipeline
