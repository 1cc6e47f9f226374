/*
 * Renders the missing essence counts of one job as a modal, or nothing while AppState holds no
 * essence dialog. The dialog state supplies a job id, the job supplies the gaps, and each gap
 * becomes one row. The view changes no state itself: its one button hands the state signal to
 * essence_dialog_ok.
 */
#include "components/essence_dialog.hpp"

#include <fmt/format.h>

#include "essence_ops.hpp"
#include "webui/runtime.hpp"

namespace zelk::gui {

using webui::El;
using webui::Event;
using webui::h;

El EssenceDialogModal() {
  auto state = webui::use_context<webui::Signal<AppState>>();
  const AppState& s = state.get();
  if (!s.essence_dialog) return webui::nothing();
  const Job* job = s.find_job(s.essence_dialog->current);
  // A job that can't be found gives an empty list, so the modal still opens with its OK button
  // instead of dereferencing null.
  const std::vector<EssenceGapView> gaps = job ? job->essence_gaps : std::vector<EssenceGapView>{};
  const std::size_t waiting = s.essence_dialog->queue.size();

  El modal = h("div");
  modal.cls("modal");
  modal.child(h("div").cls("modal-title").text("Incomplete packages"));
  modal.child(
      h("div")
          .cls("modal-sub")
          .text("These packages reference essence files that aren't in the dropped folders. Renaming an incomplete "
                "package leaves it offline in Avid — check for missing files before processing."));
  for (const EssenceGapView& gap : gaps) {
    // The key joins group and resolution, so two gaps of one group at different resolutions stay
    // distinct rows.
    modal.child(h("div")
                    .cls("essence-gap")
                    .key(fmt::format("{}-{}", gap.group, gap.resolution))
                    .children(h("span").cls("essence-gap-name").text(gap.group),
                              h("span")
                                  .cls("essence-gap-detail")
                                  .text(fmt::format("{} — {} of {} essences missing", gap.resolution, gap.missing,
                                                    gap.expected))));
  }
  if (waiting > 0) {
    modal.child(h("div")
                    .cls("modal-note")
                    .text(fmt::format("{} more job(s) with incomplete packages after this one.", waiting)));
  }
  modal.child(h("div")
                  .cls("modal-actions")
                  .child(h("button")
                             .cls("btn primary")
                             .default_focus()
                             .escape_action()
                             .text("OK")
                             .on_click([state](const Event&) mutable { essence_dialog_ok(state); })));
  // The layer is named after the job id, so the warning for another job gets a different layer
  // name.
  return h("div")
      .cls("modal-overlay")
      .attr("data-dialog", "essence")
      .layer(std::to_string(s.essence_dialog->current))
      .child(std::move(modal));
}

}  // namespace zelk::gui
