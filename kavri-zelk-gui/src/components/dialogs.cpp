#include "components/dialogs.hpp"

#include <webui/runtime.hpp>

#include "state.hpp"

namespace zelk::gui {

using webui::El;
using webui::h;

namespace {
// The frame every dialog shares; the dialog views put their contents inside.
template <class Field>
El modal_if(Field AppState::*field, const char* name) {
  const auto& s = webui::use_context<webui::Signal<AppState>>().get();
  if (!(s.*field)) return webui::nothing();
  return h("div").cls("modal-overlay").attr("data-dialog", name).child(h("div").cls("modal"));
}
}  // namespace

El WizardDialogModal() { return modal_if(&AppState::wizard_dialog, "wizard"); }
El LearnDialogModal() { return modal_if(&AppState::learn_dialog, "learn"); }

}  // namespace zelk::gui
