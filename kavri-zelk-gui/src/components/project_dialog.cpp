/*
 * Builds the project dialog from the record that AppState holds while it is open, and builds
 * nothing when no record is set. Each project row shows one of three bodies: the rename editor, a
 * confirmation, or the plain option row with its icon buttons. The handlers hold the state signal
 * and pass their events to project operations, which get the state and at most a project name or a
 * typed text. The drafts of both text inputs therefore live in the record, and each render reads
 * them back. Clicks inside a row's controls are stopped, because a click on the row itself
 * switches project.
 */
#include "components/project_dialog.hpp"

#include <fmt/format.h>

#include "profile_transfer.hpp"
#include "project_ops.hpp"
#include "state.hpp"
#include "webui/runtime.hpp"
#include "zelk/text.hpp"

namespace zelk::gui {

using webui::El;
using webui::Event;
using webui::h;
using webui::Signal;

namespace {

// Passed as the stop argument of El::on, so the event does not travel on to the enclosing
// elements. Without it a click on Delete or Export would also switch to that row's project.
constexpr bool kStop = true;

// A name of nothing but white space counts as blank: "  " trims to "" and keeps the Save or Create
// button disabled.
bool blank(const std::string& text) { return text::trim(text).empty(); }

// The action takes no event, so callers can pass a plain closure; it is moved into the click
// handler, which then owns it.
El small_button(const char* classes, const char* label, std::function<void()> action) {
  return h("button").cls(classes).text(label).on(
      "click", [action = std::move(action)](const Event&) { action(); }, kStop);
}

// The glyph alone says little, so the title carries the meaning. The element is returned
// unfinished on purpose: rename_editor still chains disabled() onto it.
El icon_button(const char* classes, const char* title, const char* glyph, std::function<void()> action) {
  return h("button").cls(classes).title(title).text(glyph).on(
      "click", [action = std::move(action)](const Event&) { action(); }, kStop);
}

// The input shows d.rename_value and reports every edit back to the state, so the draft outlives a
// new render. The div stops clicks as a whole, since a click that sets the cursor in the input
// would otherwise reach project_row and switch project.
El rename_editor(Signal<AppState> state, const ProjectDialog& d) {
  return h("div")
      .cls("project-rename-row")
      .stop("click")
      .children(
          h("input")
              .attr("type", "text")
              .value(d.rename_value)
              .on_input([state](const Event& e) mutable { project_dialog_rename_value(state, e.value); })
              // Stopped here: Escape ends the rename, not the whole dialog.
              .on(
                  "keydown",
                  [state](const Event& e) mutable {
                    // Other keys do nothing here, but the stop below holds for every key typed in
                    // this input, not just for these two.
                    if (e.key == "Enter") project_dialog_confirm_rename(state);
                    if (e.key == "Escape") project_dialog_cancel_rename(state);
                  },
                  kStop),
          icon_button("btn icon success", "Save rename", "✓",
                      [state]() mutable { project_dialog_confirm_rename(state); })
              .disabled(blank(d.rename_value)),
          icon_button("btn icon", "Cancel rename", "✕", [state]() mutable { project_dialog_cancel_rename(state); }));
}

// Used for both delete and reset; the caller supplies the question and both callbacks, so nothing
// here knows which one is asked. The row stops clicks, so that one landing between the buttons
// neither answers the question nor switches project.
El confirmation(std::string question, const char* confirm_label, std::function<void()> confirm,
                std::function<void()> cancel) {
  return h("div")
      .cls("project-delete-row")
      .stop("click")
      .children(h("span").cls("project-delete-label").text(std::move(question)),
                small_button("btn danger small", confirm_label, std::move(confirm)),
                small_button("btn small", "Cancel", std::move(cancel)));
}

// The label is only shown. The handlers capture the name by value, because that is what the
// operations use to find the project and because the reference parameter ends with this call.
El option_row(Signal<AppState> state, const std::string& name, const std::string& label) {
  El actions = h("div").cls("project-actions");
  actions.child(icon_button("btn icon", "Export profile (settings + audio labels)", "⇩",
                            [state, name]() mutable { project_dialog_export_profile(state, name); }));
  actions.child(icon_button("btn icon", "Reset settings to defaults", "↺",
                            [state, name]() mutable { project_dialog_start_reset(state, name); }));
  // The default project can be exported and reset, but it gets no rename or delete button.
  if (name != kDefaultProject) {
    actions.child(icon_button("btn icon", "Rename project", "✎",
                              [state, name]() mutable { project_dialog_start_rename(state, name); }));
    actions.child(icon_button("btn icon danger", "Delete project", "🗑",
                              [state, name]() mutable { project_dialog_start_delete(state, name); }));
  }
  return h("div")
      .cls("project-option-row")
      .children(h("span").cls("project-option-name").text(label), std::move(actions));
}

// Chooses the body of one row by comparing its name with the record's renaming, deleting and
// resetting fields. Only the matching row changes its body, while the others keep their option
// buttons.
El project_row(Signal<AppState> state, const ProjectDialog& d, const std::optional<std::string>& current,
               const std::string& name) {
  const std::string label = project_label(name);
  // With no project chosen the row labelled "Default" is the current one.
  const bool is_current = current ? name == *current : label == "Default";
  El body;
  // The tests form one chain, so a row has exactly one body. Should the same name stand in two of
  // the fields, the earlier test wins: rename before delete before reset.
  if (d.renaming == name) {
    body = rename_editor(state, d);
  } else if (d.deleting == name) {
    body = confirmation(
        fmt::format("Delete {}?", label), "Delete",
        [state, name]() mutable { project_dialog_confirm_delete(state, name); },
        [state]() mutable { project_dialog_cancel_delete(state); });
  } else if (d.resetting == name) {
    body = confirmation(
        fmt::format("Reset {} to defaults?", label), "Reset",
        [state, name]() mutable { project_dialog_confirm_reset(state, name); },
        [state]() mutable { project_dialog_cancel_reset(state); });
  } else {
    body = option_row(state, name, label);
  }
  // The click handler sits on the outer element, so the whole row is the target except where the
  // body stops the click. The key is the project name, which ties the row to its project rather
  // than to its place in the list.
  return h("div")
      .cls(is_current ? "slash-option project-option selected" : "slash-option project-option")
      .key(name)
      .pressable()
      .on_click([state, name](const Event&) mutable { switch_project(state, name); })
      .child(std::move(body));
}

// The three handlers pass only the state, so the operations depend on the collision still being
// pending there. The copy name shown was settled before this render and is not worked out here.
El collision_note(Signal<AppState> state, const ImportCollision& c) {
  return h("div")
      .cls("modal-note")
      .children(h("div")
                    .cls("banner-title")
                    .text(fmt::format("A project named '{}' already exists here.", c.profile.project)),
                webui::text(fmt::format("Overwrite its settings with the profile, or import as a copy named '{}'?",
                                        c.copy_name)),
                h("div")
                    .cls("modal-actions")
                    .style("margin-top: 8px;")
                    .children(small_button("btn danger small", "Overwrite",
                                           [state]() mutable { project_dialog_import_overwrite(state); }),
                              small_button("btn primary small", "Import as copy",
                                           [state]() mutable { project_dialog_import_copy(state); }),
                              small_button("btn small", "Cancel",
                                           [state]() mutable { project_dialog_import_cancel(state); })));
}

}  // namespace

El ProjectDialogModal() {
  auto state = webui::use_context<Signal<AppState>>();
  const AppState& s = state.get();
  if (!s.project_dialog) return webui::nothing();
  // Copied as a whole, so that everything below is built from the values of this one render.
  const ProjectDialog d = *s.project_dialog;
  const std::optional<std::string> current = s.current_project;

  El modal = h("div").cls("modal");
  modal.child(h("div").cls("modal-title").text("Project"));
  modal.child(
      h("div")
          .cls("modal-sub")
          .text("Each project remembers its naming settings — '/' side, variables pattern and prefix. Settings changes "
                "save to the current project automatically."));
  // The notice, the collision and the mismatch hint do not exclude each other; those that are set
  // appear in this order above the project rows.
  if (d.notice) modal.child(h("div").cls("modal-note").text(*d.notice));
  if (d.import_collision) modal.child(collision_note(state, *d.import_collision));
  if (d.media_mismatch) {
    modal.child(
        h("div")
            .cls("modal-note")
            .text("These files look different from what Default has processed before. Create a new project to keep its "
                  "naming settings separate."));
  }
  for (const std::string& name : d.projects) modal.child(project_row(state, d, current, name));
  // Takes the focus when the dialog opens, so a name can be typed at once.
  modal.child(h("div")
                  .cls("project-new")
                  .children(h("input")
                                .attr("type", "text")
                                .attr("placeholder", "New project name…")
                                .default_focus()
                                .value(d.new_name)
                                .on_input([state](const Event& e) mutable { project_dialog_new_name(state, e.value); })
                                .on_keydown([state](const Event& e) mutable {
                                  // create_project gets no name, so the typed text must already be
                                  // in the record; on_input puts it there with each edit. The
                                  // Create button relies on the same thing.
                                  if (e.key == "Enter") create_project(state);
                                }),
                            h("button")
                                .cls("btn primary")
                                .text("Create")
                                .disabled(blank(d.new_name))
                                .on_click([state](const Event&) mutable { create_project(state); })));
  // Close is also the Escape action. An Escape typed in the rename input does not get this far,
  // because that input stops its key events.
  modal.child(
      h("div")
          .cls("modal-actions")
          .children(h("button")
                        .cls("btn")
                        .title("Load a .zelkprofile.json exported from another Zelk instance")
                        .text("Import profile…")
                        .on_click([state](const Event&) mutable { project_dialog_import_profile(state); }),
                    h("button").cls("btn danger").escape_action().text("Close").on_click([state](const Event&) mutable {
                      close_project_dialog(state);
                    })));
  return h("div").cls("modal-overlay").attr("data-dialog", "project").layer("project").child(std::move(modal));
}

}  // namespace zelk::gui
