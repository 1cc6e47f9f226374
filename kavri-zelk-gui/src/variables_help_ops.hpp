#pragma once
// The variables help of the Pattern field: it edits a copy of the naming pattern; the settings see
// it only on OK.

#include <string>

#include "state.hpp"
#include "webui/reactive.hpp"

namespace zelk::gui {

void open_variables_help(AppState& state);
void variables_help_pattern(webui::Signal<AppState>& state, const std::string& pattern);
void variables_help_insert(webui::Signal<AppState>& state, const std::string& placeholder);
void variables_help_apply(webui::Signal<AppState>& state);
void variables_help_cancel(webui::Signal<AppState>& state);

}  // namespace zelk::gui
