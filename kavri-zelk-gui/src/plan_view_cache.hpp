#pragma once
// The plan and plan view of the selected job, kept between renders.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "naming_setup.hpp"
#include "state.hpp"

namespace zelk::gui {

// The plan and plan view of the selected job, kept per job and computed again only when what
// they depend on changed: the job's analysis, its slash choices, whether it is ready, and the
// settings that reach the plan. UI thread only.
class PlanViewCache {
 public:
  PlanViewCache();
  ~PlanViewCache();
  PlanViewCache(const PlanViewCache&) = delete;
  PlanViewCache& operator=(const PlanViewCache&) = delete;

  // What selected_plan_view gives, without computing it again while nothing it reads changed.
  // With `first` (cards [first, second) of a long job), a change of the settings may name only
  // those cards at first: names_only() then tells that the next call names the rest and checks.
  const std::optional<PlanView>& view(const AppState& state,
                                      std::optional<std::pair<std::size_t, std::size_t>> first = std::nullopt);
  bool names_only() const;
  // One token per group of the view view() gave last (webui::El::reuse): unchanged while the
  // group reads the same.
  const std::vector<std::uint64_t>& group_tokens() const;
  // The plan behind the view with its conflicts checked again now, for a run to take; none while
  // the selected job has no analysis or planning failed.
  std::optional<JobPlan> plan_to_run(const AppState& state);

 private:
  struct Entry;
  // With `plan`, the kept plan too is made current (a run may have taken it).
  Entry* entry(const AppState& state, std::optional<std::pair<std::size_t, std::size_t>> first = std::nullopt,
               bool plan = false);
  std::map<JobId, std::unique_ptr<Entry>> entries_;
  Entry* last_ = nullptr;
};

// How often the cards in the page were named ahead of a plan view's computation.
std::uint64_t plan_view_first_namings();

}  // namespace zelk::gui
