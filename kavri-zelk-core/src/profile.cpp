#include "zelk/profile.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "zelk/fsops.hpp"
#include "zelk/text.hpp"

namespace zelk::profile {

std::string suggested_file_name(std::string_view project) {
  std::string name(project);
  std::replace_if(
      name.begin(), name.end(), [](char c) { return c == '/' || c == '\0'; }, '_');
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
  ZELK_TRY_ASSIGN(const std::string text, to_json());
  return fsops::write_file_replacing(path, text);
}

namespace {

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A newer file is named as such before its shape is judged, so the user learns why it is refused:
// the first `version` member of an object, or the first element of the array form (which carries
// the version first; it is held to the same limit, or a newer file written that way would be read
// as if this version understood it). A version too large for any integer type is newer all the same.
Result<void> refuse_newer(std::string_view text) {
  return json::read_text(text, [](const json::Reader& r, const json::Value& value) -> Result<void> {
    std::optional<json::Value> version;
    if (value.type() == json::Type::Object) {
      ZELK_TRY(r.members(value, [&](const std::string& key, std::size_t, const json::Value& v) -> Result<void> {
        if (!version && key == "version") version = v.as_string() ? json::Value() : v;  // only a number counts
        return ok();
      }));
    } else if (value.type() == json::Type::Array) {
      ZELK_TRY(r.items(value, [&](const json::Value& v) -> Result<void> {
        if (!version) version = v.as_string() ? json::Value() : v;
        return ok();
      }));
    }
    if (!version) return ok();
    if (const std::uint64_t* number = version->as_unsigned(); number && *number > kSupportedVersion) {
      return Error::message(
          fmt::format("profile version {} is newer than this Zelk supports ({})", *number, kSupportedVersion));
    }
    if (const std::string_view digits = r.number_text(*version); version->as_float() && all_digits(digits)) {
      return Error::message(
          fmt::format("profile version {} is newer than this Zelk supports ({})", digits, kSupportedVersion));
    }
    return ok();
  });
}

}  // namespace

Result<ProjectProfile> ProjectProfile::from_json(std::string_view text) {
  ZELK_TRY(refuse_newer(text));
  ProjectProfile profile;
  ZELK_TRY(json::read_text(
      text, [&](const json::Reader& r, const json::Value& value) { return read_json(r, value, profile); }));
  return profile;
}

Result<ProjectProfile> ProjectProfile::load(const std::filesystem::path& path) {
  ZELK_TRY_ASSIGN(const auto bytes, fsops::read_whole_file(path, kMaxFileSize));
  if (!bytes) return Error::message(fmt::format("profile {} is larger than 16 MiB", path.native()));
  if (!text::is_valid_utf8(*bytes)) return Error::io("stream did not contain valid UTF-8");
  return from_json(*bytes);
}

}  // namespace zelk::profile
