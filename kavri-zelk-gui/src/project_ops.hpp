#pragma once
// Project operations: the start-up state, the project dialog's state, making a project current and
// loading its settings, creating, switching, renaming, deleting and resetting projects.
// The view's operations take the state signal and hold it for the whole call; those that take
// AppState are called from inside other operations. Each opens its own store and drops it.

#include <optional>
#include <string>

#include "state.hpp"
#include "webui/reactive.hpp"

namespace zelk::gui {

// Opens the project store, applies the stored "_default" settings and restores the last project.
AppState initial_state();
// Start-up: make the last project current again, with the store initial_state opened.
void restore_last_project(AppState& state, MemoryStore& store);
// One of the offers after a successful analysis.
void offer_project_dialog_after_analysis(AppState& state, JobId job_id, const Analysis& analysis);
// The header's button.
void open_project_dialog(webui::Signal<AppState>& state);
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

}  // namespace zelk::gui
