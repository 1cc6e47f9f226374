/*
 * Checks how make_naming_engine turns settings into a naming config: the mode decides whether the
 * pattern is used, an empty prefix becomes an absent one, and an unknown mode gives an error.
 */
#include <gtest/gtest.h>

#include "events.hpp"
#include "naming_setup.hpp"
#include "support.hpp"

namespace zelk::gui {
namespace {

TEST(NamingEngineFromSettings, ModeDecidesPatternAndEmptyPrefixIsAbsent) {
  Settings s;
  s.pattern = "{prefix}_{track}";
  s.prefix = "";
  auto engine = make_naming_engine(s);
  ASSERT_TRUE(engine.ok());
  const NamingConfig& pkg = engine->config();
  EXPECT_FALSE(pkg.pattern);
  EXPECT_FALSE(pkg.prefix);
  EXPECT_EQ(pkg.date_format, "YYMMDD");
  EXPECT_TRUE(pkg.include_resolution);
  EXPECT_FALSE(pkg.package_regex);

  // The pattern is still the one set above; only the mode now lets it through.
  s.mode = "variables";
  s.prefix = "PRJ";
  auto vars = make_naming_engine(s);
  ASSERT_TRUE(vars.ok());
  EXPECT_EQ(vars->config().pattern, std::optional<std::string>("{prefix}_{track}"));
  EXPECT_EQ(vars->config().prefix, std::optional<std::string>("PRJ"));

  s.mode = "bogus";
  auto bad = make_naming_engine(s);
  ASSERT_FALSE(bad.ok());
  // Matches the beginning only.
  EXPECT_EQ(bad.error().text.rfind("Invalid naming pattern: ", 0), 0u);
}

}  // namespace
}  // namespace zelk::gui
