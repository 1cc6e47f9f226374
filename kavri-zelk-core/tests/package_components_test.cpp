/*
 * Checks that a name is split at underscores into at least four parts, that the fourth is divided
 * at '-' into timecode and take, and that clean_timecode drops the lower-case h, m and s.
 */
#include <gtest/gtest.h>

#include "zelk/mxf/types.hpp"

namespace zelk::mxf {
namespace {

TEST(PackageComponents, ReadsTheFixedUnderscoreLayout) {
  using S = std::optional<std::string>;
  struct Case {
    const char* name;
    std::optional<PackageComponents> parts;
    S clean;
  };
  // In the row ending in -03-B_extra the take stops at the second '-' and the fifth part is
  // ignored. A missing '-' leaves the take absent, while "x-" makes it present and empty.
  const Case cases[] = {
      {"SHOW_A_0412_10h15m22s-03", PackageComponents{"SHOW", "A", "0412", "10h15m22s", "03"}, "101522"},
      {"SHOW_A_0412", std::nullopt, std::nullopt},
      {"SHOW_A_0412_101522", PackageComponents{"SHOW", "A", "0412", "101522", std::nullopt}, "101522"},
      {"SHOW_A_0412_10h15m22s-03-B_extra", PackageComponents{"SHOW", "A", "0412", "10h15m22s", "03"}, "101522"},
      {"A_B_C_-7", PackageComponents{"A", "B", "C", "", "7"}, ""},
      {"A_B_C_10H15M22S", PackageComponents{"A", "B", "C", "10H15M22S", std::nullopt}, "10H15M22S"},
      {"A_B_C_x-", PackageComponents{"A", "B", "C", "x", ""}, "x"},                 // empty take is present
      {"___", PackageComponents{"", "", "", "", std::nullopt}, ""},                 // empty parts count
      {"P_CAM_date_hms-1", PackageComponents{"P", "CAM", "date", "hms", "1"}, ""},  // contents not checked
      {"A-B-C-D", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto parts = parse_package_components_from(c.name);
    EXPECT_EQ(parts, c.parts) << c.name;
    if (parts) {
      EXPECT_EQ(parts->clean_timecode(), c.clean) << c.name;
    }
  }
  // Built by hand, since the parsed rows above always have a timecode; an absent one must stay
  // absent.
  EXPECT_EQ((PackageComponents{"a", "b", "c", std::nullopt, std::nullopt}).clean_timecode(), std::nullopt);
}

}  // namespace
}  // namespace zelk::mxf
