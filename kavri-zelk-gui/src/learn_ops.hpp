#pragma once
// The learn dialog: a key per camera and a label per audio channel, learned for the current project.

#include <cstddef>
#include <string>
#include <string_view>

#include "state.hpp"
#include "webui/reactive.hpp"

namespace zelk::gui {

// The header's button.
void open_learn_dialog(webui::Signal<AppState>& state);
void learn_camera_key(webui::Signal<AppState>& state, const std::string& text);
void learn_channel_label(webui::Signal<AppState>& state, std::size_t index, const std::string& text);
void learn_next_camera(webui::Signal<AppState>& state);
void learn_prev_camera(webui::Signal<AppState>& state);
void learn_set_use_labels(webui::Signal<AppState>& state, bool value);
void learn_apply(webui::Signal<AppState>& state);
void close_learn_dialog(webui::Signal<AppState>& state);
// Track identifiers by their number: A02 before A10 before A100.
bool channel_id_order(std::string_view a, std::string_view b);

}  // namespace zelk::gui
