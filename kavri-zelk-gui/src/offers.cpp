// The places where the dialogs attach to job intake, the reducer and start-up. Each dialog's own
// operations fill these in; until then they leave the state as it is.

#include "worker.hpp"

namespace zelk::gui {

void offer_wizard(AppState&, JobId, const Analysis&) {}

void open_wizard(webui::Signal<AppState>&) {}

void open_learn_dialog(webui::Signal<AppState>&) {}

}  // namespace zelk::gui
