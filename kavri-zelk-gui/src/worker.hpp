// Operations on the interface state, called from event handlers on the UI thread.
#pragma once

#include <webui/reactive.hpp>

#include "state.hpp"

namespace zelk::gui {

// The first state of the window.
AppState initial_state();

// Header actions; their dialogs arrive with the project, wizard and learn operations.
void open_project_dialog(webui::Signal<AppState>& state);
void open_wizard(webui::Signal<AppState>& state);
void open_learn_dialog(webui::Signal<AppState>& state);

}  // namespace zelk::gui
