// The set-up prompt of a new project: run the wizard, the learn dialog, or both, for a job's media.

#include "setup_ops.hpp"

#include <algorithm>
#include <utility>

#include "learn_ops.hpp"
#include "wizard_ops.hpp"

namespace zelk::gui {

void offer_setup_dialog(AppState& state, const std::string& project) {
  const Job* job = state.selected();
  if (!job || !job->analysis) {
    auto it = std::find_if(state.jobs.begin(), state.jobs.end(), [](const Job& j) { return j.analysis.has_value(); });
    job = it == state.jobs.end() ? nullptr : &*it;
  }
  if (!job) return;
  state.setup_dialog = SetupDialog{project, job->id, true, false};
}

void setup_set_wizard(webui::Signal<AppState>& state, bool on) {
  state.update([on](AppState& s) {
    if (s.setup_dialog) s.setup_dialog->wizard = on;
  });
}

void setup_set_learn(webui::Signal<AppState>& state, bool on) {
  state.update([on](AppState& s) {
    if (s.setup_dialog) s.setup_dialog->learn = on;
  });
}

void setup_skip(webui::Signal<AppState>& state) {
  state.update([](AppState& s) { s.setup_dialog.reset(); });
}

void setup_continue(webui::Signal<AppState>& state) {
  std::optional<SetupDialog> prompt;
  state.update([&](AppState& s) { prompt = std::exchange(s.setup_dialog, std::nullopt); });
  if (!prompt) return;
  // The dialogs' own operations take the state themselves, so it is released between the steps.
  if (prompt->wizard) {
    open_wizard(state);
    if (prompt->learn && state.peek().wizard_dialog) {
      state.update([](AppState& s) {
        if (s.wizard_dialog) s.wizard_dialog->learn_after = true;
      });
    }
  } else if (prompt->learn) {
    state.update([&](AppState& s) { s.selected_job = prompt->job_id; });
    open_learn_dialog(state);
  }
}

}  // namespace zelk::gui
