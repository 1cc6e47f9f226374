/*
 * Turns groups of files into source-and-target pairs, then looks for clashes among them.
 * build_plan stops at the first error and returns no partial plan, while check_conflicts gathers
 * its findings as text and leaves the decision to the caller. The check is a snapshot: a target
 * can still appear on disk after it.
 */
#include <set>

#include "path_helpers.hpp"
#include "zelk/naming.hpp"
#include "zelk/paths.hpp"
#include "zelk/plan.hpp"
#include "zelk/text.hpp"

namespace zelk::pipeline {

using detail::shown;

Result<std::vector<PlanItem>> build_plan(const std::vector<grouping::FileGroup>& groups,
                                         const naming::NamingEngine& engine,
                                         const std::optional<fs::path>& destination, bool in_place) {
  std::vector<PlanItem> plan;
  for (const grouping::FileGroup& group : groups) {
    for (const mxf::MxfFile& file : group.files) {
      auto name = engine.generate_filename(file, group.resolution);
      if (!name) return std::move(name).error();
      fs::path folder;
      if (in_place) {
        folder = file.path.parent_path();
        // A bare name such as a.mxf has an empty parent; joining to it would make the target
        // depend on the working directory.
        if (folder.empty()) return Error::invalid_pattern("No parent folder for " + shown(file.path));
      } else {
        if (!destination) return Error::invalid_pattern("Destination required unless in-place");
        folder = *destination;
      }
      plan.push_back({file, folder / *name});
    }
  }
  return plan;
}

std::vector<std::string> check_conflicts(const std::vector<PlanItem>& plan) {
  std::vector<std::string> conflicts;
  std::set<fs::path, paths::Less> seen;  // equal under Less means equal component by component
  for (const PlanItem& item : plan) {
    std::error_code ec;
    bool exists = fs::exists(item.target, ec) && !ec;
    // A target that exists because it is the item's own source is no conflict.
    if (exists && !paths::equal(item.target, item.file.path)) {
      conflicts.push_back("target exists: " + shown(item.target));
    }
    // insert reports false for a repeat, so three items with one target give two messages.
    if (!seen.insert(item.target).second) conflicts.push_back("duplicate target: " + shown(item.target));
    // No file system here takes a longer name; better said now than by a failure halfway through.
    if (item.target.filename().native().size() > kMaxNameBytes) {
      conflicts.push_back("target name longer than 255 bytes: " + shown(item.target.filename()));
    }
  }
  return conflicts;
}

}  // namespace zelk::pipeline
