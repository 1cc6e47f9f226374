#include "zelk/project_settings.hpp"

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

json::Value to_json(const ProjectSettings& s) {
  json::Value object = json::Value::object();
  object.push("mode", json::Value(s.mode));
  object.push("pattern", json::Value(s.pattern));
  object.push("prefix", json::Value(s.prefix));
  object.push("res_marker", json::Value(s.res_marker));
  object.push("in_place", json::Value(s.in_place));
  object.push("operation", json::Value(s.operation));
  object.push("slash_mode", json::Value(s.slash_mode));
  object.push("slash_separator", json::Value(s.slash_separator));
  object.push("slash_remembered", json::Value(s.slash_remembered));
  object.push("convention", s.convention ? convention::to_json_value(*s.convention) : json::Value());
  object.push("audio_channel_labels", to_json(s.audio_channel_labels));
  object.push("audio_camera_keys", to_json(s.audio_camera_keys));
  object.push("use_audio_labels", json::Value(s.use_audio_labels));
  return object;
}

Result<void> read_json(const json::Reader& r, const json::Value& v, ProjectSettings& out) {
  return r.read_struct(v, "ProjectSettings",
                       {
                           json::field("mode", out.mode),
                           json::field("pattern", out.pattern),
                           json::field("prefix", out.prefix),
                           json::field("res_marker", out.res_marker),
                           json::field("in_place", out.in_place),
                           json::field("operation", out.operation),
                           json::field("slash_mode", out.slash_mode),
                           json::field("slash_separator", out.slash_separator),
                           json::field("slash_remembered", out.slash_remembered),
                           json::field("convention", out.convention),
                           json::field("audio_channel_labels", out.audio_channel_labels),
                           json::field("audio_camera_keys", out.audio_camera_keys),
                           json::field("use_audio_labels", out.use_audio_labels),
                       });
}

}  // namespace zelk::memory
