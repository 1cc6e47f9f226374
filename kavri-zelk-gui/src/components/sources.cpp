/*
 * Takes folders in as jobs, removes jobs, and draws the jobs column with its drop zone. Dropped
 * and browsed folders both go through add_job, which looks for rename history first. A job without
 * history goes straight to analysis, while one with history waits for the rollback dialog.
 * remove_job also clears the dialogs and queues that refer to the job, so that none is left asking
 * about a job that is gone.
 */
#include "components/sources.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "essence_ops.hpp"
#include "events.hpp"
#include "rollback_ops.hpp"
#include "webui/runtime.hpp"
#include "worker.hpp"

namespace zelk::gui {

using webui::El;
using webui::h;

void add_job(webui::Signal<AppState> state, const JobSender& sender, std::vector<fs::path> folders) {
  // Returns before an id is taken, so an empty list leaves no trace in the state.
  if (folders.empty()) return;
  // Read before the state is taken: the history files are the only file work on the UI thread.
  std::vector<std::string> unreadable;
  std::vector<RollbackFolderView> history = rollback_folder_views(folders, &unreadable);
  const bool has_history = !history.empty();
  JobId id = 0;
  state.update([&](AppState& s) {
    // The id is taken in the same update that adds the job, and kept outside it for the start of
    // the analysis.
    id = s.next_job_id++;
    Job job;
    job.id = id;
    job.folders = folders;
    job.state = has_history ? JobState(JobState::RollbackFound{}) : JobState(JobState::Analyzing{0, 0});
    for (const std::string& why : unreadable) {
      // Several messages become one text, a line each: "a" and "b" give "a\nb". They are kept even
      // when no usable history was found.
      job.rollback_message = job.rollback_message ? *job.rollback_message + "\n" + why : why;
    }
    s.jobs.push_back(std::move(job));
    s.selected_job = id;
    // At most one of the two questions is raised for a new job: the rollback offer comes first,
    // and the project dialog is offered only while the default project is in use.
    if (has_history) {
      offer_rollback_dialog(s, id, std::move(history));
    } else if (s.project_key() == kDefaultProject) {
      s.offer_project_dialog = true;
    }
  });
  // Started after the update, so the job is already in the list when the first event with its id
  // arrives. The folders are moved only here, since the job has its own copy.
  if (!has_history) start_analysis(sender, id, std::move(folders));
}

void remove_job(AppState& state, JobId id) {
  std::erase_if(state.jobs, [id](const Job& j) { return j.id == id; });
  if (state.selected_job == id) state.selected_job.reset();
  // A question about the removed job has nobody left to answer it: its dialog closes, or moves on
  // to the next job waiting for it, and the job leaves the queues.
  if (state.slash_dialog && state.slash_dialog->job_id == id) state.slash_dialog.reset();
  // The id leaves the queue before the next dialog is chosen; the other way round, the removed job
  // could be picked again. The rollback dialog below follows the same order.
  if (state.essence_dialog) {
    std::erase(state.essence_dialog->queue, id);
    if (state.essence_dialog->current == id) next_essence_dialog(state);
  }
  if (state.rollback_dialog) {
    std::erase(state.rollback_dialog->queue, id);
    if (state.rollback_dialog->job_id == id) take_rollback_dialog(state);
  }
}

namespace {

// Until an analysis is there the count is 0, and the folder count appears from two folders on.
std::string sub_line(const Job& job) {
  const std::size_t files = job.analysis ? job.analysis->files.size() : 0;
  if (job.folders.size() > 1) return fmt::format("{} files · {} folders", files, job.folders.size());
  return fmt::format("{} files", files);
}

El job_card(const Job& job, bool selected, webui::Signal<AppState> state) {
  const Chip chip = job.state.chip();
  const JobId id = job.id;
  El card = h("div");
  card.cls(selected ? fmt::format("job-card selectable {} selected", chip.cls)
                    : fmt::format("job-card selectable {}", chip.cls))
      .key(std::to_string(id))
      .on_click([state, id](const webui::Event&) mutable { state.update([&](AppState& s) { s.selected_job = id; }); });
  card.child(h("div").cls("job-title").text(job.title()));
  // The id is padded to at least three digits: 7 is shown as JOB:007, while 1234 stays as it is.
  card.child(h("div").cls("job-sub").text(fmt::format("JOB:{:03} · {}", id, sub_line(job))));
  card.child(h("span").cls("chip " + chip.cls).text(chip.label));
  // A job that is being processed gets no remove button, so it cannot be taken off the list from
  // its card.
  if (!job.state.is<JobState::Processing>()) {
    // The click is stopped here, since the card's own handler would otherwise set selected_job to
    // the id that was just removed.
    card.child(
        h("button")
            .cls("job-remove")
            .title("Remove job")
            .text("✕")
            .on(
                "click",
                [state, id](const webui::Event&) mutable { state.update([&](AppState& s) { remove_job(s, id); }); },
                /*stop=*/true));
  }
  return card;
}

}  // namespace

El SourcesColumn() {
  auto state = webui::use_context<webui::Signal<AppState>>();
  auto sender = webui::use_context<JobSender>();
  auto dragging = webui::use_signal(false);
  const AppState& s = state.get();

  El body = h("div");
  body.cls("column-body");

  El zone = h("div");
  zone.cls(dragging.get() ? "dropzone dragging" : "dropzone")
      // Accepting the drag on enter as well as on every move: a drop right after the pointer
      // came in, before any move over the zone, is taken too.
      .on(
          "dragenter", [dragging](const webui::Event&) mutable { dragging.set(true); }, false, /*prevent=*/true)
      .on("dragleave", [dragging](const webui::Event&) mutable { dragging.set(false); })
      .on("dragover", nullptr, false, /*prevent=*/true)
      .on(
          "drop",
          [dragging, state, sender](const webui::Event& ev) mutable {
            // The drop ends the drag without passing through the dragleave handler, so the
            // highlight has to be cleared here as well.
            dragging.set(false);
            // Each path becomes a job of its own: dropping three folders adds three jobs, and the
            // last one ends up selected. The browse handler below does the same.
            for (const std::string& path : ev.paths) add_job(state, sender, {fs::path(path)});
          },
          false, /*prevent=*/true)
      .on_click([state, sender](const webui::Event&) {
        for (const std::string& folder : webui::choose_folders()) add_job(state, sender, {fs::path(folder)});
      });
  zone.child(h("div").cls("big").text("Drop folders here"));
  zone.child(h("div").cls("small").text("or click to browse — e.g. Avid MediaFiles/MXF/1"));
  body.child(std::move(zone));

  if (s.jobs.empty()) {
    body.child(h("div").cls("analysis-empty").text("No jobs yet.\nDrop a folder of MXF media to get started."));
  }
  // Cards keep the order in which the jobs were added. With no job selected the comparison fails
  // for every card.
  for (const Job& job : s.jobs) body.child(job_card(job, s.selected_job == job.id, state));

  return h("div").cls("column").child(h("div").cls("column-header").child(h("h2").text("Jobs"))).child(std::move(body));
}

}  // namespace zelk::gui
