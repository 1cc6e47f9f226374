/*
 * Renders the learn dialog from a copy of its state: progress, the current camera's fields and the
 * step buttons. Input flows the other way, through handlers that capture the state signal and call
 * the learn_* operations, so nothing is edited in the copy. The current index picks the camera
 * shown and decides whether the main button steps on or applies.
 */
#include "components/learn_dialog.hpp"

#include <fmt/format.h>

#include "learn_ops.hpp"
#include "webui/runtime.hpp"

namespace zelk::gui {

using webui::El;
using webui::Event;
using webui::h;
using StateSignal = webui::Signal<AppState>;

// `current` is zero-based: 0 of 2 gives 1 / 2 * 100, "50", and 1 of 2 gives "100". A count of 0 is
// treated as 1, which avoids a division by zero.
std::string learn_progress_width(std::size_t current, std::size_t count) {
  // The arithmetic stays in float because the type shows in the text: 1 / 3 prints as "33.333336",
  // while a double would print more digits.
  const float n = count == 0 ? 1.0f : static_cast<float>(count);
  const float width = static_cast<float>(current + 1) / n * 100.0f;
  return fmt::format("{}", width);  // fmt writes the shortest round-trip form
}

namespace {

El text_input(const std::string& value) {
  El in = h("input");
  in.attr("type", "text").value(value);
  return in;
}

El camera_body(StateSignal state, const LearnCamera& cam, bool use_labels) {
  std::vector<El> rows;
  for (std::size_t i = 0; i < cam.channels.size(); ++i) {
    const LearnChannel& channel = cam.channels[i];
    // The handler captures the index by value and passes no camera, so rows must keep the order of
    // the channels in the state.
    rows.push_back(
        h("div")
            .cls("learn-channel-row")
            .key(channel.id)
            .children(h("span").cls("learn-channel-id").text(channel.id),
                      text_input(channel.label)
                          .attr("placeholder", "e.g. MixL")
                          .on_input([state, i](const Event& ev) mutable { learn_channel_label(state, i, ev.value); })));
  }
  El box = h("input");
  box.attr("type", "checkbox").checked(use_labels).on_change([state](const Event& ev) mutable {
    learn_set_use_labels(state, ev.checked);
  });
  // The field is filled from `key` and the hint from `camera`, so the detected name stays readable
  // when the two differ.
  return h("div")
      .cls("modal-learn-body")
      .children(
          h("div")
              .cls("learn-field")
              .children(
                  h("label").text("Camera identifier"),
                  text_input(cam.key).on_input([state](const Event& ev) mutable { learn_camera_key(state, ev.value); }),
                  h("span").cls("learn-hint").text(fmt::format("Auto-detected: {}", cam.camera))),
          h("div")
              .cls("learn-channels")
              .children(
                  h("div").cls("learn-channels-header").children(h("span").text("Channel"), h("span").text("Label")),
                  h("div").cls("learn-channels-list").children(std::move(rows))),
          h("label").cls("learn-toggle").child(std::move(box)).text("Use learned labels in filenames"));
}

}  // namespace

El LearnDialogModal() {
  auto state = webui::use_context<StateSignal>();
  const auto& s = state.get();
  if (!s.learn_dialog) return webui::nothing();
  const LearnDialog d = *s.learn_dialog;
  const std::size_t n = d.cameras.size();
  // Adding to `current` rather than subtracting from `n` keeps an empty list from wrapping the
  // unsigned count: with n = 0, 1 >= 0 holds and Apply is shown.
  const bool last = d.current + 1 >= n;

  El actions = h("div").cls("modal-actions");
  actions.child(
      h("button").cls("btn").disabled(d.current == 0).text("Previous").on_click([state](const Event&) mutable {
        learn_prev_camera(state);
      }));
  if (last) {
    actions.child(
        h("button").cls("btn primary").text("Apply").on_click([state](const Event&) mutable { learn_apply(state); }));
  } else {
    actions.child(h("button").cls("btn primary").text("Next camera").on_click([state](const Event&) mutable {
      learn_next_camera(state);
    }));
  }
  actions.child(h("button").cls("btn").escape_action().text("Cancel").on_click(
      [state](const Event&) mutable { close_learn_dialog(state); }));

  El modal = h("div").cls("modal modal-learn");
  // The camera body is passed as a lambda, so building this chain doesn't index `cameras` itself;
  // an eager argument would read past the end of an empty list.
  modal.child(h("div").cls("modal-title").text("Learn audio channels"))
      .child(h("div")
                 .cls("modal-sub")
                 .text("Assign a label to each audio channel per camera/angle. Zelk remembers these for this project."))
      .child(
          h("div")
              .cls("modal-learn-progress")
              .children(
                  h("div")
                      .cls("modal-learn-progress-track")
                      .child(h("div")
                                 .cls("modal-learn-progress-fill")
                                 .style(fmt::format("width: {}%", learn_progress_width(d.current, n)))),
                  h("span").cls("modal-learn-progress-label").text(fmt::format("Camera {} of {}", d.current + 1, n))))
      .child_if(d.current < n, [&] { return camera_body(state, d.cameras[d.current], d.use_labels); })
      .child(std::move(actions));
  // Each camera is a step of its own: "Next camera" turns into "Apply" under the pointer.
  return h("div")
      .cls("modal-overlay")
      .attr("data-dialog", "learn")
      .layer(std::to_string(d.current))
      .child(std::move(modal));
}

}  // namespace zelk::gui
