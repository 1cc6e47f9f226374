// The set-up prompt after a project was created: the wizard and audio-label choices, Continue and Skip.
#pragma once

#include "webui/element.hpp"

namespace zelk::gui {

webui::El SetupDialogModal();

}  // namespace zelk::gui
