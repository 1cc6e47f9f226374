#pragma once
// The analysis column: the settings bar, the selected job's groups with their proposed names, and Process.

#include <optional>
#include <string>

#include "state.hpp"
#include "webui/element.hpp"
#include "webui/reactive.hpp"
#include "events.hpp"

namespace zelk::gui {

webui::El AnalysisColumn();

// Why Process is disabled, or nothing when it may run.
std::optional<std::string> readiness_text(const AppState& state, const std::optional<PlanView>& plan);

// The Process button: checks the plan afresh and starts the run; does nothing when anything is missing.
void process_selected_job(webui::Signal<AppState> state, const JobSender& sender);

}  // namespace zelk::gui
