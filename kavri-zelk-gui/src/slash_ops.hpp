#pragma once
// The slash dialog: how a package name holding '/' becomes a file name, asked once per name.

#include <optional>
#include <string>
#include <vector>

#include "state.hpp"
#include "webui/reactive.hpp"

namespace zelk::gui {

// Distinct package names holding '/', in order of first appearance.
std::vector<std::string> slash_package_names(const std::vector<MxfFile>& files);
// The file name the group called `package_name` gets under one slash rule; empty text when there is
// no such group, the name itself when it cannot be generated.
std::string slash_preview(const std::vector<MxfFile>& files, const Settings& settings, const std::string& package_name,
                          const std::string& mode);
// The dialog for the first of `names` (never empty); the others wait in `remaining`.
SlashDialog make_slash_dialog(JobId job_id, const std::vector<MxfFile>& files, const Settings& settings,
                              std::vector<std::string> names, std::optional<SlashChoice> earlier);
// One of the offers after a successful analysis.
void offer_slash_dialog(AppState& state, JobId job_id, const Analysis& analysis);
void slash_dialog_ok(webui::Signal<AppState>& state);
void slash_dialog_apply_all(webui::Signal<AppState>& state);
void slash_dialog_remember(webui::Signal<AppState>& state);

}  // namespace zelk::gui
