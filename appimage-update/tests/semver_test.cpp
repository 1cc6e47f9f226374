/*
 * Table-driven tests for parsing, printing and ordering versions and for reading RFC 3339 times.
 * Each table runs through one loop that adds the row's text to the failure message, so a failing
 * row can be found. Results are asserted to be ok before they are dereferenced.
 */
#include <gtest/gtest.h>

#include "appimage_update/self_update.hpp"

using appimage_update::DateTime;
using appimage_update::Version;

TEST(Semver, ParsesAndPrintsValidVersions) {
  struct Case {
    const char* text;
    std::uint64_t major, minor, patch;
    const char* printed;
  };
  const Case cases[] = {
      {"0.1.7", 0, 1, 7, "0.1.7"},
      {"10.20.30", 10, 20, 30, "10.20.30"},
      {"1.0.0-alpha.1", 1, 0, 0, "1.0.0-alpha.1"},
      {"1.0.0-rc.1+build.5", 1, 0, 0, "1.0.0-rc.1+build.5"},
      {"1.2.3+0001", 1, 2, 3, "1.2.3+0001"},  // build metadata may have leading zeros
  };
  for (const auto& c : cases) {
    auto v = Version::parse(c.text);
    ASSERT_TRUE(v.ok()) << c.text << ": " << v.error().display();
    EXPECT_EQ(v->major, c.major) << c.text;
    EXPECT_EQ(v->minor, c.minor) << c.text;
    EXPECT_EQ(v->patch, c.patch) << c.text;
    EXPECT_EQ(v->to_string(), c.printed);
  }
}

TEST(Semver, RejectsMalformedVersions) {
  // "1.2.3-" and "1.2.3+" end in an empty identifier, "1.2.3-ä" holds bytes outside ASCII, and the
  // last text exceeds the 64-bit maximum of about 1.8e19.
  for (const char* text : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.02.3", "v1.2.3", "1.2.3-", "1.2.3-01", "1.2.3-a..b",
                           "1.2.3+", "1.2.x", "1.2.3-ä", "99999999999999999999.0.0"}) {
    auto v = Version::parse(text);
    EXPECT_FALSE(v.ok()) << "accepted '" << text << "'";
    if (!v.ok()) {
      EXPECT_FALSE(v.error().display().empty());
    }
  }
}

// Precedence as semver.org orders it; "newer" in the updater is a strict greater-than.
TEST(Semver, NewerVersionTable) {
  // A false row does not tell equal from lower: 0.1.7 and 0.1.6 against 0.1.7 both expect false.
  struct Case {
    const char* release;
    const char* current;
    bool newer;
  };
  const Case cases[] = {
      {"0.1.8", "0.1.7", true},
      {"0.1.7", "0.1.7", false},
      {"0.1.6", "0.1.7", false},
      {"0.2.0", "0.1.9", true},
      {"1.0.0", "0.99.99", true},
      {"0.1.10", "0.1.9", true},  // numeric, not text order
      {"1.0.0", "1.0.0-rc.1", true},
      {"1.0.0-rc.1", "1.0.0", false},
      {"1.0.0-beta", "1.0.0-alpha", true},
      {"1.0.0-alpha.1", "1.0.0-alpha", true},
      {"1.0.0-alpha.beta", "1.0.0-alpha.1", true},  // text ranks above numbers
      {"1.0.0-alpha.10", "1.0.0-alpha.9", true},
      {"1.0.0+build.2", "1.0.0+build.1", false},  // build metadata does not count
  };
  for (const auto& c : cases) {
    auto r = Version::parse(c.release);
    auto cur = Version::parse(c.current);
    ASSERT_TRUE(r.ok() && cur.ok()) << c.release << " " << c.current;
    EXPECT_EQ(*r > *cur, c.newer) << c.release << " > " << c.current;
  }
}

TEST(Rfc3339, ParsesTimesWithFractionAndOffset) {
  struct Case {
    const char* text;
    // Filled by position, ending in nanoseconds and the offset in seconds: ".250" is 250000000 and
    // "-05:00" is -18000. Fraction digits past the ninth are dropped, and a lower-case "t" is
    // accepted.
    DateTime want;
  };
  const Case cases[] = {
      {"2024-03-05T09:30:00Z", {2024, 3, 5, 9, 30, 0, 0, 0}},
      {"2024-03-05T09:30:00.250Z", {2024, 3, 5, 9, 30, 0, 250000000, 0}},
      {"2024-03-05T09:30:00.123456789123+01:00", {2024, 3, 5, 9, 30, 0, 123456789, 3600}},
      {"2024-02-29t23:59:59-05:00", {2024, 2, 29, 23, 59, 59, 0, -18000}},
  };
  for (const auto& c : cases) {
    auto d = DateTime::parse_rfc3339(c.text);
    ASSERT_TRUE(d.ok()) << c.text << ": " << d.error().display();
    EXPECT_EQ(*d, c.want) << c.text;
  }
  // 2023 is no leap year, so its 29 February fails where that of 2024 passes above. A fraction
  // needs a digit after the point, an offset needs its colon, and nothing may follow the zone.
  for (const char* bad :
       {"2024-03-05", "2024-03-05T09:30:00", "2023-02-29T00:00:00Z", "2024-13-01T00:00:00Z", "2024-03-05T24:00:00Z",
        "2024-03-05T09:30:00.Z", "2024-03-05T09:30:00Zjunk", "2024-03-05T09:30:00+0100"}) {
    EXPECT_FALSE(DateTime::parse_rfc3339(bad).ok()) << bad;
  }
}
