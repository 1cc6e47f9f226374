/*
 * Edits a draft of the variables pattern, either by typing or by inserting placeholders from a
 * fixed table. The draft is the variables_help field of AppState, which also decides whether the
 * dialog is open. Typing and Insert both change it through operations, and OK or Cancel ends the
 * edit.
 */
#include "components/variables_help_dialog.hpp"

#include "variables_help_ops.hpp"
#include "webui/runtime.hpp"

namespace zelk::gui {

using webui::El;
using webui::Event;
using webui::h;

namespace {

// The text is shown, used as the row's key and inserted as it stands, so it must include its
// braces and be unique in the table. Both pointers refer to string literals, which last for the
// whole run.
struct Placeholder {
  const char* text;
  const char* hint;
};

// {package_name} and {uuid} work too but are not offered.
constexpr Placeholder kPlaceholders[] = {
    {"{prefix}", "Static prefix typed above"},
    {"{date}", "Encoded date or package date"},
    {"{timecode_in}", "Start timecode"},
    {"{camera}", "Camera / angle identifier"},
    {"{project}", "Project segment from Wizard"},
    {"{series}", "Series segment from Wizard"},
    {"{rx}", "Record / episode segment from Wizard"},
    {"{group}", "Group from package regex"},
    {"{package_prefix}", "Project, regex prefix, or EVS prefix"},
    {"{take}", "Take from Wizard or EVS"},
    {"{original_8}", "Legacy prefix_camera identifier"},
    {"{resolution}", "HiRes / LoRes / etc."},
    {"{track}", "Track identifier, e.g. V01 / A01"},
};

}  // namespace

El VariablesHelpDialogModal() {
  auto state = webui::use_context<webui::Signal<AppState>>();
  // Tests whether the field is set, not whether it holds text: an empty pattern still opens the
  // dialog.
  if (!state.get().variables_help) return webui::nothing();
  const std::string pattern = *state.get().variables_help;

  El input = h("input");
  // The input shows the draft from the state and writes each edit back to it. That keeps typed
  // text and inserted placeholders in one string, so an Insert builds on what was typed before it.
  input.attr("type", "text").default_focus().value(pattern).on_input([state](const Event& ev) mutable {
    variables_help_pattern(state, ev.value);
  });
  El list = h("div");
  list.cls("learn-channels-list").style("margin-top: 12px; max-height: 260px;");
  for (const Placeholder& p : kPlaceholders) {
    list.child(h("div")
                   .cls("learn-channel-row")
                   .key(p.text)
                   .children(h("code").text(p.text), h("span").cls("learn-hint").text(p.hint),
                             h("button").cls("btn").text("Insert").on_click(
                                 [state, text = std::string(p.text)](const Event&) mutable {
                                   // Passes the handler's own copy of the placeholder; where it
                                   // goes in the draft is up to the operation, which also has the
                                   // current pattern.
                                   variables_help_insert(state, text);
                                 })));
  }

  El modal = h("div");
  modal.cls("modal modal-learn");
  modal.child(h("div").cls("modal-title").text("Variables help"));
  modal.child(h("div").cls("modal-sub").text("Click a placeholder to append it to the pattern."));
  modal.child(h("div").cls("learn-field").children(h("label").text("Pattern"), std::move(input)));
  modal.child(std::move(list));
  // OK passes no pattern, because the draft in the state already holds the last edit. Escape
  // counts as Cancel.
  modal.child(h("div")
                  .cls("modal-actions")
                  .children(h("button").cls("btn primary").text("OK").on_click([state](const Event&) mutable {
                    variables_help_apply(state);
                  }),
                            h("button").cls("btn").escape_action().text("Cancel").on_click(
                                [state](const Event&) mutable { variables_help_cancel(state); })));
  // The layer name is fixed, so it stays the same while the pattern changes with each edit.
  return h("div")
      .cls("modal-overlay")
      .attr("data-dialog", "variables-help")
      .layer("variables-help")
      .child(std::move(modal));
}

}  // namespace zelk::gui
