#include <set>

#include "zelk/paths.hpp"
#include "zelk/plan.hpp"
#include "zelk/text.hpp"

namespace zelk::pipeline {

namespace {
std::string shown(const fs::path& path) { return text::decode_lossy(path.native()); }
}  // namespace

std::vector<std::string> check_conflicts(const std::vector<PlanItem>& plan) {
  std::vector<std::string> conflicts;
  std::set<fs::path, paths::Less> seen;  // equal under Less means equal component by component
  for (const PlanItem& item : plan) {
    std::error_code ec;
    bool exists = fs::exists(item.target, ec) && !ec;
    if (exists && !paths::equal(item.target, item.file.path)) {
      conflicts.push_back("target exists: " + shown(item.target));
    }
    if (!seen.insert(item.target).second) conflicts.push_back("duplicate target: " + shown(item.target));
  }
  return conflicts;
}

}  // namespace zelk::pipeline
