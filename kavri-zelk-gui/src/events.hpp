// Messages from worker threads to the UI thread, and the reducer that applies them.
#pragma once

#include <webui/reactive.hpp>

#include "state.hpp"

namespace zelk::gui {

// The event kinds arrive with the job intake and worker threads.
struct JobEvent {};

// Applies one event to the state on the UI thread.
void apply_event(webui::Signal<AppState>& state, JobEvent event);

}  // namespace zelk::gui
