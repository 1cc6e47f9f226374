#pragma once
// Naming conventions: the learned meaning of each delimiter-separated segment of a show's package
// names, by position. Pure functions, no state.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zelk/json.hpp"
#include "zelk/result.hpp"

namespace zelk::convention {

// The order is fixed: it is the cycling order of `next` and the names are written to JSON as listed.
enum class SegmentRole : std::uint8_t { Project, Series, Date, Camera, Rx, Timecode, Take, Ignore };

inline constexpr std::array<std::string_view, 8> kSegmentRoleNames = {"Project", "Series",   "Date", "Camera",
                                                                      "Rx",      "Timecode", "Take", "Ignore"};

std::string_view role_name(SegmentRole role);

// The role after this one; Ignore is followed by Project.
SegmentRole next(SegmentRole role);

// The role the wizard proposes for a segment's text at a zero-based position (never Take).
SegmentRole guess(std::string_view segment, std::size_t position);

// '-' when the name holds strictly more '-' than '_', '_' when it holds any of either otherwise,
// nothing when it holds neither.
std::optional<char32_t> detect_delimiter(std::string_view name);

struct NameConvention {
  char32_t delimiter = U'_';
  std::vector<SegmentRole> segments;  // one role per segment; its length is the segment count a name needs

  // A convention from a sample name and the roles chosen for its segments: the delimiter that
  // detect_delimiter finds, provided the sample splits into exactly as many pieces as there are roles.
  static std::optional<NameConvention> from_sample(std::string_view sample, std::vector<SegmentRole> roles);

  friend bool operator==(const NameConvention&, const NameConvention&) = default;
};

// The values one package name yields under a convention; a member is set (possibly empty) when some
// segment has its role.
struct ConventionComponents {
  std::optional<std::string> project;
  std::optional<std::string> series;
  std::optional<std::string> date;
  std::optional<std::string> camera;
  std::optional<std::string> rx;
  std::optional<std::string> timecode;
  std::optional<std::string> take;

  friend bool operator==(const ConventionComponents&, const ConventionComponents&) = default;
};

// Nothing when the name does not split into exactly the convention's number of segments; pieces are
// taken as they stand, and of two segments with the same role the later one wins.
std::optional<ConventionComponents> parse_with_convention(std::string_view name, const NameConvention& convention);

// JSON form: {"delimiter": "_", "segments": ["Project", ...]}, members in this order.
json::Value to_json_value(const NameConvention& convention);
std::string to_json(const NameConvention& convention, json::Style style);

// Reads the object form (both members required, others skipped), the array form [delimiter, roles],
// roles as names or {"Name": null}. From text the messages carry line and column; from a value that
// is part of a larger document they are bare. Errors are Error::Json.
Result<NameConvention> from_json(std::string_view text);
Result<NameConvention> from_json_value(const json::Value& value);
Result<void> read_json(const json::Reader& r, const json::Value& v, NameConvention& out);
Result<void> read_json(const json::Reader& r, const json::Value& v, SegmentRole& out);

}  // namespace zelk::convention
