#pragma once
// The jobs column: the drop zone and one card per job.

#include <filesystem>
#include <vector>

#include "events.hpp"
#include "state.hpp"
#include "webui/element.hpp"
#include "webui/reactive.hpp"

namespace zelk::gui {

webui::El SourcesColumn();

// Every new folder enters here: one job, selected, then its analysis (or the rollback offer).
void add_job(webui::Signal<AppState> state, const JobSender& sender, std::vector<std::filesystem::path> folders);

// Removes a job from the list; its thread runs on and its later events change nothing.
void remove_job(AppState& state, JobId id);

}  // namespace zelk::gui
