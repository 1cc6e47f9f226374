// The variables help edits a copy of the naming pattern; the settings see it only on OK.

#include "variables_help_ops.hpp"

#include "settings_store.hpp"

namespace zelk::gui {

void open_variables_help(AppState& state) { state.variables_help = state.settings.pattern; }

void variables_help_pattern(webui::Signal<AppState>& state, const std::string& pattern) {
  state.update([&](AppState& s) {
    if (s.variables_help) *s.variables_help = pattern;
  });
}

void variables_help_insert(webui::Signal<AppState>& state, const std::string& placeholder) {
  state.update([&](AppState& s) {
    if (s.variables_help) *s.variables_help += placeholder;
  });
}

void variables_help_apply(webui::Signal<AppState>& state) {
  state.update([](AppState& s) {
    if (!s.variables_help) return;
    // Any text is kept, also an empty one: the plan view reports what the engine makes of it.
    s.settings.pattern = std::move(*s.variables_help);
    s.variables_help.reset();
    persist_settings(s);
  });
}

void variables_help_cancel(webui::Signal<AppState>& state) {
  state.update([](AppState& s) { s.variables_help.reset(); });
}

}  // namespace zelk::gui
