#pragma once
// Clips whose packages reference essences that no scanned file provides: kept on each job, and
// warned about one job at a time.

#include <vector>

#include "state.hpp"
#include "webui/reactive.hpp"

namespace zelk::gui {

std::vector<EssenceGapView> compute_essence_gaps(const std::vector<EssenceGap>& gaps);
// One of the offers after a successful analysis: keeps the job's gaps and opens or queues the dialog.
void offer_missing_essences(AppState& state, JobId job_id, const Analysis& analysis);
// Closes the missing-essence dialog and opens it for the next queued job that still has gaps.
void next_essence_dialog(AppState& state);
void essence_dialog_ok(webui::Signal<AppState>& state);

}  // namespace zelk::gui
