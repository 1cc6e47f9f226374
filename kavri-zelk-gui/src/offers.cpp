// The places where the dialogs attach to job intake, the reducer and start-up. Each dialog's own
// operations fill these in; until then they leave the state as it is.

#include "worker.hpp"

namespace zelk::gui {

void offer_project_dialog_after_analysis(AppState&, JobId, const Analysis&) {}

void open_project_dialog(webui::Signal<AppState>&) {}

void restore_last_project(AppState&, MemoryStore&) {}

}  // namespace zelk::gui
