#pragma once
// The controller: operations on AppState, the reducer of job events, and the detached worker threads
// that run analysis, processing, rollback and history loading and answer only through job events.

#include <cstdint>
#include <filesystem>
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


// ---- places the dialogs attach to ----

// The rename-history check of job intake: one view per folder with recorded runs.
std::vector<RollbackFolderView> rollback_folder_views(const std::vector<fs::path>& folders);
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

}  // namespace zelk::gui
