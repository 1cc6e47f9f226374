// The rollback dialog: per folder, the rename point to return to, or none; then Continue or Roll Back.
#pragma once

#include "webui/element.hpp"

namespace zelk::gui {

webui::El RollbackDialogModal();

}  // namespace zelk::gui
