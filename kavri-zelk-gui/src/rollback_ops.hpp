#pragma once
// The rollback dialog: rename points read from a folder's history when it is added again, the queue
// of jobs waiting for their own dialog, and the thread that undoes the chosen points.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "events.hpp"
#include "state.hpp"
#include "webui/reactive.hpp"

namespace zelk::gui {

// The folder's recorded runs as rename points, none when it has no readable history with runs.
// A history that cannot be read sets `unreadable` to "rollback history {path} cannot be read: {error}".
std::optional<RollbackFolderView> rollback_folder_view(const fs::path& folder, std::string* unreadable = nullptr);
// The rename-history check of job intake: one view per folder with recorded runs.
// Each unreadable history adds its text to `unreadable`.
std::vector<RollbackFolderView> rollback_folder_views(const std::vector<fs::path>& folders,
                                                      std::vector<std::string>* unreadable = nullptr);
// Job intake for a folder with rename history: record the folders, open or queue the rollback dialog.
void offer_rollback_dialog(AppState& state, JobId job_id, std::vector<RollbackFolderView> views);
// Takes the open rollback dialog out of the state and opens the next queued job's dialog.
std::optional<RollbackDialog> take_rollback_dialog(AppState& state);
// The dialog's buttons: keep the current names and analyse, or roll back to the chosen points.
void rollback_dialog_continue(webui::Signal<AppState>& state, const JobSender& sender);
void rollback_dialog_rollback(webui::Signal<AppState>& state, const JobSender& sender);
// Body of the rollback-to-point thread: undoes the chosen points, reports one text, analyses again.
void rollback_to_point_worker(const std::vector<RollbackFolderView>& views, const std::vector<fs::path>& folders,
                              const JobSender& sender, JobId job_id);

}  // namespace zelk::gui
