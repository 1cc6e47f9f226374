/*
 * Pins down the behaviour of Regex, which works through PCRE2: searching from an offset, reading
 * groups by index and by name, the messages of patterns that do not compile, and copying. Patterns
 * go through compile, whose result is checked before use, except in the last test, where fixed
 * gives a Regex directly. Positions are counted in bytes, not characters.
 */
#include <gtest/gtest.h>

#include "zelk/regex.hpp"

namespace zelk::regex {
namespace {

TEST(Regex, SearchFindsTheLeftmostMatchFromAnOffset) {
  struct Case {
    const char* pattern;
    std::string subject;
    std::size_t offset;
    std::optional<std::string> found;
    std::size_t start;
  };
  // Positions count from the start of the subject, not from the offset: searching Clip_V01_A02.mxf
  // from 6 skips the V at 5 and reports A02 at 9. Offsets at or past the end give no match rather
  // than an error. The literal with \xFF is split because a following b would be read as part of
  // the hex escape.
  const Case cases[] = {
      {"([VA])(\\d{2})", "Clip_V01_A02.mxf", 0, "V01", 5},
      {"([VA])(\\d{2})", "Clip_V01_A02.mxf", 6, "A02", 9},
      {"([VA])(\\d{2})", "VA12.mxf", 0, "A12", 1},
      {"([VA])(\\d{2})", "clip_v01.mxf", 0, std::nullopt, 0},
      {"\\d{2}", "V\xD9\xA0\xD9\xA1", 0, "\xD9\xA0\xD9\xA1", 1},  // Arabic-Indic digits are \d
      {"\\w+", "\xC3\xA9t\xC3\xA9!", 0, "\xC3\xA9t\xC3\xA9", 0},
      {"x$", "ax\n", 0, "x", 1},  // PCRE2's $ also matches before a final newline
      {"x\\z", "ax\n", 0, std::nullopt, 0},
      {"b",
       "a\xFF"
       "b",
       0, "b", 2},  // a broken byte does not fail the search
      {"a", "abc", 3, std::nullopt, 0},
      {"a", "abc", 9, std::nullopt, 0},
  };
  for (const auto& c : cases) {
    const auto re = Regex::compile(c.pattern);
    ASSERT_TRUE(re.ok()) << c.pattern;
    const auto m = re->search(c.subject, c.offset);
    ASSERT_EQ(m.has_value(), c.found.has_value()) << c.pattern << " in " << c.subject;
    // Both sides agree that there is no match here, so there is no text or position to compare.
    if (!m) continue;
    EXPECT_EQ(m->text(), *c.found) << c.pattern;
    EXPECT_EQ(m->start(), c.start) << c.pattern;
    EXPECT_EQ(m->end(), c.start + c.found->size()) << c.pattern;
  }
}

TEST(Regex, GroupsByIndexAndNameCountOnlyWhenTheyTookPart) {
  // Groups are numbered by their opening parenthesis: camera 1, take 2, group 3 and the optional x
  // 4. In SHOW_B_G7 the second branch matches, so 2 and 4 stay unset while 3 holds G7.
  const auto re = Regex::compile("(?<camera>[A-Z])_(?:(?<take>T\\d+)|(?<group>G\\d+))(x)?");
  ASSERT_TRUE(re.ok());
  EXPECT_EQ(re->capture_count(), 4u);
  const auto m = re->search("SHOW_B_G7");
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->named("camera"), "B");
  EXPECT_EQ(m->named("group"), "G7");
  EXPECT_EQ(m->named("take"), std::nullopt);        // its branch did not match
  EXPECT_EQ(m->named("original_8"), std::nullopt);  // no such group
  EXPECT_EQ(m->group(1), "B");
  EXPECT_EQ(m->group(2), std::nullopt);
  EXPECT_EQ(m->group(4), std::nullopt);  // optional group left out
  EXPECT_EQ(m->group(9), std::nullopt);
  // The whole match counts as group 0, hence five here against a capture_count of four, and groups
  // that took no part are included.
  EXPECT_EQ(m->group_count(), 5u);

  // The Regex is a temporary that is gone after this statement, so the match must itself keep what
  // the later lookup by name needs.
  const auto empty = Regex::compile("(?<camera>[A-Z]*)_")->search("_x");
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->named("camera"), "");  // took part, matched nothing
}

TEST(Regex, CompileErrorsCarryPcre2sMessage) {
  struct Case {
    const char* pattern;
    const char* message;
  };
  // The offset tells how far the pattern was read: "(abc" is four bytes long, so the missing
  // parenthesis is noticed at 4, its end.
  const Case cases[] = {
      {"(abc", "missing closing parenthesis at offset 4"},
      {"a{2,1}", "numbers out of order in {} quantifier at offset 5"},
      {"(?<n>a)(?<n>b)", "two named subpatterns have the same name (PCRE2_DUPNAMES not set) at offset 12"},
  };
  for (const auto& c : cases) {
    const auto re = Regex::compile(c.pattern);
    ASSERT_FALSE(re.ok()) << c.pattern;
    EXPECT_EQ(re.error().kind(), Error::Kind::Message);
    EXPECT_EQ(re.error().detail(), c.message);
  }
}

TEST(Regex, FixedPatternsAreSharedAcrossCopies) {
  static const Regex re = Regex::fixed("(\\d+)");
  // The copy must search just as the original does, and the leftmost run of digits in ab123 is
  // 123.
  const Regex copy = re;
  EXPECT_EQ(copy.search("ab123")->group(1), "123");
}

}  // namespace
}  // namespace zelk::regex
