#pragma once
// Profile export and import from the project dialog; every outcome and failure shows in the
// dialog's notice.

#include <string>

#include "state.hpp"
#include "webui/reactive.hpp"

namespace zelk::gui {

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
