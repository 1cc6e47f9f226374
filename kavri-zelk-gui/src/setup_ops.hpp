#pragma once
// The set-up prompt of a new project: run the wizard, the learn dialog, or both, for a job's media.

#include <string>

#include "state.hpp"
#include "webui/reactive.hpp"

namespace zelk::gui {

// The end of project creation: the prompt for the selected job when it has an analysis, otherwise
// for the first job with one; none without such a job.
void offer_setup_dialog(AppState& state, const std::string& project);
void setup_set_wizard(webui::Signal<AppState>& state, bool on);
void setup_set_learn(webui::Signal<AppState>& state, bool on);
void setup_skip(webui::Signal<AppState>& state);
void setup_continue(webui::Signal<AppState>& state);

}  // namespace zelk::gui
