// The learn dialog: a key per camera and a label per audio channel, learned for the current project.

#include "learn_ops.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <set>

#include "naming_setup.hpp"
#include "settings_store.hpp"
#include "zelk/text.hpp"

namespace zelk::gui {

namespace {

// The number after the first character; 0 when the rest is not an unsigned 32-bit decimal.
std::uint32_t channel_number(std::string_view id) {
  if (id.empty()) return 0;
  std::string_view rest = id.substr(1);
  if (!rest.empty() && rest.front() == '+') rest.remove_prefix(1);
  if (rest.empty() || !std::all_of(rest.begin(), rest.end(), text::is_ascii_digit)) return 0;
  std::uint32_t value = 0;
  auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
  return ec == std::errc() && end == rest.data() + rest.size() ? value : 0;
}

// Runs a change on the open dialog; a closed one stays closed.
template <class Fn>
void with_dialog(webui::Signal<AppState>& state, Fn fn) {
  state.update([&](AppState& s) {
    if (s.learn_dialog) fn(*s.learn_dialog);
  });
}

}  // namespace

bool channel_id_order(std::string_view a, std::string_view b) { return channel_number(a) < channel_number(b); }

void open_learn_dialog(webui::Signal<AppState>& state) {
  state.update([](AppState& s) {
    const Job* job = s.selected();
    if (!job || !job->analysis) return;
    // The camera as the names give it, before the learned key mapping.
    Settings unmapped = s.settings;
    unmapped.audio_camera_keys.clear();
    auto engine = make_naming_engine(unmapped);
    if (!engine.ok()) {
      s.learn_dialog.reset();
      return;
    }
    std::map<std::string, std::set<std::string>> found;  // camera -> track identifiers, byte order
    for (const MxfFile& file : job->analysis->files) {
      if (file.track.kind == TrackKind::Video) continue;
      auto camera = engine->resolve_camera(file.metadata.package_name);
      if (!camera) continue;
      found[*camera].insert(file.track.track_identifier());
    }
    if (found.empty()) {
      s.learn_dialog.reset();
      return;
    }
    LearnDialog dialog;
    dialog.use_labels = s.settings.use_audio_labels;
    for (const auto& [camera, ids] : found) {
      LearnCamera cam;
      cam.camera = camera;
      auto key = s.settings.audio_camera_keys.find(camera);
      cam.key = key == s.settings.audio_camera_keys.end() ? camera : key->second;
      auto labels = s.settings.audio_channel_labels.find(cam.key);
      for (const auto& id : ids) {
        LearnChannel channel{id, {}};
        if (labels != s.settings.audio_channel_labels.end()) {
          if (auto label = labels->second.find(id); label != labels->second.end()) channel.label = label->second;
        }
        cam.channels.push_back(std::move(channel));
      }
      std::stable_sort(cam.channels.begin(), cam.channels.end(),
                       [](const LearnChannel& a, const LearnChannel& b) { return channel_id_order(a.id, b.id); });
      dialog.cameras.push_back(std::move(cam));
    }
    s.learn_dialog = std::move(dialog);
  });
}

void learn_camera_key(webui::Signal<AppState>& state, const std::string& text) {
  with_dialog(state, [&](LearnDialog& d) {
    if (d.current < d.cameras.size()) d.cameras[d.current].key = text;
  });
}

void learn_channel_label(webui::Signal<AppState>& state, std::size_t index, const std::string& label) {
  with_dialog(state, [&](LearnDialog& d) {
    if (d.current >= d.cameras.size()) return;
    auto& channels = d.cameras[d.current].channels;
    // Held as typed: trimming each keystroke would eat the space of "Mix L" before the L comes.
    if (index < channels.size()) channels[index].label = label;
  });
}

void learn_next_camera(webui::Signal<AppState>& state) {
  with_dialog(state, [](LearnDialog& d) {
    if (d.current + 1 < d.cameras.size()) ++d.current;
  });
}

void learn_prev_camera(webui::Signal<AppState>& state) {
  with_dialog(state, [](LearnDialog& d) {
    if (d.current > 0) --d.current;
  });
}

void learn_set_use_labels(webui::Signal<AppState>& state, bool value) {
  with_dialog(state, [&](LearnDialog& d) { d.use_labels = value; });
}

void close_learn_dialog(webui::Signal<AppState>& state) {
  state.update([](AppState& s) { s.learn_dialog.reset(); });
}

void learn_apply(webui::Signal<AppState>& state) {
  state.update([](AppState& s) {
    if (!s.learn_dialog) return;
    LearnDialog dialog = std::move(*s.learn_dialog);
    s.learn_dialog.reset();
    std::map<std::string, std::string> keys;
    std::map<std::string, std::map<std::string, std::string>> labels;
    for (const LearnCamera& cam : dialog.cameras) {
      std::string key(text::trim(cam.key));
      if (key.empty()) key = cam.camera;
      if (key != cam.camera) keys[cam.camera] = key;
      std::map<std::string, std::string> own;
      for (const LearnChannel& channel : cam.channels) {
        std::string label(text::trim(channel.label));
        if (!label.empty()) own[channel.id] = std::move(label);
      }
      // A later camera with the same key replaces the earlier one's labels whole.
      if (!own.empty()) labels[key] = std::move(own);
    }
    s.settings.audio_camera_keys = std::move(keys);
    s.settings.audio_channel_labels = std::move(labels);
    s.settings.use_audio_labels = dialog.use_labels;
    persist_settings(s);
  });
}

}  // namespace zelk::gui
