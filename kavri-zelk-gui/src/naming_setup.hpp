#pragma once
// Naming set-up: from Settings to a naming engine, a dialog's preview and a job's plan. Shared by
// planning, the plan view and its cache: the grouping of an analysis and planning group by group
// under each one's slash rule.

#include <algorithm>
#include <map>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "events.hpp"
#include "state.hpp"
#include "zelk/result.hpp"

namespace zelk::gui {

std::vector<FileGroup> group_analysis(const Analysis& analysis);

// A naming engine from the settings, or the error's display text.
Result<NamingEngine, ErrorText> make_naming_engine(const Settings& settings);
// The new name of the group's first file under `settings` (a dialog's preview), or `fallback` when
// the engine or the name cannot be built.
std::string preview_name(const FileGroup& group, const Settings& settings, const std::string& fallback);
Result<std::vector<PlanItem>, ErrorText> plan_for_groups(const std::vector<FileGroup>& groups, const Settings& settings,
                                                         const std::map<std::string, SlashChoice>& slash_choices);

struct JobPlan {
  std::vector<PlanItem> plan;
  std::vector<std::string> conflicts;
};
Result<JobPlan, ErrorText> build_job_plan(const Analysis& analysis, const Settings& settings,
                                          const std::map<std::string, SlashChoice>& slash_choices);

// Plans the groups with `plan` (build_plan, or plan_targets for the targets alone). A group's
// engine differs from the next one's only by a slash choice: one engine per distinct choice, not
// per group (building an engine costs far more than naming a file).
template <class Item, class Plan>
Result<std::vector<Item>, ErrorText> plan_by_rule(std::span<const FileGroup> groups, const Settings& settings,
                                                  const std::map<std::string, SlashChoice>& slash_choices, Plan plan) {
  std::map<std::pair<std::string, std::string>, Result<NamingEngine, ErrorText>> engines;
  auto engine_for = [&](const std::pair<std::string, std::string>& rule) -> auto& {
    auto found = engines.find(rule);
    if (found == engines.end()) {
      Settings own = settings;
      own.slash_mode = rule.first;
      own.slash_separator = rule.second;
      found = engines.emplace(rule, make_naming_engine(own)).first;
    }
    return found->second;
  };
  const std::pair<std::string, std::string> common{settings.slash_mode, settings.slash_separator};
  const bool one_rule =
      std::none_of(groups.begin(), groups.end(), [&](const FileGroup& g) { return slash_choices.count(g.name) > 0; });
  if (one_rule) {
    // Every group under the same engine: planned in one pass, as group by group would.
    auto& engine = engine_for(common);
    if (!engine.ok()) {
      if (groups.empty()) return std::vector<Item>{};
      return engine.error();
    }
    auto items = plan(std::span<const FileGroup>(groups), *engine);
    if (!items.ok()) return ErrorText{items.error().display()};
    return std::move(items).value();
  }
  std::vector<Item> all;
  for (const FileGroup& group : groups) {
    auto rule = common;
    if (auto it = slash_choices.find(group.name); it != slash_choices.end()) {
      rule = {it->second.mode, it->second.separator};
    }
    auto& engine = engine_for(rule);
    if (!engine.ok()) return engine.error();
    auto items = plan(std::span<const FileGroup>(&group, 1), *engine);
    if (!items.ok()) return ErrorText{items.error().display()};
    for (auto& item : *items) all.push_back(std::move(item));
  }
  return all;
}

}  // namespace zelk::gui
