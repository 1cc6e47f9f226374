// The release manifest, its RFC 3339 date, and the check over the endpoints.
#include <algorithm>
#include <chrono>

#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include "appimage_update/self_update.hpp"
#include "http.hpp"

namespace appimage_update {

namespace {

using nlohmann::json;

// Reads exactly n digits starting at `at`. Too short a text or a character that is no digit gives
// false and leaves out unchanged.
bool read_digits(std::string_view s, std::size_t at, std::size_t n, int& out) {
  if (at + n > s.size()) return false;
  int v = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  out = v;
  return true;
}

// month must be 1 to 12, as it indexes the table. February has 29 days in 2000, which 400 divides,
// but 28 in 1900.
int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// The reader's own message tells where the text stopped being JSON.
zelk::Result<json> parse_json(std::string_view text) {
  // The JSON library reports bad input by throwing; the exception ends here, so callers see only a
  // Result.
  try {
    return json::parse(text);
  } catch (const json::exception& e) {
    return zelk::Error::message(fmt::format("error decoding response body: {}", e.what()));
  }
}

// The search resumes behind the inserted text, so a replacement that contains the token is not
// expanded again. from must not be empty, or the loop would match at each position.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}

// A null counts as missing and gets the same message, while another type is named in its own
// message. An empty string is accepted.
zelk::Result<std::string> required_text(const json& obj, const char* field) {
  auto it = obj.find(field);
  if (it == obj.end() || it->is_null())
    return zelk::Error::message(fmt::format("the `{}` field was not set on the updater response", field));
  if (!it->is_string())
    return zelk::Error::message(fmt::format("invalid type: {}, expected a string for `{}`", it->type_name(), field));
  return it->get<std::string>();
}

// Works on parsed JSON, so that check can tell a text that is no JSON from JSON that is no valid
// manifest. The first fault found ends the reading, and no partly filled Release is returned.
zelk::Result<Release> release_from_json(const json& j, const std::string& public_key, const RequestSettings& settings) {
  if (!j.is_object())
    return zelk::Error::message(fmt::format("invalid type: {}, expected a manifest object", j.type_name()));
  Release r;
  r.public_key = public_key;
  r.settings = settings;

  auto version = j.find("version");
  if (version == j.end() || !version->is_string()) return zelk::Error::message("missing field `version`");
  auto v = Version::parse(version->get<std::string>());
  if (!v) return zelk::Error::message(fmt::format("invalid value for `version`: {}", v.error().display()));
  r.version = std::move(*v);

  // An absent or null optional field leaves the member unset; a value of the wrong type rejects
  // the whole manifest.
  if (auto notes = j.find("notes"); notes != j.end() && !notes->is_null()) {
    if (!notes->is_string()) return zelk::Error::message("invalid type for `notes`, expected a string");
    r.notes = notes->get<std::string>();
  }
  if (auto date = j.find("pub_date"); date != j.end() && !date->is_null()) {
    auto d = date->is_string() ? DateTime::parse_rfc3339(date->get<std::string>())
                               : zelk::Result<DateTime>(zelk::Error::message("expected a string"));
    if (!d) return zelk::Error::message(fmt::format("invalid value for `pub_date`: {}", d.error().display()));
    r.pub_date = *d;
  }

  // The package fields come from the top level unless `platforms` is an object, in which case its
  // entry for this platform is used with no fallback to the top level. The pointer refers into j
  // and owns nothing.
  const json* source = &j;
  if (auto platforms = j.find("platforms"); platforms != j.end() && platforms->is_object()) {
    auto p = platforms->find(std::string(kPlatformKey));
    if (p == platforms->end())
      return zelk::Error::message(
          fmt::format("the platform `{}` was not found on the response `platforms` object", kPlatformKey));
    source = &*p;
  }
  if (!source->is_object()) return zelk::Error::message("the `url` field was not set on the updater response");
  auto url = required_text(*source, "url");
  if (!url) return std::move(url).error();
  auto signature = required_text(*source, "signature");
  if (!signature) return std::move(signature).error();
  auto format = required_text(*source, "format");
  if (!format) return std::move(format).error();
  // Formats this build cannot install are still valid in a manifest; download and
  // installable_image turn them away later.
  if (*format != "nsis" && *format != "wix" && *format != "app" && *format != "appimage")
    return zelk::Error::message("Unkown updater format, expected one of 'nsis', 'wix', 'app' or 'appimage'");
  // The package URL comes from the server: it gets the same scheme rule as the endpoint.
  if (auto ok = check_url(*url, settings); !ok)
    return zelk::Error::message(fmt::format("invalid package url '{}': {}", *url, ok.error().display()));
  // Moved only now, because the error text above still needs the URL.
  r.download_url = std::move(*url);
  r.signature = std::move(*signature);
  r.format = std::move(*format);
  return r;
}

}  // namespace

// Checks the shape first and the ranges last, so "2023-02-29T00:00:00Z" is well formed but
// reported as out of range.
zelk::Result<DateTime> DateTime::parse_rfc3339(std::string_view s) {
  DateTime d;
  auto bad = [] { return zelk::Error::message("input contains invalid characters"); };
  // The shortest valid text, such as "2024-01-02T03:04:05Z", has 20 characters. This check is what
  // makes the fixed indexes up to 19 valid.
  if (s.size() < 20) return zelk::Error::message("premature end of input");
  if (!read_digits(s, 0, 4, d.year) || s[4] != '-' || !read_digits(s, 5, 2, d.month) || s[7] != '-' ||
      !read_digits(s, 8, 2, d.day) || (s[10] != 'T' && s[10] != 't' && s[10] != ' ') ||
      !read_digits(s, 11, 2, d.hour) || s[13] != ':' || !read_digits(s, 14, 2, d.minute) || s[16] != ':' ||
      !read_digits(s, 17, 2, d.second))
    return bad();
  std::size_t at = 19;
  if (s[at] == '.') {
    ++at;
    std::size_t digits = 0;
    std::uint32_t ns = 0;
    while (at < s.size() && s[at] >= '0' && s[at] <= '9') {
      // Digits past the ninth are consumed but dropped, so the fraction is cut and not rounded,
      // and ns stays within 32 bits.
      if (digits < 9) ns = ns * 10 + static_cast<std::uint32_t>(s[at] - '0');
      ++digits;
      ++at;
    }
    if (digits == 0) return bad();
    // Scales a short fraction to nanoseconds: ".5" reads as 5 and is multiplied by ten eight
    // times, giving 500000000.
    for (std::size_t i = digits; i < 9; ++i) ns *= 10;
    d.nanosecond = ns;
  }
  if (at >= s.size()) return zelk::Error::message("premature end of input");
  if (s[at] == 'Z' || s[at] == 'z') {
    ++at;
  } else if (s[at] == '+' || s[at] == '-') {
    int oh = 0, om = 0;
    // at stands on the sign, with hours at +1, the colon at +3 and minutes at +4. "+05:30" gives
    // 19800 seconds and "-05:30" gives -19800.
    if (!read_digits(s, at + 1, 2, oh) || at + 3 >= s.size() || s[at + 3] != ':' || !read_digits(s, at + 4, 2, om))
      return bad();
    if (oh > 23 || om > 59) return zelk::Error::message("input is out of range");
    d.offset_seconds = (s[at] == '-' ? -1 : 1) * (oh * 3600 + om * 60);
    at += 6;
  } else {
    return bad();
  }
  if (at != s.size()) return zelk::Error::message("trailing input");
  // The month is tested before days_in_month is called, which keeps the table index in range.
  if (d.month < 1 || d.month > 12 || d.day < 1 || d.day > days_in_month(d.year, d.month) || d.hour > 23 ||
      d.minute > 59 || d.second > 59)
    return zelk::Error::message("input is out of range");
  return d;
}

zelk::Result<Release> parse_manifest(std::string_view text, const std::string& public_key,
                                     const RequestSettings& settings) {
  auto j = parse_json(text);
  if (!j) return std::move(j).error();
  return release_from_json(*j, public_key, settings);
}

zelk::Result<std::optional<Release>> check(const Version& current, const std::vector<std::string>& endpoints,
                                           const std::string& public_key, const RequestSettings& settings) {
  if (endpoints.empty()) return zelk::Error::message("Updater does not have any endpoints set.");
  std::optional<zelk::Error> last_error;
  const std::string version_text = current.to_string();
  // One deadline for the whole check: a server that trickles or stalls cannot keep the window
  // at "Checking" with Check Now disabled.
  const auto deadline = std::chrono::steady_clock::now() + settings.check_deadline;
  const std::string timed_out = fmt::format("the update check did not finish within {} s",
                                            static_cast<double>(settings.check_deadline.count()) / 1000.0);
  for (const std::string& endpoint : endpoints) {
    // Placeholders are filled in on a copy, leaving the configured endpoint as it was. For version
    // 1.2.3 a path ending in {{current_version}} ends in 1.2.3.
    std::string url = endpoint;
    replace_all(url, "{{current_version}}", version_text);
    replace_all(url, "%7B%7Bcurrent_version%7D%7D", version_text);
    replace_all(url, "{{target}}", kTarget);
    replace_all(url, "%7B%7Btarget%7D%7D", kTarget);
    replace_all(url, "{{arch}}", kArch);

    // The empty last member leaves the data hook unset, so the body is collected in response->body
    // for the parser below.
    http::Request request{url, "application/json", settings, {}};
    request.max_body = settings.max_manifest_bytes;
    request.what = "update manifest";
    // Each endpoint gets only what earlier ones left over. The value may be zero or negative, in
    // which case get answers with the timeout message without sending anything.
    request.timeout =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    request.timeout_message = timed_out;
    auto response = http::get(request);
    if (!response) {
      // The timeout is recognised by its text, so this must stay the same string given to the
      // request. With the shared deadline spent, further endpoints would have no time left.
      if (response.error().display() == timed_out) return std::move(response).error();
      last_error = std::move(response).error();
      continue;
    }
    if (response->status == 204) return std::optional<Release>();
    if (response->status < 200 || response->status > 299) continue;
    // Not JSON at all ends the check; JSON that is no manifest tries the next endpoint.
    auto j = parse_json(response->body);
    if (!j) return std::move(j).error();
    auto release = release_from_json(*j, public_key, settings);
    if (!release) {
      last_error = std::move(release).error();
      continue;
    }
    // The first valid manifest decides even when it offers nothing newer, and later endpoints are
    // not asked. Versions that differ only in build metadata compare equal and so offer no update.
    if (release->version > current) return std::optional<Release>(std::move(*release));
    return std::optional<Release>();
  }
  if (last_error) return std::move(*last_error);
  // Reached when no error was recorded, that is when each endpoint answered with a status outside
  // 2xx.
  return zelk::Error::message("Could not fetch a valid release JSON from the remote");
}

// Both hooks are called without a test for emptiness, so each must hold a target. on_body_end runs
// before the signature check, so it does not mean that the package was accepted.
zelk::Result<std::vector<std::uint8_t>> download(const Release& release, const ChunkHook& on_chunk,
                                                 const BodyEndHook& on_body_end) {
  if (release.format != "appimage") return zelk::Error::message("Unsupported update format for the current target");
  const RequestSettings& settings = release.settings;
  std::vector<std::uint8_t> bytes;
  http::Request request{release.download_url, "application/octet-stream", settings,
                        [&](const char* data, std::size_t n, std::optional<std::uint64_t> total) {
                          // Only pieces of a 2xx body arrive here, so redirect and error pages
                          // never mix into the package. get blocks until the transfer ends, so the
                          // captured references stay valid.
                          bytes.insert(bytes.end(), data, data + n);
                          on_chunk(n, total);
                        }};
  request.max_body = settings.max_package_bytes;
  request.what = "update package";
  // No timeout is set, so this text is used when the low-speed limit ends the transfer: 1024 bytes
  // over 30 seconds reads "under 1 KiB/s for 30 s". The max stops a negative limit from becoming a
  // huge unsigned number.
  request.timeout_message =
      fmt::format("the download was too slow: under {}/s for {} s",
                  http::size_text(static_cast<std::uint64_t>(std::max(settings.low_speed_limit, 0L))),
                  settings.low_speed_time.count());
  auto response = http::get(request);
  if (!response) return std::move(response).error();
  // get treats an error status as an ordinary response, so it has to be turned into a failure
  // here.
  if (response->status < 200 || response->status > 299)
    return zelk::Error::message(fmt::format("Download request failed with status: `{}`", http::status_text(*response)));
  on_chunk(0, response->content_length);
  on_body_end();
  // The name comes from the manifest's URL and not from a redirect target, so a mirror may serve
  // the package under another name.
  ZELK_TRY(verify_signature(bytes, release.signature, release.public_key, url_file_name(release.download_url)));
  return bytes;
}

}  // namespace appimage_update
