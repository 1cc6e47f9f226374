#include <gtest/gtest.h>

#include "support.hpp"
#include "events.hpp"
#include "naming_setup.hpp"

namespace zelk::gui {
namespace {

TEST(NamingEngineFromSettings, ModeDecidesPatternAndEmptyPrefixIsAbsent) {
  Settings s;
  s.pattern = "{prefix}_{track}";
  s.prefix = "";
  auto engine = make_naming_engine(s);
  ASSERT_TRUE(std::holds_alternative<NamingEngine>(engine));
  const NamingConfig& pkg = std::get<NamingEngine>(engine).config();
  EXPECT_FALSE(pkg.pattern);
  EXPECT_FALSE(pkg.prefix);
  EXPECT_EQ(pkg.date_format, "YYMMDD");
  EXPECT_TRUE(pkg.include_resolution);
  EXPECT_FALSE(pkg.package_regex);

  s.mode = "variables";
  s.prefix = "PRJ";
  auto vars = make_naming_engine(s);
  ASSERT_TRUE(std::holds_alternative<NamingEngine>(vars));
  EXPECT_EQ(std::get<NamingEngine>(vars).config().pattern, std::optional<std::string>("{prefix}_{track}"));
  EXPECT_EQ(std::get<NamingEngine>(vars).config().prefix, std::optional<std::string>("PRJ"));

  s.mode = "bogus";
  auto bad = make_naming_engine(s);
  ASSERT_TRUE(std::holds_alternative<ErrorText>(bad));
  EXPECT_EQ(std::get<ErrorText>(bad).text.rfind("Invalid naming pattern: ", 0), 0u);
}

}  // namespace
}  // namespace zelk::gui
