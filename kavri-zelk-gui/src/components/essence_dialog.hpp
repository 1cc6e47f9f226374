// The warning about incomplete packages of one job, with how many further jobs wait.
#pragma once

#include "webui/element.hpp"

namespace zelk::gui {

webui::El EssenceDialogModal();

}  // namespace zelk::gui
