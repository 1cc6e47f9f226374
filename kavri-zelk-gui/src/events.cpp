#include "events.hpp"

namespace zelk::gui {

void apply_event(webui::Signal<AppState>&, JobEvent) {}

}  // namespace zelk::gui
