/*
 * Converts project settings to and from JSON through one table of names and member pointers, so
 * that the writer and the reader use the same keys. Writing expands the table into one push per
 * member, with the member_value overloads choosing the JSON form by type; reading expands it into
 * field bindings for read_struct.
 */
#include "zelk/project_settings.hpp"

#include <tuple>
#include <utility>

namespace zelk::memory {

json::Value to_json(const AudioCameraKeys& keys) {
  json::Value object = json::Value::object();
  for (const auto& [camera, key] : keys) object.push(camera, json::Value(key));
  return object;
}

json::Value to_json(const AudioChannelLabels& labels) {
  json::Value object = json::Value::object();
  for (const auto& [camera_key, tracks] : labels) object.push(camera_key, to_json(tracks));
  return object;
}

namespace {

// The members in their binding order, shared by the writer and the reader.
template <class Settings>
auto members(Settings& s) {
  // The pointers refer into s, so the tuple must not outlive it. They are const for the writer and
  // mutable for the reader. A new member's type needs a member_value overload too.
  return std::tuple{
      std::pair{"mode", &s.mode},
      std::pair{"pattern", &s.pattern},
      std::pair{"prefix", &s.prefix},
      std::pair{"res_marker", &s.res_marker},
      std::pair{"in_place", &s.in_place},
      std::pair{"operation", &s.operation},
      std::pair{"slash_mode", &s.slash_mode},
      std::pair{"slash_separator", &s.slash_separator},
      std::pair{"slash_remembered", &s.slash_remembered},
      std::pair{"convention", &s.convention},
      std::pair{"audio_channel_labels", &s.audio_channel_labels},
      std::pair{"audio_camera_keys", &s.audio_camera_keys},
      std::pair{"use_audio_labels", &s.use_audio_labels},
  };
}

json::Value member_value(const std::string& text) { return json::Value(text); }
json::Value member_value(bool flag) { return json::Value(flag); }
json::Value member_value(const std::optional<convention::NameConvention>& c) {
  // An absent convention is written as a default json::Value; its key is not left out.
  return c ? convention::to_json_value(*c) : json::Value();
}
json::Value member_value(const AudioChannelLabels& labels) { return to_json(labels); }
json::Value member_value(const AudioCameraKeys& keys) { return to_json(keys); }

}  // namespace

json::Value to_json(const ProjectSettings& s) {
  json::Value object = json::Value::object();
  // The comma fold runs left to right, so keys are pushed in table order.
  std::apply([&](const auto&... m) { (object.push(m.first, member_value(*m.second)), ...); }, members(s));
  return object;
}

Result<void> read_json(const json::Reader& r, const json::Value& v, ProjectSettings& out) {
  return std::apply(
      [&](const auto&... m) { return r.read_struct(v, "ProjectSettings", {json::field(m.first, *m.second)...}); },
      members(out));
}

}  // namespace zelk::memory
