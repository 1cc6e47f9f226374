#include "vantle/update.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <system_error>
#include <thread>

#include <fmt/format.h>

namespace vantle {

namespace au = appimage_update;
using Clock = std::chrono::steady_clock;

UpdaterConfig build_updater_config() { return {{ZELK_UPDATE_ENDPOINT}, ZELK_UPDATE_PUBLIC_KEY, ZELK_VERSION, {}}; }

namespace {

bool is_unicode_space(std::string_view s, std::size_t at, std::size_t& len) {
  auto b = [&](std::size_t i) { return at + i < s.size() ? static_cast<unsigned char>(s[at + i]) : 0u; };
  unsigned c = b(0);
  if (c == ' ' || (c >= 0x09 && c <= 0x0d)) return len = 1, true;
  if (c == 0xc2 && (b(1) == 0x85 || b(1) == 0xa0)) return len = 2, true;
  if (c == 0xe1 && b(1) == 0x9a && b(2) == 0x80) return len = 3, true;
  if (c == 0xe2 && b(1) == 0x80 && (b(2) <= 0x8a || b(2) == 0xa8 || b(2) == 0xa9 || b(2) == 0xaf)) return len = 3, true;
  if (c == 0xe2 && b(1) == 0x81 && b(2) == 0x9f) return len = 3, true;
  if (c == 0xe3 && b(1) == 0x80 && b(2) == 0x80) return len = 3, true;
  return false;
}

// The start of the UTF-8 character that ends at `end` (exclusive).
std::size_t char_start_before(std::string_view s, std::size_t end) {
  // Steps back over continuation bytes (10xxxxxx). For "a" followed by e2 80 83 and end 4 the
  // result is 1. end must not be 0, or the subtraction wraps.
  std::size_t i = end - 1;
  while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xc0) == 0x80) --i;
  return i;
}

std::string trim_unicode(std::string_view s) {
  std::size_t len = 0;
  std::size_t begin = 0;
  while (begin < s.size() && is_unicode_space(s, begin, len)) begin += len;
  std::size_t end = s.size();
  while (end > begin) {
    std::size_t start = char_start_before(s, end);
    // The space must reach exactly to end. In "a", a space and a stray 0x80, the step back lands
    // on the space, but 1 + 1 is not 3, so nothing is cut.
    if (!is_unicode_space(s, start, len) || start + len != end) break;
    end = start;
  }
  return std::string(s.substr(begin, end - begin));
}

std::string format_published(const au::DateTime& d) {
  std::string frac = fmt::format("{:09}", d.nanosecond);
  while (frac.size() > 1 && frac.back() == '0') frac.pop_back();
  int off = std::abs(d.offset_seconds);
  return fmt::format("{:04}-{:02}-{:02} {}:{:02}:{:02}.{} {}{:02}:{:02}:{:02}", d.year, d.month, d.day, d.hour,
                     d.minute, d.second, frac, d.offset_seconds < 0 ? '-' : '+', off / 3600, off % 3600 / 60, off % 60);
}

[[noreturn]] void spawn_failed(const std::system_error& e) {
  std::fprintf(stderr, "failed to spawn thread: %s\n", e.what());
  std::abort();
}

// Nobody waits for the thread, so body must own all that it uses.
template <class F>
void spawn_detached(F&& body) {
  try {
    std::thread(std::forward<F>(body)).detach();
  } catch (const std::system_error& e) {
    spawn_failed(e);
  }
}

}  // namespace

UpdateInfo UpdateInfo::from_update(au::Release release) {
  UpdateInfo info;
  if (release.pub_date) info.published = format_published(*release.pub_date);
  if (release.notes) {
    std::string notes = trim_unicode(*release.notes);
    if (!notes.empty()) info.notes = std::move(notes);
  }
  info.version = release.version.to_string();
  // Moved last, because the lines above still read from release.
  info.update = std::move(release);
  return info;
}

std::optional<float> UpdateProgress::fraction() const {
  if (!total || *total == 0) return std::nullopt;
  float f = static_cast<float>(downloaded) / static_cast<float>(*total);
  // More bytes than announced can arrive: 120 of 100 still gives 1.
  return f > 1.0f ? 1.0f : f;
}

std::optional<std::chrono::nanoseconds> UpdateProgress::estimated_remaining() const {
  if (!total) return std::nullopt;
  // Comes before the look at elapsed, so a complete download has 0 left even without a time. It
  // also keeps the unsigned subtraction below from wrapping.
  if (downloaded >= *total) return std::chrono::nanoseconds(0);
  if (!elapsed) return std::nullopt;
  double secs = std::chrono::duration<double>(*elapsed).count();
  if (secs <= 0) return std::nullopt;
  double rate = static_cast<double>(downloaded) / secs;
  if (!std::isfinite(rate) || rate <= 0) return std::nullopt;
  // 25 of 100 bytes in 5 s is a rate of 5, so the other 75 need 15 s.
  double remaining = static_cast<double>(*total - downloaded) / rate;
  // A 64-bit count of nanoseconds ends at about 292 years; converting a larger double to it would
  // be undefined.
  constexpr double kMaxSeconds = static_cast<double>(std::numeric_limits<std::int64_t>::max()) / 1e9;
  if (!std::isfinite(remaining) || remaining >= kMaxSeconds) return std::nullopt;
  return std::chrono::nanoseconds(static_cast<std::int64_t>(remaining * 1e9));
}

CheckResult Updater::run_check(const UpdaterConfig& config) {
  auto current = au::Version::parse(config.current_version);
  if (!current)
    return {CheckResult::Failed{
        fmt::format("invalid current_version '{}': {}", config.current_version, current.error().display())}};
  const au::RequestSettings& settings = config.request;
  // One malformed endpoint fails the whole check, even when those before it are good.
  for (const std::string& endpoint : config.endpoints) {
    if (auto ok = au::check_url(endpoint, settings); !ok)
      return {CheckResult::Failed{fmt::format("invalid update endpoint '{}': {}", endpoint, ok.error().display())}};
  }
  auto found = au::check(*current, config.endpoints, config.public_key, settings);
  if (!found) return {CheckResult::Failed{found.error().display()}};
  // Two layers: the outer result holds an error, the inner one is empty when there is no newer
  // release.
  if (!*found) return {CheckResult::NothingNewer{}};
  return {UpdateInfo::from_update(std::move(**found))};
}

void Updater::run_install(const au::Release& release, const Sender<UpdateInstallEvent>& tx) {
  const auto start = Clock::now();
  std::uint64_t downloaded = 0;
  std::optional<std::uint64_t> total;
  auto since_start = [&] { return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start); };
  auto progress = [&](std::uint8_t phase, std::optional<std::uint64_t> t) {
    // The result of send is ignored, so an install goes on after the receiver is gone.
    tx.send({UpdateInstallEvent::Progress{{downloaded, phase, t, since_start()}}});
  };
  tx.send({UpdateInstallEvent::Progress{{0, 0, std::nullopt, std::chrono::nanoseconds(0)}}});

  // Nothing is downloaded for a release or an image that could not be installed anyway.
  if (auto image = au::installable_image(release); !image) {
    tx.send({UpdateInstallEvent::Finished{image.error().display()}});
    return;
  }
  auto bytes = au::download(
      release,
      [&](std::size_t n, std::optional<std::uint64_t> content_length) {
        // n is the size of one piece; the sum stops at the maximum instead of wrapping.
        downloaded = n > std::numeric_limits<std::uint64_t>::max() - downloaded
                         ? std::numeric_limits<std::uint64_t>::max()
                         : downloaded + n;
        total = content_length;
        progress(1, total);
      },
      [&] { progress(2, total); });
  if (!bytes) {
    tx.send({UpdateInstallEvent::Finished{bytes.error().display()}});
    return;
  }
  // If no length was announced, the size of the finished download serves as the total.
  progress(3, total ? *total : static_cast<std::uint64_t>(bytes->size()));
  auto installed = au::install(release, *bytes);
  tx.send({UpdateInstallEvent::Finished{installed ? std::nullopt : std::optional(installed.error().display())}});
}

Receiver<CheckResult> Updater::spawn_check(const UpdaterConfig& config) {
  auto [tx, rx] = channel<CheckResult>();
  // config is copied because the caller's object may be gone before the thread reads it.
  spawn_detached([config, tx = std::move(tx)] {
    // No exception may leave a thread; the manager still gets its one message.
    try {
      tx.send(run_check(config));
    } catch (const std::exception& e) {
      tx.send({CheckResult::Failed{e.what()}});
    }
  });
  // rx names part of a pair, so it is not moved implicitly, and a Receiver cannot be copied.
  return std::move(rx);
}

Receiver<UpdateInstallEvent> Updater::spawn_install(const UpdaterConfig&, const UpdateInfo& info) {
  auto [tx, rx] = channel<UpdateInstallEvent>();
  spawn_detached([release = info.update, tx = std::move(tx)] {
    try {
      run_install(release, tx);
    } catch (const std::exception& e) {
      // An exception also ends in Finished, so the receiver is told why the install stopped.
      tx.send({UpdateInstallEvent::Finished{e.what()}});
    }
  });
  return std::move(rx);
}

}  // namespace vantle
