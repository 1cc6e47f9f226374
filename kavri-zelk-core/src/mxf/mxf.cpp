#include "zelk/mxf/mxf.hpp"

#include <string>

#include "zelk/regex.hpp"

namespace zelk::mxf {

Result<TrackInfo> parse_track_from_filename(std::string_view file_name) {
  static const regex::Regex track = regex::Regex::fixed(R"(([VA])(\d{2}))");
  // \z, not $: PCRE2's $ would also accept a final newline after ".mxf".
  static const regex::Regex file_id = regex::Regex::fixed(R"(([0-9A-Fa-f]{8,11})\.mxf\z)");

  const auto m = track.search(file_name);
  if (!m) return Error::metadata("Cannot parse track info from filename: " + std::string(file_name));

  TrackInfo info;
  info.kind = *m->group(1) == "V" ? TrackKind::Video : TrackKind::Audio;
  const std::string_view digits = *m->group(2);
  // \d also matches digits of other scripts, which the integer reader refuses.
  if (digits.size() != 2 || !(digits[0] >= '0' && digits[0] <= '9') || !(digits[1] >= '0' && digits[1] <= '9')) {
    return Error::metadata("Invalid track number: invalid digit found in string");
  }
  info.number = static_cast<std::uint8_t>((digits[0] - '0') * 10 + (digits[1] - '0'));

  if (const auto id = file_id.search(file_name)) info.file_id = std::string(*id->group(1));
  return info;
}

}  // namespace zelk::mxf
