/*
 * Builds short track identifiers and splits underscore-separated package names into components,
 * working only from the values given.
 */
#include "zelk/mxf/types.hpp"

#include <algorithm>

#include "zelk/text.hpp"

namespace zelk::mxf {

std::string TrackInfo::track_identifier() const {
  // Asked for each file at every naming: put together directly, not through a format string.
  std::string out(1, kind == TrackKind::Video ? 'V' : 'A');
  // The hundreds digit appears only when needed, so 7 gives "07" and 112 gives "112".
  if (number >= 100) out += static_cast<char>('0' + number / 100);
  out += static_cast<char>('0' + number / 10 % 10);
  out += static_cast<char>('0' + number % 10);
  return out;
}

std::optional<std::string> PackageComponents::clean_timecode() const {
  if (!timecode) return std::nullopt;
  std::string out = *timecode;
  // Only these three letters go, so "01h02m03s" becomes "010203" and other separators stay.
  std::erase_if(out, [](char c) { return c == 'h' || c == 'm' || c == 's'; });
  return out;
}

std::optional<PackageComponents> parse_package_components_from(std::string_view package_name) {
  const auto parts = text::split(package_name, "_");
  // Four pieces are the minimum; a fifth or later one is ignored.
  if (parts.size() < 4) return std::nullopt;
  const auto pieces = text::split(parts[3], "-");
  PackageComponents c{std::string(parts[0]), std::string(parts[1]), std::string(parts[2]), std::string(pieces[0]),
                      std::nullopt};
  // "x-2-y" yields take "2"; without a '-', take stays unset.
  if (pieces.size() > 1) c.take = std::string(pieces[1]);
  return c;
}

}  // namespace zelk::mxf
