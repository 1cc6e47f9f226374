// The naming pattern editor of the variables mode: the pattern, the placeholders to append, OK and Cancel.
#pragma once

#include "webui/element.hpp"

namespace zelk::gui {

webui::El VariablesHelpDialogModal();

}  // namespace zelk::gui
