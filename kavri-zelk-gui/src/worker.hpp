#pragma once
// The controller: operations on AppState, the reducer of job events, and the detached worker threads
// that run analysis, processing, rollback and history loading and answer only through job events.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <webui/reactive.hpp>

#include "events.hpp"
#include "state.hpp"

namespace zelk::gui {

// ---- worker threads ----

void start_analysis(JobSender sender, JobId job_id, std::vector<fs::path> folders);
void start_processing(JobSender sender, JobId job_id, std::vector<PlanItem> plan, std::string operation,
                      fs::path folder);
void start_rollback(JobSender sender, JobId job_id, fs::path history_file);
void load_project_history(JobSender sender, std::string project);

// Runs `body` on a detached thread; stops the program when no thread can be started.
void spawn_worker(std::function<void()> body);

// Thread bodies, run synchronously by the launchers' threads (and by tests).
void analysis_worker(const JobSender& sender, JobId job_id, const std::vector<fs::path>& folders);
void processing_worker(const JobSender& sender, JobId job_id, const std::vector<PlanItem>& plan,
                       const std::string& operation, const fs::path& folder);
void rollback_worker(const JobSender& sender, JobId job_id, const fs::path& history_file);
void history_worker(const std::string& project, const JobSender& sender);

// One entry per recorded run of the folders, newest first.
std::vector<ProcessedHistoryEntry> build_history_entries(const std::vector<fs::path>& folders);

// ---- naming set-up and plan view ----

// A naming engine from the settings, or the error's display text.
std::variant<NamingEngine, ErrorText> make_naming_engine(const Settings& settings);
// The new name of the group's first file under `settings` (a dialog's preview), or `fallback` when
// the engine or the name cannot be built.
std::string preview_name(const FileGroup& group, const Settings& settings, const std::string& fallback);
std::variant<std::vector<PlanItem>, ErrorText> plan_for_groups(
    const std::vector<FileGroup>& groups, const Settings& settings,
    const std::map<std::string, SlashChoice>& slash_choices);

struct JobPlan {
  std::vector<PlanItem> plan;
  std::vector<std::string> conflicts;
};
std::variant<JobPlan, ErrorText> build_job_plan(const Analysis& analysis, const Settings& settings,
                                                const std::map<std::string, SlashChoice>& slash_choices);
PlanView compute_plan_view(const Analysis& analysis, const Settings& settings,
                           const std::map<std::string, SlashChoice>& slash_choices, bool check_conflicts);
// The plan view of the selected job, or none while it has no analysis.
std::optional<PlanView> selected_plan_view(const AppState& state);
// How often a plan view was computed since the program started (for the benchmark).
std::uint64_t plan_view_computations();
// How often the cards in the page were named ahead of a plan view's computation.
std::uint64_t plan_view_first_namings();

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

// ---- rollback dialog ----

// The folder's recorded runs as rename points, none when it has no readable history with runs.
// A history that cannot be read sets `unreadable` to "rollback history {path} cannot be read: {error}".
std::optional<RollbackFolderView> rollback_folder_view(const fs::path& folder, std::string* unreadable = nullptr);
// Takes the open rollback dialog out of the state and opens the next queued job's dialog.
std::optional<RollbackDialog> take_rollback_dialog(AppState& state);
// The dialog's buttons: keep the current names and analyse, or roll back to the chosen points.
void rollback_dialog_continue(webui::Signal<AppState>& state, const JobSender& sender);
void rollback_dialog_rollback(webui::Signal<AppState>& state, const JobSender& sender);
// What an undo restored and what it could not, for the job's rollback outcome.
struct UndoTally {
  std::uint64_t restored = 0;
  std::uint64_t failed = 0;
  std::vector<std::pair<std::string, std::string>> failures;  // (new path, error text)
  void add(const std::vector<rollback::UndoOutcome>& outcomes);
};
// Body of the rollback-to-point thread: undoes the chosen points, reports one text, analyses again.
void rollback_to_point_worker(std::vector<RollbackFolderView> views, std::vector<fs::path> folders,
                              JobSender sender, JobId job_id);


// ---- slash names, missing essences, set-up prompt, variables help ----

// Distinct package names holding '/', in order of first appearance.
std::vector<std::string> slash_package_names(const std::vector<MxfFile>& files);
// The file name the group called `package_name` gets under one slash rule; empty text when there is
// no such group, the name itself when it cannot be generated.
std::string slash_preview(const std::vector<MxfFile>& files, const Settings& settings,
                          const std::string& package_name, const std::string& mode);
// The dialog for the first of `names` (never empty); the others wait in `remaining`.
SlashDialog make_slash_dialog(JobId job_id, const std::vector<MxfFile>& files, const Settings& settings,
                              std::vector<std::string> names, std::optional<SlashChoice> earlier);
void slash_dialog_ok(webui::Signal<AppState>& state);
void slash_dialog_apply_all(webui::Signal<AppState>& state);
void slash_dialog_remember(webui::Signal<AppState>& state);

std::vector<EssenceGapView> compute_essence_gaps(const std::vector<EssenceGap>& gaps);
void essence_dialog_ok(webui::Signal<AppState>& state);
// Closes the missing-essence dialog and opens it for the next queued job that still has gaps.
void next_essence_dialog(AppState& state);

// The end of project creation: the prompt for the selected job when it has an analysis, otherwise
// for the first job with one; none without such a job.
void offer_setup_dialog(AppState& state, const std::string& project);
void setup_set_wizard(webui::Signal<AppState>& state, bool on);
void setup_set_learn(webui::Signal<AppState>& state, bool on);
void setup_skip(webui::Signal<AppState>& state);
void setup_continue(webui::Signal<AppState>& state);

void variables_help_pattern(webui::Signal<AppState>& state, const std::string& pattern);
void variables_help_insert(webui::Signal<AppState>& state, const std::string& placeholder);
void variables_help_apply(webui::Signal<AppState>& state);
void variables_help_cancel(webui::Signal<AppState>& state);

// ---- places the dialogs attach to ----

// The rename-history check of job intake: one view per folder with recorded runs.
// Each unreadable history adds its text to `unreadable`.
std::vector<RollbackFolderView> rollback_folder_views(const std::vector<fs::path>& folders,
                                                      std::vector<std::string>* unreadable = nullptr);
// Job intake for a folder with rename history: record the folders, open or queue the rollback dialog.
void offer_rollback_dialog(AppState& state, JobId job_id, std::vector<RollbackFolderView> views);
// The offers after a successful analysis, in the order the reducer runs them.
void offer_slash_dialog(AppState& state, JobId job_id, const Analysis& analysis);
void offer_missing_essences(AppState& state, JobId job_id, const Analysis& analysis);
void offer_wizard(AppState& state, JobId job_id, const Analysis& analysis);
void offer_project_dialog_after_analysis(AppState& state, JobId job_id, const Analysis& analysis);
// The variables help of the Pattern field.
void open_variables_help(AppState& state);
// The header's buttons.
void open_project_dialog(webui::Signal<AppState>& state);
void open_wizard(webui::Signal<AppState>& state);
void open_learn_dialog(webui::Signal<AppState>& state);
// Start-up: make the last project current again, with the store initial_state opened.
void restore_last_project(AppState& state, MemoryStore& store);

// ---- naming-convention wizard ----

// The package name after the settings' '/' rule; the name itself when no engine can be built.
std::string resolved_name(const Settings& settings, std::string_view name);
// The wizard for the names of a fresh analysis in variables mode that nothing can read yet.
std::optional<WizardDialog> wizard_after_analysis(const Settings& settings, JobId job_id,
                                                  const std::vector<MxfFile>& files);
// The convention step for the first of `names` (not empty).
WizardDialog make_wizard_dialog(JobId job_id, const std::vector<MxfFile>& files, const Settings& settings,
                                std::vector<std::string> names);
std::vector<WizardSegment> wizard_segment_roles(const std::vector<std::string>& parts, char32_t delimiter,
                                                const std::optional<NameConvention>& convention);
std::string wizard_preview(const std::vector<MxfFile>& files, const Settings& settings, const std::string& sample,
                           const std::vector<WizardSegment>& segments);
// Moves on to the next name after `finished` was taken out of the state; true when the wizard ended.
bool advance_wizard(AppState& state, WizardDialog finished);
void wizard_dialog_ok(webui::Signal<AppState>& state);
void wizard_dialog_skip(webui::Signal<AppState>& state);
void wizard_cycle_role(webui::Signal<AppState>& state, std::size_t index);
void wizard_set_remember(webui::Signal<AppState>& state, bool value);
void wizard_toggle_angle(webui::Signal<AppState>& state, std::size_t index);
void wizard_confirm_selection(webui::Signal<AppState>& state);

// ---- learn dialog ----

void learn_camera_key(webui::Signal<AppState>& state, const std::string& text);
void learn_channel_label(webui::Signal<AppState>& state, std::size_t index, const std::string& text);
void learn_next_camera(webui::Signal<AppState>& state);
void learn_prev_camera(webui::Signal<AppState>& state);
void learn_set_use_labels(webui::Signal<AppState>& state, bool value);
void learn_apply(webui::Signal<AppState>& state);
void close_learn_dialog(webui::Signal<AppState>& state);
// Track identifiers by their number: A02 before A10 before A100.
bool channel_id_order(std::string_view a, std::string_view b);

// ---- project operations ----
// The view's operations take the state signal and hold it for the whole call; the three that take
// AppState are called from inside other operations. Each opens its own store and drops it.

void close_project_dialog(webui::Signal<AppState>& state);
// Reloads the dialog's list; an empty list when the store cannot be read.
void refresh_project_list(AppState& state);
// Makes the project (none: the default) current, loads its settings and stores it as the last one.
void set_current_project(AppState& state, const std::optional<std::string>& name);
// The project's stored settings; without a row only the naming fields, from "_default".
void apply_project_memory(AppState& state, const std::string& name);
void switch_project(webui::Signal<AppState>& state, const std::string& name);
void create_project(webui::Signal<AppState>& state);
void project_dialog_new_name(webui::Signal<AppState>& state, const std::string& text);
void project_dialog_start_rename(webui::Signal<AppState>& state, const std::string& name);
void project_dialog_rename_value(webui::Signal<AppState>& state, const std::string& text);
void project_dialog_confirm_rename(webui::Signal<AppState>& state);
void project_dialog_cancel_rename(webui::Signal<AppState>& state);
void project_dialog_start_delete(webui::Signal<AppState>& state, const std::string& name);
void project_dialog_confirm_delete(webui::Signal<AppState>& state, const std::string& name);
void project_dialog_cancel_delete(webui::Signal<AppState>& state);
void project_dialog_start_reset(webui::Signal<AppState>& state, const std::string& name);
void project_dialog_confirm_reset(webui::Signal<AppState>& state, const std::string& name);
void project_dialog_cancel_reset(webui::Signal<AppState>& state);

// Profile export and import; every outcome and failure shows in the dialog's notice.
void project_dialog_export_profile(webui::Signal<AppState>& state, const std::string& name);
void project_dialog_import_profile(webui::Signal<AppState>& state);
void project_dialog_import_overwrite(webui::Signal<AppState>& state);
void project_dialog_import_copy(webui::Signal<AppState>& state);
void project_dialog_import_cancel(webui::Signal<AppState>& state);
void finish_profile_import(webui::Signal<AppState>& state, const profile::ProjectProfile& profile);
void finish_profile_import(AppState& state, const profile::ProjectProfile& profile);
void set_profile_notice(webui::Signal<AppState>& state, const std::string& text);
void set_profile_notice(AppState& state, const std::string& text);

}  // namespace zelk::gui
