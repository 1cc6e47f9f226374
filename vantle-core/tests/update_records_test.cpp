#include <gtest/gtest.h>

#include <chrono>
#include <limits>

#include "support/signing.hpp"
#include "vantle/update.hpp"

namespace au = appimage_update;
using namespace std::chrono_literals;
using vantle::UpdateInfo;
using vantle::UpdateProgress;

namespace {
// The parse results are dereferenced at once, so the version and a given date must be valid text.
// Without a date, pub_date keeps its default.
au::Release release_with(std::optional<std::string> date, std::optional<std::string> notes) {
  au::Release r;
  r.version = *au::Version::parse("0.2.0-rc.1");
  if (date) r.pub_date = *au::DateTime::parse_rfc3339(*date);
  r.notes = std::move(notes);
  return r;
}
}  // namespace

TEST(UpdateInfo, PublishedTextTable) {
  struct Case {
    std::optional<std::string> date;
    std::optional<std::string> published;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {"2024-03-05T09:30:00Z", "2024-03-05 9:30:00.0 +00:00:00"},
      {"2024-03-05T09:30:00.250Z", "2024-03-05 9:30:00.25 +00:00:00"},
      {"2024-12-31T23:05:09.000000001-05:00", "2024-12-31 23:05:09.000000001 -05:00:00"},
      {"2024-01-02T00:00:00+05:30", "2024-01-02 0:00:00.0 +05:30:00"},
  };
  for (const auto& c : cases) {
    UpdateInfo info = UpdateInfo::from_update(release_with(c.date, std::nullopt));
    EXPECT_EQ(info.published, c.published) << c.date.value_or("none");
    EXPECT_EQ(info.version, "0.2.0-rc.1");
  }
}

TEST(UpdateInfo, NotesAreTrimmedOrDropped) {
  struct Case {
    std::optional<std::string> notes;
    std::optional<std::string> shown;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {" \n\t\r\n ", std::nullopt},
      {"\u00a0\u3000", std::nullopt},  // Unicode blanks count as white space
      {"\n\nFixes the import.\n- faster\n\n", "Fixes the import.\n- faster"},
      {"\u2003Ünïcode stays\u00a0", "Ünïcode stays"},
  };
  for (const auto& c : cases) {
    UpdateInfo info = UpdateInfo::from_update(release_with(std::nullopt, c.notes));
    EXPECT_EQ(info.notes, c.shown) << c.notes.value_or("none");
    EXPECT_EQ(info.update.notes, c.notes) << "the record is kept whole";
  }
}

TEST(UpdateProgress, FractionTable) {
  struct Case {
    std::uint64_t downloaded;
    std::optional<std::uint64_t> total;
    std::optional<float> fraction;
  };
  const Case cases[] = {
      {10, std::nullopt, std::nullopt}, {10, 0, std::nullopt}, {50, 200, 0.25f}, {200, 200, 1.0f}, {300, 200, 1.0f},
  };
  for (const auto& c : cases) {
    UpdateProgress p{c.downloaded, 1, c.total, 1s};
    EXPECT_EQ(p.fraction(), c.fraction) << c.downloaded;
  }
}

TEST(UpdateProgress, EstimatedRemainingTable) {
  using ns = std::chrono::nanoseconds;
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    const char* name;
    std::uint64_t downloaded;
    std::optional<std::uint64_t> total;
    std::optional<ns> elapsed;
    std::optional<ns> remaining;
  };
  // The time left is elapsed * (total - downloaded) / downloaded: 1500 ms * 150 / 50 = 4500 ms. A
  // finished download gives 0 even without an elapsed time. The last row needs about 1.8e19 s,
  // while 64-bit nanoseconds end near 9.2e9 s, so it yields no value rather than a wrapped one.
  const Case cases[] = {
      {"no total", 10, std::nullopt, 1s, std::nullopt},
      {"done", 200, 200, std::nullopt, ns(0)},
      {"more than total", 300, 200, 1s, ns(0)},
      {"no elapsed time", 10, 200, std::nullopt, std::nullopt},
      {"zero elapsed", 10, 200, ns(0), std::nullopt},
      {"nothing downloaded", 0, 200, 2s, std::nullopt},
      {"half way", 100, 200, 2s, ns(2s)},
      {"a quarter", 50, 200, 1500ms, ns(4500ms)},
      {"too long for a duration", 1, kMax, 1s, std::nullopt},
  };
  for (const auto& c : cases) {
    UpdateProgress p{c.downloaded, 1, c.total, c.elapsed};
    EXPECT_EQ(p.estimated_remaining(), c.remaining) << c.name;
  }
}

TEST(UpdaterConfig, BuildSettingsAreSafe) {
  vantle::UpdaterConfig config = vantle::build_updater_config();
  ASSERT_EQ(config.endpoints.size(), 1u);
  EXPECT_TRUE(config.endpoints[0].starts_with("https://"));
  EXPECT_TRUE(config.endpoints[0].ends_with("/api/packages/public/generic/zelk/latest/update.json"));
  EXPECT_EQ(config.public_key.size(), 152u);
  EXPECT_EQ(config.current_version, "0.1.7");
  // The build's limits: https only, the check within 30 s, a download above 1 KiB/s, bounded sizes.
  EXPECT_EQ(config.request, appimage_update::RequestSettings{});
  EXPECT_FALSE(config.request.allow_loopback_http);
  EXPECT_EQ(config.request.check_deadline, std::chrono::seconds(30));
  EXPECT_EQ(config.request.low_speed_limit, 1024);
  EXPECT_EQ(config.request.low_speed_time, std::chrono::seconds(30));
  EXPECT_EQ(config.request.max_manifest_bytes, 1u << 20);
  EXPECT_EQ(config.request.max_package_bytes, 2ull << 30);
  // The configured key decodes as a key file; a package signed with any other key is refused.
  testsupport::TestKey other = testsupport::TestKey::make();
  // Data and signature both come from "x", so the key is the one thing that does not match.
  auto r = au::verify_signature(testsupport::bytes_of("x"), other.sign("x"), config.public_key, "zelk.AppImage");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().display(), "The signature was created with a different key than the one provided");
}
