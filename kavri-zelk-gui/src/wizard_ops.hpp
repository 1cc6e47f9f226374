#pragma once
// The naming-convention wizard: learns from sample package names which segment means what, one name
// at a time, and puts the learned convention into the settings.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "state.hpp"
#include "webui/reactive.hpp"

namespace zelk::gui {

// The package name after the settings' '/' rule; the name itself when no engine can be built.
std::string resolved_name(const Settings& settings, std::string_view name);
// The wizard for the names of a fresh analysis in variables mode that nothing can read yet.
std::optional<WizardDialog> wizard_after_analysis(const Settings& settings, JobId job_id,
                                                  const std::vector<MxfFile>& files);
// The convention step for the first of `names` (not empty).
WizardDialog make_wizard_dialog(JobId job_id, const std::vector<MxfFile>& files, const Settings& settings,
                                std::vector<std::string> names);
std::vector<WizardSegment> wizard_segment_roles(const std::vector<std::string>& parts, char32_t delimiter,
                                                const std::optional<NameConvention>& convention);
std::string wizard_preview(const std::vector<MxfFile>& files, const Settings& settings, const std::string& sample,
                           const std::vector<WizardSegment>& segments);
// Moves on to the next name after `finished` was taken out of the state; true when the wizard ended.
bool advance_wizard(AppState& state, WizardDialog finished);
// One of the offers after a successful analysis.
void offer_wizard(AppState& state, JobId job_id, const Analysis& analysis);
// The header's button.
void open_wizard(webui::Signal<AppState>& state);
void wizard_dialog_ok(webui::Signal<AppState>& state);
void wizard_dialog_skip(webui::Signal<AppState>& state);
void wizard_cycle_role(webui::Signal<AppState>& state, std::size_t index);
void wizard_set_remember(webui::Signal<AppState>& state, bool value);
void wizard_toggle_angle(webui::Signal<AppState>& state, std::size_t index);
void wizard_confirm_selection(webui::Signal<AppState>& state);

}  // namespace zelk::gui
