// The modal dialogs the root component mounts; each renders nothing while its field of AppState is unset.
#pragma once

#include "webui/element.hpp"

namespace zelk::gui {

webui::El SlashDialogModal();
webui::El WizardDialogModal();
webui::El LearnDialogModal();
webui::El VariablesHelpDialogModal();
webui::El SetupDialogModal();
webui::El EssenceDialogModal();

}  // namespace zelk::gui
