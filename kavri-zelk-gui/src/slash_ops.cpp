// The '/' question after an analysis: which rule turns a package name with '/' into a file name,
// asked one name at a time, answered per job (OK, Apply to All) or for the project (Remember).

#include "slash_ops.hpp"

#include <algorithm>
#include <utility>

#include "naming_setup.hpp"
#include "settings_store.hpp"

namespace zelk::gui {

std::vector<std::string> slash_package_names(const std::vector<MxfFile>& files) {
  std::vector<std::string> names;
  for (const MxfFile& file : files) {
    // The reference points into `files`, so a name is copied only when it is kept. Names "A/1",
    // "B", "A/1", "C/2" give "A/1", "C/2".
    const std::string& name = file.metadata.package_name;
    if (name.find('/') == std::string::npos) continue;
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
  return names;
}

std::string slash_preview(const std::vector<MxfFile>& files, const Settings& settings, const std::string& package_name,
                          const std::string& mode) {
  // Grouping runs afresh on each call, so building one dialog groups the job's files three times,
  // once per rule.
  const std::vector<FileGroup> groups = grouping::group_files(files, resolution::kDefaultThresholdMbps);
  auto group = std::find_if(groups.begin(), groups.end(), [&](const FileGroup& g) { return g.name == package_name; });
  if (group == groups.end() || group->files.empty()) return {};
  // Only the rule changes: the separator stays the settings' one, whatever the dialog picked.
  Settings own = settings;
  // The rule is set on a copy, so previewing leaves the caller's settings as they were.
  own.slash_mode = mode;
  return preview_name(*group, own, package_name);
}

// `names` must hold at least one entry, since front() and begin() + 1 are undefined on an empty
// vector. Both callers check for that first.
SlashDialog make_slash_dialog(JobId job_id, const std::vector<MxfFile>& files, const Settings& settings,
                              std::vector<std::string> names, std::optional<SlashChoice> earlier) {
  SlashDialog dialog;
  dialog.package_name = std::move(names.front());
  dialog.remaining.assign(std::make_move_iterator(names.begin() + 1), std::make_move_iterator(names.end()));
  // After an OK, `earlier` carries the answer just given, so the next name starts with it
  // preselected. The first dialog starts from the settings instead.
  dialog.choice = earlier ? std::move(*earlier) : SlashChoice{settings.slash_mode, settings.slash_separator};
  dialog.preview_left = slash_preview(files, settings, dialog.package_name, "left");
  dialog.preview_right = slash_preview(files, settings, dialog.package_name, "right");
  dialog.preview_combine = slash_preview(files, settings, dialog.package_name, "combine");
  dialog.job_id = job_id;
  return dialog;
}

void offer_slash_dialog(AppState& state, JobId job_id, const Analysis& analysis) {
  // A remembered rule ends the questions: slash_dialog_remember sets this flag.
  if (state.settings.mode != "package_name" || state.settings.slash_remembered) return;
  std::vector<std::string> names = slash_package_names(analysis.files);
  if (names.empty()) return;
  // A dialog of another job, or of this job's earlier analysis, gives way either way.
  state.slash_dialog.reset();
  const Job* job = state.find_job(job_id);
  if (!job || !job->analysis) return;
  state.slash_dialog = make_slash_dialog(job_id, job->analysis->files, state.settings, std::move(names), std::nullopt);
}

namespace {

// The exchange leaves the state's optional empty. A plain move would leave it engaged with a
// moved-from dialog, which would still count as open.
std::optional<SlashDialog> take_dialog(AppState& s) { return std::exchange(s.slash_dialog, std::nullopt); }

// Records the dialog's choice for its name and, when `all`, for every remaining name.
void record_choices(AppState& s, const SlashDialog& dialog, bool all) {
  Job* job = s.find_job(dialog.job_id);
  if (!job) return;
  // A name answered before gets the new choice in place of the old one.
  job->slash_choices.insert_or_assign(dialog.package_name, dialog.choice);
  if (!all) return;
  for (const std::string& name : dialog.remaining) job->slash_choices.insert_or_assign(name, dialog.choice);
}

}  // namespace

void slash_dialog_ok(webui::Signal<AppState>& state) {
  state.update([](AppState& s) {
    std::optional<SlashDialog> taken = take_dialog(s);
    if (!taken) return;
    SlashDialog& dialog = *taken;
    // Recording has to come before the next dialog is built, because that step moves `remaining`
    // and `choice` out of this one.
    record_choices(s, dialog, false);
    const Job* job = s.find_job(dialog.job_id);
    if (dialog.remaining.empty() || !job || !job->analysis) return;
    // With "A/1", "B/2", "C/3", the first OK stores "A/1" and opens "B/2" with "C/3" remaining.
    // The third OK finds nothing remaining and leaves the dialog closed.
    s.slash_dialog = make_slash_dialog(dialog.job_id, job->analysis->files, s.settings, std::move(dialog.remaining),
                                       std::move(dialog.choice));
  });
}

void slash_dialog_apply_all(webui::Signal<AppState>& state) {
  state.update([](AppState& s) {
    std::optional<SlashDialog> taken = take_dialog(s);
    if (!taken) return;
    SlashDialog& dialog = *taken;
    record_choices(s, dialog, true);
  });
}

void slash_dialog_remember(webui::Signal<AppState>& state) {
  state.update([](AppState& s) {
    std::optional<SlashDialog> taken = take_dialog(s);
    if (!taken) return;
    SlashDialog& dialog = *taken;
    // If the job is gone this records nothing, but the project's settings below are still changed
    // and saved.
    record_choices(s, dialog, true);
    s.settings.slash_mode = dialog.choice.mode;
    s.settings.slash_separator = dialog.choice.separator;
    s.settings.slash_remembered = true;
    // The save reads the settings from the state, so it must follow the three assignments.
    persist_settings_as(s, s.project_key());
  });
}

}  // namespace zelk::gui
