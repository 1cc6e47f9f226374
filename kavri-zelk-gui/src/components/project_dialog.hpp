// The project dialog: the stored projects with the current one marked, one inline editor or
// confirmation per row, the pending profile import, and the new-project input.
#pragma once

#include "webui/element.hpp"

namespace zelk::gui {

webui::El ProjectDialogModal();

}  // namespace zelk::gui
