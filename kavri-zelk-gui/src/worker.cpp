#include "worker.hpp"

namespace zelk::gui {

AppState initial_state() { return AppState{}; }

void open_project_dialog(webui::Signal<AppState>&) {}
void open_wizard(webui::Signal<AppState>&) {}
void open_learn_dialog(webui::Signal<AppState>&) {}

}  // namespace zelk::gui
