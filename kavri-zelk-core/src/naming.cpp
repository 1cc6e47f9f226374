#include "zelk/naming.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <utility>
#include <vector>

#include "zelk/convention.hpp"
#include "zelk/regex.hpp"
#include "zelk/text.hpp"

namespace zelk::naming {

namespace detail {
struct CompiledPattern {
  regex::Regex regex;
};
}  // namespace detail

namespace {

// Replaces every occurrence of `from` left to right; inserted text is not searched again.
void replace_all(std::string& text, std::string_view from, std::string_view to, std::size_t pos = 0) {
  if (from.empty()) return;
  while ((pos = text.find(from, pos)) != std::string::npos) {
    text.replace(pos, from.size(), to);
    pos += to.size();
  }
}

// True for an empty text as well, so callers check the length themselves.
bool is_ascii_digits(std::string_view s) { return std::all_of(s.begin(), s.end(), text::is_ascii_digit); }

// Cuts count characters, never bytes.
std::string drop_front(std::string_view s, std::uint64_t count) {
  return std::string(s.substr(text::take_code_points(s, count).size()));
}

// The count is clamped to the length, which keeps the unsigned subtraction from wrapping: dropping
// 5 of 3 characters takes 0 and gives an empty text.
std::string drop_back(std::string_view s, std::uint64_t count) {
  const std::size_t total = text::count_code_points(s);
  return std::string(text::take_code_points(s, total - std::min<std::uint64_t>(count, total)));
}

// For 2024 and a count of 2, the total is 4, so 2 characters are dropped and 24 remains. A text
// shorter than the count comes back whole.
std::string last_characters(std::string_view s, std::uint64_t count) {
  const std::size_t total = text::count_code_points(s);
  return drop_front(s, total - std::min<std::uint64_t>(count, total));
}

// The first option that is set wins, even when its text is empty; with none set the result is
// empty. Argument order is therefore the order of preference.
template <class... Opts>
std::string first_of(const Opts&... options) {
  std::optional<std::string> found;
  ((found = found ? found : options), ...);
  return found.value_or(std::string());
}

// An absent record and an absent field both read as nothing, so callers can chain sources without
// testing the record first.
template <class T>
std::optional<std::string> member(const std::optional<T>& record, std::optional<std::string> T::*field) {
  return record ? (*record).*field : std::nullopt;
}

// The three readings of a (resolved) package name that variables and the camera draw on. The match
// views `name`, which must outlive it.
struct Readings {
  std::optional<mxf::PackageComponents> layout;                // the fixed underscore layout
  std::optional<convention::ConventionComponents> convention;  // the project's learned convention
  std::optional<regex::Match> match;                           // the package expression

  Readings(std::string_view name, const NamingConfig& config, const detail::CompiledPattern* expression)
      : layout(mxf::parse_package_components_from(name)) {
    if (config.convention) convention = convention::parse_with_convention(name, *config.convention);
    if (expression) match = expression->regex.search(name);
  }

  // A named group counts only when it took part in the match with a non-empty text.
  std::optional<std::string> group(std::string_view name) const {
    if (!match) return std::nullopt;
    auto text = match->named(name);
    if (!text || text->empty()) return std::nullopt;
    return std::string(*text);
  }

  std::optional<std::string> layout_prefix() const { return layout ? std::optional(layout->prefix) : std::nullopt; }

  // The convention's camera (an empty segment counts), else the expression's, else the components'.
  std::optional<std::string> camera() const {
    if (auto c = member(convention, &convention::ConventionComponents::camera)) return c;
    if (auto c = group("camera")) return c;
    return layout ? std::optional(layout->camera) : std::nullopt;
  }
};

// The {date} value: the modification date when it has the 4-2-2 shape, else the convention's date
// segment as it stands, else the MMDD of the package components when the format wants no year.
std::string date_value(const NamingConfig& config, const mxf::MxfMetadata& metadata, const Readings& r) {
  if (metadata.modified) {
    std::string_view date = *metadata.modified;
    date = date.substr(0, date.find_first_of("T "));
    // Its first three '-'-pieces of 4, 2 and 2 bytes; more pieces may follow.
    const std::size_t third = date.find('-', 8);
    if (date.find('-') == 4 && date.find('-', 5) == 7 &&
        (third == 10 || (third == std::string_view::npos && date.size() == 10))) {
      return apply_date_format(config.date_format, date.substr(0, 4), date.substr(5, 2), date.substr(8, 2));
    }
  }
  if (r.convention && r.convention->date) return *r.convention->date;
  if (r.layout && r.layout->date.size() == 4 && is_ascii_digits(r.layout->date) &&
      config.date_format.find("YY") == std::string::npos) {
    std::string_view mmdd = r.layout->date;
    return apply_date_format(config.date_format, std::nullopt, mmdd.substr(0, 2), mmdd.substr(2, 2));
  }
  return {};
}

// A start timecode from the metadata is used unchanged; the convention's is reduced to its digits,
// so 10h23m becomes 1023.
std::string timecode_value(const mxf::MxfMetadata& metadata, const Readings& r) {
  if (metadata.start_timecode) return *metadata.start_timecode;
  if (r.convention && r.convention->timecode) {
    std::string digits;
    std::copy_if(r.convention->timecode->begin(), r.convention->timecode->end(), std::back_inserter(digits),
                 text::is_ascii_digit);
    return digits;
  }
  if (r.layout) return r.layout->clean_timecode().value_or(std::string());
  return {};
}

// The camera of the readings, mapped through audio_camera_keys.
std::optional<std::string> mapped_camera(const NamingConfig& config, const Readings& r) {
  auto camera = r.camera();
  if (!camera) return std::nullopt;
  if (auto key = config.audio_camera_keys.find(*camera); key != config.audio_camera_keys.end()) {
    return key->second;
  }
  return camera;
}

// V01, A02, or the learned label of the file's camera; `camera` is asked only for an audio track
// with audio labels in use.
template <class Camera>
std::string labelled_track(const NamingConfig& config, const mxf::MxfFile& file, Camera camera) {
  std::string bare = file.track.track_identifier();
  if (file.track.kind != mxf::TrackKind::Audio || !config.use_audio_labels) return bare;
  const std::optional<std::string> cam = camera();
  if (!cam) return bare;
  auto labels = config.audio_channel_labels.find(*cam);
  if (labels == config.audio_channel_labels.end()) return bare;
  auto label = labels->second.find(bare);
  if (label == labels->second.end()) return bare;
  return label->second + "_" + bare;
}

// Takes the expression's group, or prefix and camera joined by an underscore, then applies the
// configured cuts. The tail cut works on what the head cut left: A001C002 with head 1 and tail 2
// becomes 001C002, then 001C0.
std::string original_8_value(const NamingConfig& config, const Readings& r) {
  std::string value;
  if (auto g = r.group("original_8")) {
    value = std::move(*g);
  } else if (r.layout) {
    value = r.layout->prefix + "_" + r.layout->camera;
  }
  if (config.original_8_head > 0) value = drop_front(value, config.original_8_head);
  if (config.original_8_tail > 0) value = drop_back(value, config.original_8_tail);
  return value;
}

// sanitize_filename on a name of the engine's own making, which it no longer needs as it was.
std::string sanitized(std::string out) {
  for (char& c : out) {
    switch (c) {
      case ':':
      case '/':
      case '\\': c = '-'; break;
      case '*':
      case '?':
      case '<':
      case '>':
      case '|': c = '_'; break;
      case '"': c = '\''; break;
      default:
        // exFAT, FAT and NTFS refuse every control character, and a newline or tab in a name
        // hides in the window; a NUL would cut the name short at the system call. UTF-8 never
        // puts these bytes inside a longer character, so other scripts are untouched.
        if (static_cast<unsigned char>(c) < 0x20 || c == '\x7f') c = '_';
        break;
    }
  }
  // "." and ".." would name the folder itself or its parent.
  if (out == "." || out == "..") out.assign(out.size(), '_');
  return out;
}

}  // namespace

std::string sanitize_filename(std::string_view text) { return sanitized(std::string(text)); }

std::string apply_date_format(std::string_view format, std::optional<std::string_view> year, std::string_view month,
                              std::string_view day) {
  std::string out(format);
  if (year) {
    replace_all(out, "YYYY", *year);
    replace_all(out, "YY", last_characters(*year, 2));
  }
  replace_all(out, "MM", month);
  replace_all(out, "DD", day);
  return out;
}

// Returns an error for the first setting that fails. A missing pattern is not refused here but
// when a name is generated in variables mode.
Result<NamingEngine> NamingEngine::create(NamingConfig config) {
  NamingEngine engine;
  if (config.mode == "variables") {
    engine.variables_mode_ = true;
  } else if (config.mode != "package_name") {
    return Error::invalid_pattern(fmt::format("Invalid naming mode: {}", config.mode));
  }
  // Checked in both modes, although variables mode does not consult the value when it resolves a
  // name.
  if (config.slash_mode == "combine") {
    engine.slash_ = SlashMode::Combine;
  } else if (config.slash_mode == "left") {
    engine.slash_ = SlashMode::Left;
  } else if (config.slash_mode == "right") {
    engine.slash_ = SlashMode::Right;
  } else {
    return Error::invalid_pattern(
        fmt::format("Invalid slash_mode: {} (expected combine, left, or right)", config.slash_mode));
  }
  if (config.package_regex) {
    auto compiled = regex::Regex::compile(*config.package_regex);
    if (!compiled) {
      return Error::invalid_pattern(fmt::format("Invalid package_regex: {}", compiled.error().detail()));
    }
    engine.package_regex_ =
        std::make_shared<const detail::CompiledPattern>(detail::CompiledPattern{std::move(*compiled)});
  }
  // Moved last, because the checks above still read from config.
  engine.config_ = std::move(config);
  return engine;
}

// Pieces are trimmed and empty ones dropped, so "A / / B" yields A and B: left gives A, right
// gives B, and combine joins them with the configured separator.
std::string NamingEngine::resolve_package_name(std::string_view package_name) const {
  if (package_name.find('/') == std::string_view::npos) return std::string(package_name);
  std::vector<std::string_view> pieces;
  for (auto piece : text::split(package_name, "/")) {
    piece = text::trim(piece);
    if (!piece.empty()) pieces.push_back(piece);
  }
  // A name of nothing but slashes and white space is returned as it is, which keeps front() and
  // back() below off an empty list.
  if (pieces.empty()) return std::string(package_name);
  // Variables mode takes the last piece whatever the slash mode says.
  if (variables_mode_) return std::string(pieces.back());
  switch (slash_) {
    case SlashMode::Left: return std::string(pieces.front());
    case SlashMode::Right: return std::string(pieces.back());
    case SlashMode::Combine: break;
  }
  std::string joined(pieces.front());
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    joined += config_.slash_separator;
    joined += pieces[i];
  }
  return joined;
}

std::optional<std::string> NamingEngine::resolve_camera(std::string_view package_name) const {
  const std::string name = resolve_package_name(package_name);
  return mapped_camera(config_, Readings(name, config_, package_regex_.get()));
}

std::optional<std::string> NamingEngine::camera_for(const mxf::MxfFile& file) const {
  return resolve_camera(file.metadata.package_name);
}

std::string NamingEngine::audio_track_identifier(const mxf::MxfFile& file) const {
  return labelled_track(config_, file, [&] { return camera_for(file); });
}

Result<std::string> NamingEngine::generate_filename(const mxf::MxfFile& file, Resolution resolution) const {
  if (variables_mode_) return generate_variables_mode(file, resolution);
  return generate_package_name_mode(file, resolution);
}

std::string NamingEngine::generate_package_name_mode(const mxf::MxfFile& file, Resolution resolution) const {
  std::string name = resolve_package_name(file.metadata.package_name);
  // The name is resolved already: the camera is read from it, not resolved again.
  const std::string track = labelled_track(
      config_, file, [&] { return mapped_camera(config_, Readings(name, config_, package_regex_.get())); });
  name.reserve(name.size() + 3 + 1 + track.size() + 4);
  if (config_.res_marker && resolution != Resolution::UnknownRes) {
    name += resolution == Resolution::HiRes ? "_Hi" : "_Lo";
  }
  name += '_';
  name += track;
  name += ".mxf";
  return sanitized(std::move(name));
}

Result<std::string> NamingEngine::generate_variables_mode(const mxf::MxfFile& file, Resolution resolution) const {
  if (!config_.pattern) return Error::invalid_pattern("Pattern required for variables mode");
  const std::string name = resolve_package_name(file.metadata.package_name);
  const mxf::MxfMetadata& md = file.metadata;

  const Readings r(name, config_, package_regex_.get());
  using CC = convention::ConventionComponents;
  using PC = mxf::PackageComponents;
  const std::string track = labelled_track(config_, file, [&] { return mapped_camera(config_, r); });

  // Expanded one after another over the whole text, in this order: a value inserted by an earlier
  // variable is expanded by a later one. A value is worked out only when its variable is in the
  // text at its turn.
  static constexpr std::array<std::string_view, 15> kVariables = {
      "{prefix}",         "{date}", "{timecode_in}", "{camera}",     "{project}",      "{series}", "{rx}",  "{group}",
      "{package_prefix}", "{take}", "{original_8}",  "{resolution}", "{package_name}", "{track}",  "{uuid}"};
  auto value = [&](std::size_t variable) -> std::string {
    switch (variable) {
      case 0: return config_.prefix.value_or(std::string());
      case 1: return date_value(config_, md, r);
      case 2: return timecode_value(md, r);
      case 3: return r.camera().value_or(std::string());
      case 4: return first_of(member(r.convention, &CC::project));
      case 5: return first_of(member(r.convention, &CC::series));
      case 6: return first_of(member(r.convention, &CC::rx));
      case 7: return first_of(r.group("group"));
      case 8: return first_of(member(r.convention, &CC::project), r.group("prefix"), r.layout_prefix());
      case 9: return first_of(member(r.convention, &CC::take), r.group("take"), member(r.layout, &PC::take));
      case 10: return original_8_value(config_, r);
      case 11: return config_.include_resolution ? std::string(resolution::display(resolution)) : std::string();
      // Captured by reference and read again for later variables: a copy is meant.
      case 12: return name;   // NOLINT(performance-no-automatic-move)
      case 13: return track;  // NOLINT(performance-no-automatic-move)
      default: return file.track.file_id.value_or(std::string());
    }
  };
  // The variables in a text, a bit each: a variable holds no other brace, so an occurrence is a
  // '{' with the text up to the next '}'.
  auto occurring = [](std::string_view text) {
    std::uint32_t found = 0;
    for (std::size_t open = text.find('{'); open != std::string_view::npos; open = text.find('{', open + 1)) {
      const std::size_t close = text.find('}', open + 1);
      if (close == std::string_view::npos) break;
      const std::string_view token = text.substr(open, close - open + 1);
      for (std::size_t v = 0; v < kVariables.size(); ++v) {
        if (token == kVariables[v]) found |= 1u << v;
      }
    }
    return found;
  };
  std::string expanded = *config_.pattern;
  std::uint32_t pending = occurring(expanded);
  for (std::size_t v = 0; v < kVariables.size() && pending != 0; ++v) {
    if ((pending & (1u << v)) == 0) continue;
    replace_all(expanded, kVariables[v], value(v), expanded.find(kVariables[v]));
    // What was put in may bring a later variable, or join the text around it into one.
    pending = occurring(expanded) & ~((2u << v) - 1);
  }

  // An extension is a last '.' within 5 bytes of the end, the '.' included.
  std::string_view stem = expanded;
  std::string_view extension;
  if (auto dot = stem.rfind('.'); dot != std::string_view::npos && stem.size() - dot <= 5) {
    extension = stem.substr(dot);
    stem = stem.substr(0, dot);
  }
  // The stem with every run of '_' made one, and none at either end.
  std::string text;
  text.reserve(expanded.size() + track.size() + 5);
  for (char c : stem) {
    if (c == '_' && (text.empty() || text.back() == '_')) continue;
    text.push_back(c);
  }
  if (!text.empty() && text.back() == '_') text.pop_back();
  text += extension;

  if (text.find(track) == std::string::npos) {
    while (text.ends_with(".mxf")) text.resize(text.size() - 4);
    text += "_" + track;
  }
  if (!text.ends_with(".mxf")) text += ".mxf";
  return sanitized(std::move(text));
}

}  // namespace zelk::naming
