/*
 * Splits delimited names into segments, each with a role, and turns such a layout into JSON and
 * back. A layout comes from a sample name plus one role per piece; parsing then cuts another name
 * at the same delimiter and files each piece under the role at its position. Role guessing works
 * on one segment at a time and is independent of any stored layout. The table of role names is
 * shared by writing and reading, so both directions agree on spelling.
 */
#include "zelk/convention.hpp"

#include <algorithm>

#include "zelk/text.hpp"

namespace zelk::convention {

namespace {

bool all_digits(std::string_view s) { return std::all_of(s.begin(), s.end(), text::is_ascii_digit); }

// The text starts with `head` and the rest is a non-empty run of ASCII digits.
bool head_then_digits(std::string_view upper, std::string_view head) {
  // The size test is needed because all_digits is true for an empty rest: "S" alone must not pass
  // as "S01" does.
  return upper.starts_with(head) && upper.size() > head.size() && all_digits(upper.substr(head.size()));
}

}  // namespace

// The enum value is the index, so the name table must list the roles in enumerator order.
std::string_view role_name(SegmentRole role) { return kSegmentRoleNames[static_cast<std::size_t>(role)]; }

// Steps through the roles in a circle: the modulo brings the last one back to the first.
SegmentRole next(SegmentRole role) {
  return static_cast<SegmentRole>((static_cast<std::size_t>(role) + 1) % kSegmentRoleNames.size());
}

// The first matching test wins, so order matters: "S01" is a Series even at position 0, while "AB"
// is the Project at position 0 and a Camera later on.
SegmentRole guess(std::string_view segment, std::size_t position) {
  const std::string upper = text::ascii_upper(segment);
  if (head_then_digits(upper, "S")) return SegmentRole::Series;
  if (head_then_digits(upper, "RX") || head_then_digits(upper, "EP")) return SegmentRole::Rx;
  if (head_then_digits(upper, "C")) return SegmentRole::Camera;
  const auto has = [&](char c) { return segment.find(c) != std::string_view::npos; };
  // Looks at the segment as given, not the upper-case copy, so "12h30m15s" matches and "12H30M15S"
  // does not.
  if (has('h') && has('m') && has('s')) return SegmentRole::Timecode;
  const bool timecode_chars = std::all_of(segment.begin(), segment.end(),
                                          [](char c) { return text::is_ascii_digit(c) || c == ':' || c == '.'; });
  // At least one digit is required, so "..." is not taken for a time. Punctuation then decides:
  // "12.30.15" is a Timecode, "20240115" a Date.
  if (timecode_chars && std::any_of(segment.begin(), segment.end(), text::is_ascii_digit)) {
    return has(':') || has('.') ? SegmentRole::Timecode : SegmentRole::Date;
  }
  if (position == 0) return SegmentRole::Project;
  if (segment.size() <= 2 && std::all_of(segment.begin(), segment.end(), text::is_ascii_alpha)) {
    return SegmentRole::Camera;
  }
  return SegmentRole::Ignore;
}

std::optional<char32_t> detect_delimiter(std::string_view name) {
  const auto hyphens = std::count(name.begin(), name.end(), '-');
  const auto underscores = std::count(name.begin(), name.end(), '_');
  if (hyphens == 0 && underscores == 0) return std::nullopt;
  // A tie goes to the underscore: "a-b_c" has one of each and gives '_'.
  return hyphens > underscores ? U'-' : U'_';
}

std::optional<NameConvention> NameConvention::from_sample(std::string_view sample, std::vector<SegmentRole> roles) {
  const auto delimiter = detect_delimiter(sample);
  if (!delimiter) return std::nullopt;
  if (text::split(sample, text::encode(*delimiter)).size() != roles.size()) return std::nullopt;
  return NameConvention{*delimiter, std::move(roles)};
}

// Empty pieces count towards the match: "a__b" fits a three-role layout and stores an empty string
// for the middle role, whereas a role absent from the layout stays unset. If a role occurs twice,
// the later piece overwrites the earlier one.
std::optional<ConventionComponents> parse_with_convention(std::string_view name, const NameConvention& convention) {
  const auto pieces = text::split(name, text::encode(convention.delimiter));
  if (pieces.size() != convention.segments.size()) return std::nullopt;
  ConventionComponents out;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    std::optional<std::string>* member = nullptr;
    switch (convention.segments[i]) {
      case SegmentRole::Project: member = &out.project; break;
      case SegmentRole::Series: member = &out.series; break;
      case SegmentRole::Date: member = &out.date; break;
      case SegmentRole::Camera: member = &out.camera; break;
      case SegmentRole::Rx: member = &out.rx; break;
      case SegmentRole::Timecode: member = &out.timecode; break;
      case SegmentRole::Take: member = &out.take; break;
      case SegmentRole::Ignore: break;
    }
    if (member != nullptr) *member = std::string(pieces[i]);
  }
  return out;
}

json::Value to_json_value(const NameConvention& convention) {
  json::Value roles = json::Value::array();
  for (SegmentRole role : convention.segments) roles.push(role_name(role));
  return json::Value::object().push("delimiter", text::encode(convention.delimiter)).push("segments", std::move(roles));
}

std::string to_json(const NameConvention& convention, json::Style style) {
  // The delimiter is encoded as valid UTF-8 and the role names are ASCII, so writing cannot fail.
  return json::dump(to_json_value(convention), style).value_or("");
}

Result<void> read_json(const json::Reader& r, const json::Value& v, SegmentRole& out) {
  return json::read_enum(r, v, kSegmentRoleNames, out);
}

Result<void> read_json(const json::Reader& r, const json::Value& v, NameConvention& out) {
  return r.read_struct(v, "NameConvention",
                       {json::field("delimiter", out.delimiter), json::field("segments", out.segments)});
}

Result<NameConvention> from_json(std::string_view text) { return json::from_text<NameConvention>(text); }

Result<NameConvention> from_json_value(const json::Value& value) { return json::from_value<NameConvention>(value); }

}  // namespace zelk::convention
