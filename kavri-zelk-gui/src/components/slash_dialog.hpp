// The '/' question: the name being decided, the three rules with their previews, OK / Apply to All /
// Remember.
#pragma once

#include "webui/element.hpp"

namespace zelk::gui {

webui::El SlashDialogModal();

}  // namespace zelk::gui
