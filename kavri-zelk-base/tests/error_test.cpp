#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>

#include "zelk/error.hpp"
#include "zelk/result.hpp"

namespace zelk {
namespace {

TEST(Error, DisplayTextCarriesThePrefixOfItsKind) {
  struct Case {
    Error error;
    const char* text;
  };
  const Case cases[] = {
      {Error::io("No such file or directory (os error 2)"), "IO error: No such file or directory (os error 2)"},
      {Error::json("EOF while parsing"), "JSON parsing error: EOF while parsing"},
      {Error::database("disk I/O error"), "Project memory database error: disk I/O error"},
      {Error::metadata("Invalid filename"), "Failed to parse metadata: Invalid filename"},
      {Error::mxf_native("MXF to RegXML conversion: x"), "MXF native parse failed: MXF to RegXML conversion: x"},
      {Error::invalid_pattern("bad"), "Invalid naming pattern: bad"},
      {Error::missing_field("PackageName"), "Missing required metadata field: PackageName"},
      {Error::message("Project name cannot be empty"), "Project name cannot be empty"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.display(), c.text);
}

TEST(Error, IoFromErrorCodeNamesTheOsMessage) {
  EXPECT_EQ(Error::io_errno(ENOENT).display(), "IO error: No such file or directory (os error 2)");
}

TEST(Result, HoldsValueOrError) {
  Result<int> good = 3;
  Result<int> bad = Error::message("no");
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(*good, 3);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().display(), "no");
  auto chain = [](bool fail) -> Result<void> {
    ZELK_TRY(fail ? Result<int>(Error::message("inner")) : Result<int>(1));
    return ok();
  };
  EXPECT_TRUE(chain(false).ok());
  EXPECT_EQ(chain(true).error().display(), "inner");
}

// A library that must not know Error brings its own error type; a text value and a text
// failure stay apart.
TEST(Result, CarriesAnErrorTypeOfItsOwn) {
  struct Reason {
    std::string text;
  };
  Result<std::string, Reason> value = std::string("RegXML");
  Result<std::string, Reason> failure = Reason{"truncated KLV"};
  ASSERT_TRUE(value.ok());
  EXPECT_EQ(*value, "RegXML");
  ASSERT_FALSE(failure.ok());
  EXPECT_EQ(failure.error().text, "truncated KLV");
  auto chain = [](bool fail) -> Result<void, Reason> {
    using Number = Result<int, Reason>;
    ZELK_TRY(fail ? Number(Reason{"inner"}) : Number(1));
    return {};
  };
  EXPECT_TRUE(chain(false).ok());
  EXPECT_EQ(chain(true).error().text, "inner");
}

// The value moves into a new or an existing variable; an error returns before anything is
// assigned, whichever Result the function gives back.
TEST(Result, TryAssignTakesTheValueOrReturnsTheError) {
  struct Case {
    bool fail;
    std::string expected;  // the text read, or the error's display
  };
  const Case cases[] = {{false, "clip.mxf|clip.mxf"}, {true, "unreadable"}};
  for (const auto& c : cases) {
    std::string kept = "untouched";
    auto read = [&](bool fail) -> Result<std::unique_ptr<std::string>> {
      if (fail) return Error::message("unreadable");
      return std::make_unique<std::string>("clip.mxf");
    };
    auto both = [&]() -> Result<std::string> {
      ZELK_TRY_ASSIGN(auto first, read(false));  // declared here; a move-only value
      ZELK_TRY_ASSIGN(std::unique_ptr<std::string> second, read(c.fail));
      ZELK_TRY_ASSIGN(kept, Result<std::string>(*second));  // an existing variable
      return *first + "|" + kept;
    };
    auto got = both();
    EXPECT_EQ(got.ok() ? *got : got.error().display(), c.expected);
    EXPECT_EQ(kept, c.fail ? "untouched" : "clip.mxf");
  }
  auto void_chain = [](bool fail) -> Result<void> {
    ZELK_TRY_ASSIGN(int n, fail ? Result<int>(Error::message("inner")) : Result<int>(1));
    return n == 1 ? ok() : Result<void>(Error::message("wrong"));
  };
  EXPECT_TRUE(void_chain(false).ok());
  EXPECT_EQ(void_chain(true).error().display(), "inner");
}

}  // namespace
}  // namespace zelk
