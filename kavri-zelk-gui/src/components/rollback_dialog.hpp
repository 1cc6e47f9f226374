// The rollback dialog: per folder, the rename point to return to, or none; then Continue or Roll Back.
#pragma once

#include <cstddef>

#include "webui/element.hpp"

namespace zelk::gui {

// A folder row lists this many of the newest rename points, then point 0 (the default choice);
// the points between are counted in a note. Real productions record far fewer runs.
inline constexpr std::size_t kListedRenamePoints = 100;

webui::El RollbackDialogModal();

}  // namespace zelk::gui
