#include "zelk/profile.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "file_io.hpp"
#include "zelk/text.hpp"

namespace zelk::profile {

std::string suggested_file_name(std::string_view project) {
  std::string name(project);
  std::replace_if(name.begin(), name.end(), [](char c) { return c == '/' || c == '\0'; }, '_');
  return name.append(kExtension);
}

Result<void> read_json(const json::Reader& r, const json::Value& v, ProjectProfile& out) {
  return r.read_struct(v, "ProjectProfile",
                       {
                           json::field("version", out.version),
                           json::field("project", out.project),
                           json::field("settings", out.settings),
                       });
}

Result<std::string> ProjectProfile::to_json() const {
  json::Value object = json::Value::object();
  object.push("version", json::Value(version));
  object.push("project", json::Value(project));
  object.push("settings", memory::to_json(settings));
  return json::dump(object, json::Style::Pretty);
}

Result<void> ProjectProfile::save(const std::filesystem::path& path) const {
  auto text = to_json();
  if (!text) return std::move(text).error();
  return write_file_replacing(path, *text);
}

Result<ProjectProfile> ProjectProfile::from_json(std::string_view text) {
  ProjectProfile profile;
  ZELK_TRY(json::read_text(text, [&](const json::Reader& r, const json::Value& value) -> Result<void> {
    // A newer file is named as such before its shape is judged, so the user learns why it is refused.
    // The array form carries the version first; it is held to the same limit, or a newer file
    // written that way would be read as if this version understood it.
    const json::Value* version = value.find("version");
    if (const auto* items = value.as_array(); items && !items->empty()) version = &items->front();
    if (const std::uint64_t* number = version ? version->as_unsigned() : nullptr;
        number && *number > kSupportedVersion) {
      return Error::message(
          fmt::format("profile version {} is newer than this Zelk supports ({})", *number, kSupportedVersion));
    }
    return read_json(r, value, profile);
  }));
  return profile;
}

Result<ProjectProfile> ProjectProfile::load(const std::filesystem::path& path) {
  auto bytes = read_whole_file(path, kMaxFileSize);
  if (!bytes) return std::move(bytes).error();
  if (!*bytes) return Error::message(fmt::format("profile {} is larger than 16 MiB", path.native()));
  if (!text::is_valid_utf8(**bytes)) return Error::io("stream did not contain valid UTF-8");
  return from_json(**bytes);
}

}  // namespace zelk::profile
