#pragma once
// The analysis column: the settings bar, the selected job's groups with their proposed names, and Process.

#include <optional>
#include <string>

#include "events.hpp"
#include "plan_view_cache.hpp"
#include "state.hpp"
#include "webui/element.hpp"
#include "webui/reactive.hpp"

namespace zelk::gui {

webui::El AnalysisColumn();

// Why Process is disabled, or nothing when it may run.
std::optional<std::string> readiness_text(const AppState& state, const std::optional<PlanView>& plan);

// The Process button: runs the plan on screen (`shown`; planned afresh without it) once its targets
// were checked again, and starts the run; does nothing when anything is missing.
void process_selected_job(webui::Signal<AppState> state, const JobSender& sender, PlanViewCache* shown = nullptr);

}  // namespace zelk::gui
