/*
 * Checks path functions that work on components instead of raw text: ordering, equality, keys,
 * sorting, the file name and the test for lying inside a folder. Fixed tables cover the special
 * cases, and one test compares the ordering with the component lists for all short texts over a
 * small alphabet. The functions must agree with each other, so equal paths also share a key.
 */
#include <gtest/gtest.h>

#include "zelk/paths.hpp"

namespace zelk::paths {
namespace {

using std::filesystem::path;

TEST(Paths, CompareByComponents) {
  struct Case {
    const char* a;
    const char* b;
    int order;  // sign of compare(a, b)
  };
  const Case cases[] = {
      {"folder/a/b", "folder/a-b", -1},  // by bytes '/' > '-', by components "a" < "a-b"
      {"a/./b", "a/b", 0},
      {"a//b/", "a/b", 0},
      {"a/b/.", "a/b", 0},
      {"./a", "a", -1},  // a leading "." stays a component
      {"/a", "a", -1},   // the root sorts first
      {"../a", "a", -1},
      {"a", "a/b", -1},
      {"A", "a", -1},        // bytes, not case-folded
      {"\xC3\xA9", "z", 1},  // bytes compare unsigned
      {"/x/rollback-0001.zelk", "/x/rollback.zelk", -1},
      {"", "", 0},
      {"", ".", -1},
  };
  for (const auto& c : cases) {
    const auto r = compare(c.a, c.b);
    // compare returns an ordering and not a number, so it is reduced to -1, 0 or 1 for the table.
    const int sign = r < 0 ? -1 : (r > 0 ? 1 : 0);
    EXPECT_EQ(sign, c.order) << c.a << " vs " << c.b;
    EXPECT_EQ(equal(c.a, c.b), c.order == 0) << c.a << " vs " << c.b;
  }
}

// Every pair of short texts over the bytes that matter: the comparison (which takes a shortcut
// for texts without special components) orders as the lists of components do, and the keys are
// equal exactly for equal paths.
TEST(Paths, CompareAgreesWithTheComponentListsForEveryShortText) {
  // "\xC3" is above 0x7F and would sort before the others if bytes were compared as signed.
  const std::string alphabet[] = {"a", "-", "/", ".", "\xC3"};
  std::vector<std::string> texts = {""};
  for (std::size_t len = 1; len <= 4; ++len) {
    std::vector<std::string> longer;
    for (const auto& t : texts) {
      // texts holds all shorter lengths, so only those one character shorter are extended;
      // otherwise texts would repeat. Lengths 0 to 4 give 1 + 5 + 25 + 125 + 625 = 781 texts.
      if (t.size() + 1 != len) continue;
      for (const auto& ch : alphabet) longer.push_back(t + ch);
    }
    texts.insert(texts.end(), longer.begin(), longer.end());
  }
  for (const auto& a : texts) {
    for (const auto& b : texts) {
      const auto ca = components(a), cb = components(b);
      const auto want = std::lexicographical_compare_three_way(ca.begin(), ca.end(), cb.begin(), cb.end());
      ASSERT_EQ(compare(a, b), want) << "'" << a << "' vs '" << b << "'";
      ASSERT_EQ(key(a) == key(b), want == 0) << "'" << a << "' vs '" << b << "'";
    }
  }
}

TEST(Paths, SortPutsNestedFoldersBeforeSiblingsWithPunctuation) {
  std::vector<path> list = {"f/a-b/x.mxf", "f/a/b/y.mxf", "f/a/c.mxf", "f/a.mxf", "f/B.mxf"};
  sort(list);
  // 'B' precedes 'a' by byte value, and "a" precedes "a-b", which precedes "a.mxf" because '-' is
  // below '.'.
  const std::vector<path> expected = {"f/B.mxf", "f/a/b/y.mxf", "f/a/c.mxf", "f/a-b/x.mxf", "f/a.mxf"};
  EXPECT_EQ(list, expected);
}

TEST(Paths, FileNameIsTheLastNamedComponent) {
  struct Case {
    const char* in;
    std::optional<std::string> name;
  };
  // A trailing '/' or "." is skipped, but a ".." at the end gives no name rather than falling back
  // to the a before it.
  const Case cases[] = {
      {"/media/card/Clip_V01.mxf", "Clip_V01.mxf"},
      {"Clip.mxf", "Clip.mxf"},
      {"a/b/", "b"},
      {"a/b/.", "b"},
      {"a/..", std::nullopt},
      {"/", std::nullopt},
      {".", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(file_name(c.in), c.name) << c.in;
}

TEST(Paths, InsideAFolderByComponents) {
  struct Case {
    const char* p;
    const char* folder;
    bool starts;
    bool inside;
  };
  // Being inside needs more than a matching start: the folder itself does not count, nor does a
  // path with a ".." component after it. In "a..b" the dots are part of an ordinary name.
  const Case cases[] = {
      {"/m/card/a.mxf", "/m/card", true, true},     {"/m/card/./sub/a.mxf", "/m/card/", true, true},
      {"/m/card-2/a.mxf", "/m/card", false, false}, {"/m/cardx", "/m/card", false, false},
      {"/m/card", "/m/card", true, false},          {"/m/card/../etc/passwd", "/m/card", true, false},
      {"/m/card/a/..", "/m/card", true, false},     {"m/card/a.mxf", "/m/card", false, false},
      {"/m/card/a..b", "/m/card", true, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(starts_with(c.p, c.folder), c.starts) << c.p << " in " << c.folder;
    EXPECT_EQ(is_inside(c.p, c.folder), c.inside) << c.p << " in " << c.folder;
  }
}

}  // namespace
}  // namespace zelk::paths
