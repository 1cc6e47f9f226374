#pragma once
// Self-updater for an application shipped as an AppImage: the release manifest check, the signed
// package download and the replacement of the running image. Every operation blocks; callers run
// them on a thread of their own.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "appimage_update/semver.hpp"
#include "zelk/result.hpp"

namespace appimage_update {

// The platform key of this build in a manifest's `platforms` object.
inline constexpr std::string_view kTarget = "linux";
inline constexpr std::string_view kArch = "x86_64";
inline constexpr std::string_view kPlatformKey = "linux-x86_64";

struct RequestSettings {
  // Tests only: lets plain http reach 127.0.0.1, ::1 or localhost. Every other host and every
  // release build needs https.
  bool allow_loopback_http = false;
  // A server that answers slowly or without end must not hold the check or the download for
  // ever, nor fill the memory. Tests shorten the times.
  std::chrono::milliseconds check_deadline{30'000};  // the whole check, over every endpoint
  long low_speed_limit = 1024;                       // bytes per second a download must keep up...
  std::chrono::seconds low_speed_time{30};           // ...over this long
  std::uint64_t max_manifest_bytes = 1ull << 20;
  std::uint64_t max_package_bytes = 2ull << 30;
  friend bool operator==(const RequestSettings&, const RequestSettings&) = default;
};

// An RFC 3339 time as written, offset kept (not converted to UTC).
struct DateTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  std::uint32_t nanosecond = 0;
  int offset_seconds = 0;  // east of UTC

  static zelk::Result<DateTime> parse_rfc3339(std::string_view text);
  friend bool operator==(const DateTime&, const DateTime&) = default;
};

// A release newer than the running one, as the manifest described it.
struct Release {
  Version version;
  std::optional<std::string> notes;
  std::optional<DateTime> pub_date;
  std::string download_url;
  std::string signature;   // Base64 of the signature file
  std::string format;      // "nsis", "wix", "app" or "appimage"
  std::string public_key;  // Base64 of the public-key file the package must be signed with
  RequestSettings settings;
  friend bool operator==(const Release&, const Release&) = default;
};

// Checks whether a URL may be fetched under the settings: parses it and asks for https (or loopback
// http when the settings allow it). Returns the parser's or the scheme rule's message.
zelk::Result<void> check_url(const std::string& url, const RequestSettings& settings);

// Tries the endpoints in order; nothing when the first valid manifest is not newer than `current`
// or an endpoint answers 204.
zelk::Result<std::optional<Release>> check(const Version& current, const std::vector<std::string>& endpoints,
                                           const std::string& public_key, const RequestSettings& settings);

// Reads the manifest JSON of one endpoint's answer. Exposed for tests.
zelk::Result<Release> parse_manifest(std::string_view json, const std::string& public_key,
                                     const RequestSettings& settings);

// Called after every read of the body with the bytes just read (0 for the final read) and the
// Content-Length when the response has one.
using ChunkHook = std::function<void(std::size_t, std::optional<std::uint64_t>)>;
using BodyEndHook = std::function<void()>;

// Downloads the package and verifies its signature; the bytes are returned only when it is good.
zelk::Result<std::vector<std::uint8_t>> download(const Release& release, const ChunkHook& on_chunk,
                                                 const BodyEndHook& on_body_end);

// Verifies a minisign-scheme signature (both Base64 texts of whole files) over `data`. When the
// trusted comment names the signed file ("file:" field), it must be `file_name`: an old signed
// package cannot be passed off under a newer manifest's version.
zelk::Result<void> verify_signature(const std::vector<std::uint8_t>& data, const std::string& signature_b64,
                                    const std::string& public_key_b64, std::string_view file_name);

// The last segment of a URL's path, percent-decoded: the name a package was signed under.
std::string url_file_name(const std::string& url);

// What an install would replace, checked before anything is downloaded: the release must be an
// AppImage, and APPIMAGE must be the absolute path of a regular, executable type-2 AppImage (a
// link to one is followed, so the link keeps working and names the new image). Gives the
// resolved path of the image.
zelk::Result<std::filesystem::path> installable_image(const Release& release);

// Replaces the image named by the APPIMAGE environment variable with `package`, keeping its
// permissions. The image is swapped by one rename, so it is never missing or half written. Staged
// copies that an interrupted install left beside the image are removed first.
zelk::Result<void> install(const Release& release, const std::vector<std::uint8_t>& package);

}  // namespace appimage_update
