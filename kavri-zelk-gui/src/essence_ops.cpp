// Clips whose packages reference essences that no scanned file provides: kept on each job, and
// warned about one job at a time.

#include "essence_ops.hpp"

#include <algorithm>

namespace zelk::gui {

std::vector<EssenceGapView> compute_essence_gaps(const std::vector<EssenceGap>& gaps) {
  std::vector<EssenceGapView> views;
  views.reserve(gaps.size());
  for (const EssenceGap& gap : gaps) {
    views.push_back({gap.group, std::string(resolution::display(gap.resolution)), gap.missing.size(), gap.expected});
  }
  return views;
}

void offer_missing_essences(AppState& state, JobId job_id, const Analysis& analysis) {
  const auto groups = grouping::group_files(analysis.files, resolution::kDefaultThresholdMbps);
  std::vector<EssenceGapView> views = compute_essence_gaps(grouping::missing_essences(groups, analysis.files));
  Job* job = state.find_job(job_id);
  if (!job) return;
  job->essence_gaps = std::move(views);
  if (job->essence_gaps.empty()) return;
  if (!state.essence_dialog) {
    state.essence_dialog = EssenceDialog{job_id, {}};
    return;
  }
  // While the dialog is open, later jobs wait; the shown one keeps its place.
  EssenceDialog& dialog = *state.essence_dialog;
  if (dialog.current == job_id) return;
  if (std::find(dialog.queue.begin(), dialog.queue.end(), job_id) != dialog.queue.end()) return;
  dialog.queue.push_back(job_id);
}

void next_essence_dialog(AppState& s) {
  if (!s.essence_dialog) return;
  std::vector<JobId> queue = std::move(s.essence_dialog->queue);
  s.essence_dialog.reset();
  auto next = std::find_if(queue.begin(), queue.end(), [&](JobId id) {
    const Job* job = s.find_job(id);
    return job && !job->essence_gaps.empty();
  });
  if (next == queue.end()) return;
  const JobId id = *next;
  // Jobs skipped on the way stay queued: a new analysis may bring their gaps back.
  std::erase(queue, id);
  s.essence_dialog = EssenceDialog{id, std::move(queue)};
}

void essence_dialog_ok(webui::Signal<AppState>& state) { state.update(next_essence_dialog); }

}  // namespace zelk::gui
