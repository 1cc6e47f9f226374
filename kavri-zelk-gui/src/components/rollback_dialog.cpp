/*
 * Builds the rollback question for one job: a block of choices per folder, then Continue and Roll
 * Back. Clicking a choice only writes that folder's selection into the dialog record in AppState;
 * the two buttons hand over to the rollback operations, which find the choices there. Rename
 * points are identified by their index in the folder's list, where 0 is the oldest, and an empty
 * selection means the folder keeps its names.
 */
#include "components/rollback_dialog.hpp"

#include <fmt/format.h>

#include "events.hpp"
#include "rollback_ops.hpp"
#include "webui/runtime.hpp"
#include "zelk/text.hpp"

namespace zelk::gui {

using webui::El;
using webui::h;
using StateSignal = webui::Signal<AppState>;

namespace {

// Writes one folder's choice, when that folder is still in the open dialog.
void select(StateSignal& state, std::size_t folder, std::optional<std::uint64_t> point) {
  // The folder index was captured when the row was built, so it is checked against the dialog as
  // it is at the click. Index 2 in a dialog that now has two folders writes nothing, and neither
  // does a click after the dialog has closed.
  state.update([&](AppState& s) {
    if (s.rollback_dialog && folder < s.rollback_dialog->folders.size()) {
      s.rollback_dialog->folders[folder].selected = point;
    }
  });
}

// One clickable choice. Its point is what a click stores: an index for a rename point, or nullopt
// for keeping the current names.
El option(bool selected, std::string label, std::string sub, StateSignal state, std::size_t folder,
          std::optional<std::uint64_t> point) {
  return h("div")
      .cls(selected ? "slash-option selected" : "slash-option")
      .pressable()
      .on_click([state, folder, point](const webui::Event&) mutable { select(state, folder, point); })
      .child(h("div")
                 .cls("rollback-point")
                 .children(h("span").cls("rollback-point-label").text(std::move(label)),
                           h("span").cls("rollback-point-sub").text(std::move(sub))));
}

// Here i is the index in view.points, not the position on screen. It serves as the stored choice
// and as the row's key, so it must not be replaced by a display counter.
El point_row(const RenamePointView& p, std::size_t i, const RollbackFolderView& view, std::size_t f,
             const StateSignal& state) {
  std::string label =
      i == 0 ? fmt::format("Before {} — original names", p.created_utc) : fmt::format("Before {}", p.created_utc);
  std::string sub = fmt::format("{} files ({}, {} undoable) · restores e.g. {} (currently {})", p.files, p.operation,
                                p.undoable, p.sample_original, p.sample_current);
  // An empty selection equals no index, so no point is marked while "Don't roll back" is chosen.
  return option(view.selected == i, std::move(label), std::move(sub), state, f, i).key(std::to_string(i));
}

El folder_row(const RollbackFolderView& view, std::size_t f, const StateSignal& state) {
  // A folder name need not be valid text, so its native form is decoded for display; the decoded
  // string is also the block's key.
  const std::string dir = text::decode_lossy(view.folder.native());
  El row = h("div").cls("rollback-folder").key(dir);
  row.child(h("div").cls("rollback-folder-dir").text(dir));
  // Newest run first: the most recent names are the likeliest to be undone. A history from
  // elsewhere may hold any number of runs; past the newest few only point 0, the default, is
  // listed, so that the dialog stays as quick to show as any other.
  const std::size_t n = view.points.size();
  // The + 1 is point 0, which is listed in any case. With 101 points all are listed, as a note
  // would have nothing to count. With 150 the loop shows 149 down to 50, the note counts the 49
  // points from 49 to 1, and point 0 follows.
  const bool all = n <= kListedRenamePoints + 1;
  // The index is unsigned, so it is compared before it is decremented: an empty list runs no pass,
  // and three points give 2, 1, 0 without wrapping below zero.
  for (std::size_t i = n; i-- > (all ? 0 : n - kListedRenamePoints);) {
    row.child(point_row(view.points[i], i, view, f, state));
  }
  if (!all) {
    row.child(
        h("div").cls("modal-note").text(fmt::format("{} older rename points not listed", n - kListedRenamePoints - 1)));
    row.child(point_row(view.points[0], 0, view, f, state));
  }
  row.child(option(!view.selected, "Don't roll back", "Keep the current names", state, f, std::nullopt));
  return row;
}

}  // namespace

El RollbackDialogModal() {
  auto state = webui::use_context<StateSignal>();
  auto sender = webui::use_context<JobSender>();
  const auto& open = state.get().rollback_dialog;
  if (!open) return webui::nothing();
  // Read in place: the dialog may hold a very long history, and a render lists only part of it.
  const RollbackDialog& dialog = *open;

  El modal = h("div").cls("modal");
  modal.child(h("div").cls("modal-title").text("Zelk rename history found"));
  modal.child(
      h("div")
          .cls("modal-sub")
          .text("This folder has been renamed by Zelk before. Pick a rename point to restore — rolling back to a point "
                "undoes it and every rename after it — or continue with the current names."));
  for (std::size_t f = 0; f < dialog.folders.size(); ++f) modal.child(folder_row(dialog.folders[f], f, state));
  if (!dialog.queue.empty()) {
    modal.child(h("div")
                    .cls("modal-note")
                    .text(fmt::format("{} more job(s) with rename history after this one — each gets the same choice.",
                                      dialog.queue.size())));
  }
  // Continue has both the first focus and the Escape action, so a stray key on opening does not
  // start a rollback.
  modal.child(
      h("div")
          .cls("modal-actions")
          .children(
              h("button")
                  .cls("btn option")
                  .default_focus()
                  .escape_action()
                  .text("Continue")
                  .on_click([state, sender](const webui::Event&) mutable { rollback_dialog_continue(state, sender); }),
              h("button").cls("btn primary").text("Roll Back").on_click([state, sender](const webui::Event&) mutable {
                rollback_dialog_rollback(state, sender);
              })));
  // The layer is named after the job, so the next job from the queue gets a layer of its own.
  return h("div")
      .cls("modal-overlay")
      .attr("data-dialog", "rollback")
      .layer(std::to_string(dialog.job_id))
      .child(std::move(modal));
}

}  // namespace zelk::gui
