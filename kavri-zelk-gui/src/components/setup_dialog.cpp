/*
 * Builds the prompt that follows the creation of a project, from the setup record in AppState, or
 * nothing when there is none. Two option rows write their flags into the state through setter
 * functions. Continue and Skip pass only the state on, so the choices have to be in the record by
 * then.
 */
#include "components/setup_dialog.hpp"

#include <fmt/format.h>

#include "setup_ops.hpp"
#include "webui/runtime.hpp"

namespace zelk::gui {

using webui::El;
using webui::Event;
using webui::h;
using StateSignal = webui::Signal<AppState>;

namespace {

using SetFlag = void (*)(StateSignal&, bool);

// A row that flips its choice on a click anywhere; the checkbox keeps its own click to itself and
// sets the choice from its new state, so a click on it counts once.
El option_row(StateSignal state, bool on, SetFlag set, const char* name, const char* sub) {
  El box = h("input");
  box.attr("type", "checkbox").checked(on).stop("click").on_change([state, set](const Event& ev) mutable {
    set(state, ev.checked);
  });
  // Both handlers write a definite value instead of toggling what is stored. With on false, a
  // click on the row sets true, and the checkbox reports its new state, also true, so two events
  // from the same render agree.
  El row = h("div");
  row.cls(on ? "slash-option selected" : "slash-option")
      .on_click([state, set, on](const Event&) mutable { set(state, !on); })
      .child(h("label")
                 .cls("wizard-angle-row")
                 .children(std::move(box), h("div")
                                               .cls("setup-option-text")
                                               .children(h("span").cls("project-option-name").text(name),
                                                         h("span").cls("setup-option-sub").text(sub))));
  return row;
}

}  // namespace

El SetupDialogModal() {
  auto state = webui::use_context<StateSignal>();
  if (!state.get().setup_dialog) return webui::nothing();
  const SetupDialog prompt = *state.get().setup_dialog;

  El modal = h("div");
  modal.cls("modal");
  modal.child(h("div").cls("modal-title").text(fmt::format("Set up {}", prompt.project)));
  modal.child(
      h("div").cls("modal-sub").text("New project created. Set it up now, or skip and do it later from the header."));
  // The setter decides which flag the row controls, and prompt.wizard must be the flag that setter
  // writes, or the row would show another choice than it changes.
  modal.child(option_row(state, prompt.wizard, setup_set_wizard, "Set up Metadata Wizard",
                         "Work out the naming convention from your files — one camera angle is enough."));
  modal.child(option_row(state, prompt.learn, setup_set_learn, "Set up Audio Labels",
                         "Label each camera's audio channels (Mix, Iso, …) for naming."));
  // Continue has the first focus and so accepts the choices as they stand, while Escape goes to
  // Skip.
  modal.child(
      h("div")
          .cls("modal-actions")
          .children(
              h("button").cls("btn primary").default_focus().text("Continue").on_click([state](const Event&) mutable {
                setup_continue(state);
              }),
              h("button").cls("btn").escape_action().text("Skip").on_click(
                  [state](const Event&) mutable { setup_skip(state); })));
  return h("div")
      .cls("modal-overlay")
      .attr("data-dialog", "setup")
      .layer(std::to_string(prompt.job_id))
      .child(std::move(modal));
}

}  // namespace zelk::gui
