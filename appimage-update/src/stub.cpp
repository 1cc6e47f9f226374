/*
 * Supplies the updater's functions without their work: arguments are ignored, each function
 * returning a Result fails with "not built", and version text comes out empty.
 */
#include "appimage_update/self_update.hpp"
namespace appimage_update {
zelk::Result<Version> Version::parse(std::string_view) { return zelk::Error::message("not built"); }
std::string Version::to_string() const { return {}; }
// With every pair equal, neither < nor > holds, so no version counts as newer than another.
std::strong_ordering operator<=>(const Version&, const Version&) { return std::strong_ordering::equal; }
zelk::Result<DateTime> DateTime::parse_rfc3339(std::string_view) { return zelk::Error::message("not built"); }
zelk::Result<void> check_url(const std::string&, const RequestSettings&) { return zelk::Error::message("not built"); }
// The error sits in the outer Result, which keeps it distinct from a successful check holding an
// empty optional.
zelk::Result<std::optional<Release>> check(const Version&, const std::vector<std::string>&, const std::string&,
                                           const RequestSettings&) { return zelk::Error::message("not built"); }
zelk::Result<Release> parse_manifest(std::string_view, const std::string&, const RequestSettings&) {
  return zelk::Error::message("not built");
}
zelk::Result<std::vector<std::uint8_t>> download(const Release&, const ChunkHook&, const BodyEndHook&) {
  return zelk::Error::message("not built");
}
zelk::Result<void> verify_signature(const std::vector<std::uint8_t>&, const std::string&, const std::string&) {
  return zelk::Error::message("not built");
}
// Fails without touching any file.
zelk::Result<void> install(const Release&, const std::vector<std::uint8_t>&) { return zelk::Error::message("not built"); }
}  // namespace appimage_update
