/*
 * Asks how a '/' in a package name is to be resolved, offering three rules with their previews.
 * Picking a rule only changes the mode in the dialog record; OK, Apply to All and Remember then
 * pass the state to the slash operations, which read the choice from it. Nothing is built while no
 * question is open.
 */
#include "components/slash_dialog.hpp"

#include <fmt/format.h>

#include "slash_ops.hpp"
#include "webui/runtime.hpp"

namespace zelk::gui {

using webui::El;
using webui::Event;
using webui::h;

El SlashDialogModal() {
  auto state = webui::use_context<webui::Signal<AppState>>();
  if (!state.get().slash_dialog) return webui::nothing();
  const SlashDialog dialog = *state.get().slash_dialog;

  struct Option {
    const char* value;
    const char* label;
    // A reference into the local dialog copy, which therefore has to be declared before the
    // options and outlive them. The click handlers live longer than both, so they capture a string
    // of their own and no Option.
    const std::string& preview;
  };
  // The value is both compared with choice.mode and stored in it. If the mode equals none of the
  // three, no row is marked and no rule button takes the focus.
  const Option options[] = {
      {"left", "Take Left", dialog.preview_left},
      {"right", "Take Right", dialog.preview_right},
      {"combine", "Combine", dialog.preview_combine},
  };

  El modal = h("div");
  modal.cls("modal");
  modal.child(h("div").cls("modal-title").text("'/' found in package name"));
  modal.child(h("div").cls("modal-sub").text(dialog.package_name));
  for (const Option& option : options) {
    El pick = h("button");
    // The rule already chosen takes the focus: the dialog opens by itself after an analysis, and a
    // stray Enter must not answer it.
    if (dialog.choice.mode == option.value) pick.default_focus();
    pick.cls("btn option")
        .text(option.label)
        .on_click([state, value = std::string(option.value)](const Event&) mutable {
          // Only the rule: the separator and the previews stay as the dialog was built.
          state.update([&](AppState& s) {
            // The dialog may have been closed since this button was built; the click then changes
            // nothing.
            if (s.slash_dialog) s.slash_dialog->choice.mode = value;
          });
        });
    El row = h("div");
    row.cls(dialog.choice.mode == option.value ? "slash-option selected" : "slash-option")
        .key(option.value)
        .child(std::move(pick))
        .child(h("span").cls("slash-preview").text(option.preview));
    modal.child(std::move(row));
  }
  if (!dialog.remaining.empty()) {
    modal.child(
        h("div")
            .cls("modal-note")
            .text(fmt::format(
                "{} more package name(s) with '/' after this one — OK steps through them, Apply to All uses this "
                "choice for everything, Remember also saves it as this show's default.",
                dialog.remaining.size())));
  }
  modal.child(
      h("div")
          .cls("modal-actions")
          .children(h("button").cls("btn primary").text("OK").on_click([state](const Event&) mutable {
            slash_dialog_ok(state);
          }),
                    h("button").cls("btn primary").text("Apply to All").on_click([state](const Event&) mutable {
                      slash_dialog_apply_all(state);
                    }),
                    h("button")
                        .cls("btn primary")
                        .title("Use for all '/' names in this job and remember as this show's default (ZLK-0014)")
                        .text("Remember")
                        .on_click([state](const Event&) mutable { slash_dialog_remember(state); })));
  // The job id alone would not tell apart two questions of the same job. With the count added, job
  // 7 goes from "7:2" to "7:1" when one name is settled, and so each question has its own layer.
  return h("div")
      .cls("modal-overlay")
      .attr("data-dialog", "slash")
      .layer(fmt::format("{}:{}", dialog.job_id, dialog.remaining.size()))
      .child(std::move(modal));
}

}  // namespace zelk::gui
