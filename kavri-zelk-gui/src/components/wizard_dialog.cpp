#include "components/wizard_dialog.hpp"

#include <fmt/format.h>

#include "webui/runtime.hpp"
#include "wizard_ops.hpp"

namespace zelk::gui {

using webui::El;
using webui::Event;
using webui::h;
using StateSignal = webui::Signal<AppState>;

// The returned views point at string literals, so a caller may keep them. Without a default case
// the compiler can warn when a new role is not handled; Ignore and values outside the enumeration
// reach the last return.
std::string_view role_label(convention::SegmentRole role) {
  using convention::SegmentRole;
  switch (role) {
    case SegmentRole::Project: return "Project";
    case SegmentRole::Series: return "Series";
    case SegmentRole::Date: return "Date";
    case SegmentRole::Camera: return "Camera";
    case SegmentRole::Rx: return "RX/EP";
    case SegmentRole::Timecode: return "Timecode";
    case SegmentRole::Take: return "Take";
    case SegmentRole::Ignore: break;
  }
  return "Ignore";
}

namespace {

// Has no handler of its own: the angle picker and the remember option each attach theirs to the
// returned element.
El checkbox(bool checked) {
  El box = h("input");
  box.attr("type", "checkbox").checked(checked);
  return box;
}

El angle_picker(StateSignal state, const std::vector<WizardAngle>& angles) {
  std::vector<El> rows;
  bool any = false;
  for (std::size_t i = 0; i < angles.size(); ++i) {
    const WizardAngle& angle = angles[i];
    any = any || angle.selected;
    auto toggle = [state, i](const Event&) mutable { wizard_toggle_angle(state, i); };
    rows.push_back(
        h("div")
            .cls(angle.selected ? "slash-option selected" : "slash-option")
            .key(angle.camera)
            // Preventing the default keeps a click on the label's text from also clicking the checkbox.
            .on("click", toggle, false, true)
            .child(h("label")
                       .cls("wizard-angle-row")
                       .children(
                           // The row's own click handler must not toggle the angle a second time.
                           checkbox(angle.selected).stop("click").on_change(toggle),
                           h("span").cls("project-option-name").text(fmt::format("Camera {}", angle.camera)),
                           h("span").cls("wizard-angle-count").text(fmt::format("{} name(s)", angle.names.size())))));
  }
  El modal = h("div").cls("modal");
  modal.child(h("div").cls("modal-title").text("Project Wizard — files to analyse"))
      .child(
          h("div")
              .cls("modal-sub")
              .text("Choose which camera angles the wizard should look at. One angle is usually enough to work out the "
                    "naming — the convention applies to the whole project."))
      .children(std::move(rows))
      .child(h("div")
                 .cls("modal-actions")
                 .children(h("button")
                               .cls("btn primary")
                               .disabled(!any)
                               .text("Continue")
                               .on_click([state](const Event&) mutable { wizard_confirm_selection(state); }),
                           h("button").cls("btn").escape_action().text("Cancel").on_click(
                               [state](const Event&) mutable { wizard_dialog_skip(state); })));
  return modal;
}

El convention_step(StateSignal state, const WizardDialog& w) {
  std::vector<El> parts;
  for (std::size_t i = 0; i < w.segments.size(); ++i) {
    parts.push_back(h("div")
                        .cls("slash-option selected")
                        .key(std::to_string(i))
                        .children(h("button")
                                      .cls("btn option")
                                      .title("Click to change what this part means")
                                      .text(std::string(role_label(w.segments[i].role)))
                                      .on_click([state, i](const Event&) mutable { wizard_cycle_role(state, i); }),
                                  h("span").cls("slash-preview").text(w.segments[i].text)));
  }
  El modal = h("div").cls("modal");
  modal.child(h("div").cls("modal-title").text("New naming convention"))
      .child(h("div")
                 .cls("modal-sub")
                 .text("Zelk can't read this package name. Confirm what each part means — click a part's label to "
                       "change it."))
      .child(h("div").cls("modal-sub").text(w.sample))
      .children(std::move(parts))
      .child(h("div").cls("modal-sub").text(fmt::format("Preview: {}", w.preview)))
      .child_if(
          !w.remaining.empty(),
          [&] {
            return h("div")
                .cls("modal-note")
                .text(fmt::format(
                    "{} more unreadable package name(s) after this one — OK steps through them, Skip leaves this one "
                    "as-is.",
                    w.remaining.size()));
          })
      .child(h("div")
                 .cls("modal-actions")
                 .children(h("label")
                               .cls("modal-sub")
                               .style("display: flex; align-items: center; gap: 6px; margin-right: auto;")
                               .child(checkbox(w.remember).on_change([state](const Event& ev) mutable {
                                 wizard_set_remember(state, ev.checked);
                               }))
                               .text("Remember for this show"),
                           h("button").cls("btn primary").text("OK").on_click([state](const Event&) mutable {
                             wizard_dialog_ok(state);
                           }),
                           h("button").cls("btn").escape_action().text("Skip").on_click(
                               [state](const Event&) mutable { wizard_dialog_skip(state); })));
  return modal;
}

}  // namespace

El WizardDialogModal() {
  auto state = webui::use_context<StateSignal>();
  const auto& s = state.get();
  if (!s.wizard_dialog) return webui::nothing();
  // The helpers below take references into this copy, so they do not depend on the state's own
  // dialog object.
  const WizardDialog w = *s.wizard_dialog;
  // The layer name changes with the job, the step and the number of names left: job 7 goes from
  // "7:angles:2" to "7:names:2", then "7:names:1" for the next name.
  return h("div")
      .cls("modal-overlay")
      .attr("data-dialog", "wizard")
      .layer(fmt::format("{}:{}:{}", w.job_id, w.angles ? "angles" : "names", w.remaining.size()))
      .child(w.angles ? angle_picker(state, *w.angles) : convention_step(state, w));
}

}  // namespace zelk::gui
