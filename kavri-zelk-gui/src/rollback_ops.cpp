// The rollback dialog: rename points read from a folder's history when it is added again, the queue
// of jobs waiting for their own dialog, and the thread that undoes the chosen points.

#include "rollback_ops.hpp"

#include <fmt/format.h>

#include <exception>

#include "events.hpp"
#include "worker.hpp"
#include "zelk/text.hpp"

namespace zelk::gui {
namespace {

RenamePointView point_view(const RollbackRecord& run) {
  RenamePointView point;
  point.created_utc = run.created_utc;
  point.operation = run.operation;
  if (!run.entries.empty()) {
    point.sample_original = file_name_text(run.entries.front().original_path);
    point.sample_current = file_name_text(run.entries.front().new_path);
  }
  point.files = run.entries.size();
  point.undoable = run.count_status(EntryStatus::Done);
  return point;
}

// Undoes every chosen point and sums the outcome up in one text; the files not restored go into
// `failures`.
std::string roll_back_points(const std::vector<RollbackFolderView>& views,
                             std::vector<std::pair<std::string, std::string>>& failures) {
  UndoTally tally;
  std::optional<std::string> first_error;
  for (const RollbackFolderView& view : views) {
    if (!view.selected) continue;
    auto outcomes = rollback::execute_from(view.folder, static_cast<std::size_t>(*view.selected));
    if (!outcomes.ok()) {
      ++tally.failed;
      if (!first_error) {
        first_error = fmt::format("{}: {}", text::decode_lossy(view.folder.native()), outcomes.error().display());
      }
      continue;
    }
    tally.add(*outcomes);
  }
  failures = std::move(tally.failures);
  if (first_error) return fmt::format("Rollback failed: {}", *first_error);
  if (tally.restored + tally.failed > 0) {
    return fmt::format("Rollback complete: {} restored, {} failed", tally.restored, tally.failed);
  }
  return "No rollback — keeping current names";
}

}  // namespace

std::optional<RollbackFolderView> rollback_folder_view(const fs::path& folder, std::string* unreadable) {
  fs::path bad_file;
  auto history = rollback::load_history(folder, fsops::system_calls(), &bad_file);
  if (!history.ok()) {
    // Said on the job, so an unreadable history is not mistaken for a folder never renamed.
    if (unreadable && !bad_file.empty())
      *unreadable = rollback::unreadable_history(bad_file, history.error()).display();
    return std::nullopt;
  }
  if (history->runs.empty()) return std::nullopt;
  RollbackFolderView view;
  view.selected = 0;
  view.folder = folder;
  for (const RollbackRecord& run : history->runs) view.points.push_back(point_view(run));
  return view;
}

std::vector<RollbackFolderView> rollback_folder_views(const std::vector<fs::path>& folders,
                                                      std::vector<std::string>* unreadable) {
  std::vector<RollbackFolderView> views;
  for (const fs::path& folder : folders) {
    std::string why;
    if (auto view = rollback_folder_view(folder, &why)) views.push_back(std::move(*view));
    if (unreadable && !why.empty()) unreadable->push_back(std::move(why));
  }
  return views;
}

void offer_rollback_dialog(AppState& state, JobId job_id, std::vector<RollbackFolderView> views) {
  if (const Job* job = state.find_job(job_id)) {
    if (auto store = MemoryStore::open(); store.ok()) {
      const std::string key = state.project_key();
      for (const fs::path& folder : job->folders) (void)store->record_folder(key, folder);
    }
  }
  if (state.rollback_dialog) {
    state.rollback_dialog->queue.push_back(job_id);
  } else {
    state.rollback_dialog = RollbackDialog{std::move(views), {}, job_id};
  }
}

std::optional<RollbackDialog> take_rollback_dialog(AppState& state) {
  std::optional<RollbackDialog> taken = std::move(state.rollback_dialog);
  state.rollback_dialog.reset();
  if (!taken) return taken;
  // A queued job that was removed meanwhile is passed over. One whose history has gone still gets its
  // dialog, without folders: only the dialog ends its waiting state.
  for (std::size_t i = 0; i < taken->queue.size(); ++i) {
    const Job* job = state.find_job(taken->queue[i]);
    if (!job) continue;
    RollbackDialog next;
    next.folders = rollback_folder_views(job->folders);
    next.queue.assign(taken->queue.begin() + static_cast<std::ptrdiff_t>(i) + 1, taken->queue.end());
    next.job_id = job->id;
    state.rollback_dialog = std::move(next);
    break;
  }
  return taken;
}

void rollback_dialog_continue(webui::Signal<AppState>& state, const JobSender& sender) {
  std::optional<JobId> job_id;
  std::vector<fs::path> folders;
  state.update([&](AppState& s) {
    auto dialog = take_rollback_dialog(s);
    if (!dialog) return;
    job_id = dialog->job_id;
    if (Job* job = s.find_job(dialog->job_id)) {
      job->state = JobState::Analyzing{0, 0};
      folders = job->folders;
    }
  });
  if (job_id) start_analysis(sender, *job_id, std::move(folders));
}

void rollback_dialog_rollback(webui::Signal<AppState>& state, const JobSender& sender) {
  std::optional<RollbackDialog> dialog;
  std::vector<fs::path> folders;
  state.update([&](AppState& s) {
    dialog = take_rollback_dialog(s);
    if (!dialog) return;
    if (const Job* job = s.find_job(dialog->job_id)) folders = job->folders;
  });
  if (!dialog) return;
  spawn_worker([views = std::move(dialog->folders), folders = std::move(folders), sender, id = dialog->job_id] {
    rollback_to_point_worker(views, folders, sender, id);
  });
}

void rollback_to_point_worker(const std::vector<RollbackFolderView>& views, const std::vector<fs::path>& folders,
                              const JobSender& sender, JobId job_id) {
  std::string outcome;
  std::vector<std::pair<std::string, std::string>> failures;
  try {
    outcome = roll_back_points(views, failures);
  } catch (const std::exception& e) {
    outcome = fmt::format("Rollback failed: {}", e.what());
  } catch (...) {
    outcome = "Rollback failed: unexpected error";
  }
  // Whatever the outcome, the job is analysed again so its names show what is on disk now.
  sender.send(JobEvent::RollbackFinished{job_id, SuccessText{std::move(outcome)}, std::move(failures)});
  analysis_worker(sender, job_id, folders);
}

}  // namespace zelk::gui
