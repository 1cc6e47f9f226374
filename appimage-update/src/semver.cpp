/*
 * Parses, prints and orders semantic version strings. Version::parse cuts the text into core,
 * pre-release and build parts, hands the pieces to parse_number and parse_identifiers, and returns
 * the first error it meets. The ordering leans on what parsing has checked: numeric pre-release
 * identifiers carry no leading zeros, so they can be compared as text at any length, without
 * conversion or overflow.
 */
#include "appimage_update/semver.hpp"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

namespace appimage_update {

namespace {

bool is_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The digit check runs first, so from_chars sees no sign or blank and can only fail on a value
// beyond 64 bits: 18446744073709551615 passes, 18446744073709551616 is too large.
zelk::Result<std::uint64_t> parse_number(std::string_view s, std::string_view what) {
  if (!is_digits(s)) return zelk::Error::message(fmt::format("invalid {} version number '{}'", what, s));
  if (s.size() > 1 && s[0] == '0')
    return zelk::Error::message(fmt::format("invalid leading zero in {} version number", what));
  std::uint64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size())
    return zelk::Error::message(fmt::format("{} version number is too large", what));
  return v;
}

// Identifiers of the pre-release or build part: [0-9A-Za-z-], none empty.
zelk::Result<std::vector<std::string>> parse_identifiers(std::string_view s, bool numeric_rules,
                                                         std::string_view what) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // The loop ends after a segment with no dot behind it, not when the text runs out. So "a." still
  // yields an empty last segment and fails, as does empty text.
  while (true) {
    std::size_t dot = s.find('.', start);
    std::string_view id = s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (id.empty()) return zelk::Error::message(fmt::format("empty identifier segment in {}", what));
    for (char c : id) {
      bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
      if (!ok) return zelk::Error::message(fmt::format("unexpected character '{}' in {}", c, what));
    }
    // Holds for all-digit identifiers alone: "01" fails, while "0" and "01a" pass.
    if (numeric_rules && is_digits(id) && id.size() > 1 && id[0] == '0')
      return zelk::Error::message(fmt::format("invalid leading zero in {} identifier", what));
    out.emplace_back(id);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return out;
}

std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
  bool na = is_digits(a), nb = is_digits(b);
  if (na && nb) {
    // No leading zeros, so the longer number is the larger one.
    if (a.size() != b.size()) return a.size() <=> b.size();
    return a.compare(b) <=> 0;
  }
  // Mixed kinds: the numeric one ranks lower, so alpha.1 comes before alpha.beta.
  if (na != nb) return na ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

}  // namespace

zelk::Result<Version> Version::parse(std::string_view text) {
  if (text.empty()) return zelk::Error::message("empty string, expected a semver version");
  std::string_view core = text;
  std::string_view pre, build;
  // The flags tell "1.2.3-" from "1.2.3": both leave pre empty, but the first still goes to
  // parse_identifiers, which rejects it.
  bool has_pre = false, has_build = false;
  // The build part is cut off first because it may hold hyphens: "1.0.0+a-b" has the build "a-b"
  // and no pre-release.
  if (auto plus = core.find('+'); plus != std::string_view::npos) {
    build = core.substr(plus + 1);
    core = core.substr(0, plus);
    has_build = true;
  }
  if (auto dash = core.find('-'); dash != std::string_view::npos) {
    pre = core.substr(dash + 1);
    core = core.substr(0, dash);
    has_pre = true;
  }
  Version v;
  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  const char* names[] = {"major", "minor", "patch"};
  std::size_t start = 0;
  for (int i = 0; i < 3; ++i) {
    std::size_t dot = core.find('.', start);
    bool last = i == 2;
    // The error names the number that should have followed: "1.2" reports the patch number.
    if (!last && dot == std::string_view::npos)
      return zelk::Error::message(fmt::format("unexpected end of input while parsing {} version number", names[i + 1]));
    if (last && dot != std::string_view::npos)
      return zelk::Error::message("unexpected character '.' after patch version number");
    std::string_view part = core.substr(start, last ? std::string_view::npos : dot - start);
    auto n = parse_number(part, names[i]);
    if (!n) return std::move(n).error();
    *parts[i] = *n;
    // In the last round dot is npos and this wraps to 0, but start is not read again.
    start = dot + 1;
  }
  if (has_pre) {
    auto ids = parse_identifiers(pre, true, "pre-release");
    if (!ids) return std::move(ids).error();
    v.pre = std::move(*ids);
  }
  if (has_build) {
    auto ids = parse_identifiers(build, false, "build metadata");
    if (!ids) return std::move(ids).error();
    // The split identifiers served as a check; the text is kept whole so that to_string prints it
    // back unchanged.
    v.build = std::string(build);
  }
  return v;
}

std::string Version::to_string() const {
  std::string s = fmt::format("{}.{}.{}", major, minor, patch);
  for (std::size_t i = 0; i < pre.size(); ++i) s += (i == 0 ? "-" : ".") + pre[i];
  if (!build.empty()) s += "+" + build;
  return s;
}

std::strong_ordering operator<=>(const Version& a, const Version& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // A release ranks above its pre-releases.
  if (a.pre.empty() && b.pre.empty()) return std::strong_ordering::equal;
  if (a.pre.empty()) return std::strong_ordering::greater;
  if (b.pre.empty()) return std::strong_ordering::less;
  std::size_t n = std::min(a.pre.size(), b.pre.size());
  for (std::size_t i = 0; i < n; ++i)
    if (auto c = compare_identifier(a.pre[i], b.pre[i]); c != 0) return c;
  // When all shared identifiers are equal, the longer list ranks higher: alpha.1 is above alpha.
  return a.pre.size() <=> b.pre.size();
}

}  // namespace appimage_update
