#pragma once
// The plan view model: what the analysis column draws of a job's grouping and plan, computed
// whole or, for the cache, into the rows of a view it keeps.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "state.hpp"

namespace zelk::gui {

PlanView compute_plan_view(const Analysis& analysis, const Settings& settings,
                           const std::map<std::string, SlashChoice>& slash_choices, bool check_conflicts);
// The plan view of the selected job, or none while it has no analysis.
std::optional<PlanView> selected_plan_view(const AppState& state);
// How often a plan view was computed since the program started (for the benchmark).
std::uint64_t plan_view_computations();

// What the plan view takes from the analysis alone: kept while the analysis stays the same, so
// that a change of the settings does not group again.
struct Grouped {
  std::vector<std::string> failures;
  std::vector<FileGroup> groups;
  // One card per group, its rows without new names and conflicts.
  std::vector<GroupView> cards;
  // The files in plan order, copied once; their targets are those of the last planning. A run
  // takes them along (`taken`) and they are copied again when planning needs them next.
  std::vector<PlanItem> plan;
  bool taken = false;

  explicit Grouped(const Analysis& analysis);
  void put_plan_back();
};

// Plans the files again into `view`; `changed[i]` tells whether card i reads differently now.
// With `kept`, the view's cards are this grouping's from an earlier planning and only their rows
// are updated; else they start over from the grouping. Returns whether the kept plan holds this
// planning's targets (false when planning failed).
bool plan_into_view(Grouped& grouped, const Settings& settings, const std::map<std::string, SlashChoice>& slash_choices,
                    bool check, bool kept, PlanView& view, std::vector<char>& changed);

}  // namespace zelk::gui
