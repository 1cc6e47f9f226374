// The diff on its own: the ops it emits for one list or one node, and the run of children it
// leaves in place, checked without a runtime.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <numeric>
#include <ostream>
#include <string>
#include <unordered_set>
#include <vector>

#include "diff.hpp"
#include "page_protocol.hpp"
#include "webui/document.hpp"
#include "webui/runtime.hpp"

namespace {

using namespace webui;
using nlohmann::json;

// What the page shows: its children, the ids handed out so far, and the in-memory document the
// ops are applied to.
struct Page {
  // Starts at 1, so the first element shown is node 1 and its first child node 2; the expected ops
  // in the node tests are written with these numbers. 0 stays free for the root that show() passes
  // to children().
  std::uint64_t next_id = 1;
  std::vector<El> shown;
  Document document;
  std::uint64_t batch = 0;

  // Diffs `next` against what is shown, applies the ops to the document and returns them.
  // `touched` lists ids of controls whose properties must be sent even if both trees agree; null
  // means there are none.
  json show(std::vector<El> next, const std::unordered_set<std::uint64_t>* touched = nullptr) {
    json ops = json::array();
    detail::Differ(next_id, ops, touched).children(0, shown, next);
    // Must follow the diff, which fills in the node ids of `next`: the following show() compares
    // against these ids, and the tests read them from `shown`.
    shown = std::move(next);
    const auto patch = detail::patch_message(++batch, 0, ops);
    // Applying the real patch message lets a test compare the resulting document with the tree,
    // not only look at the ops.
    document.send(patch.message, patch.text);
    return ops;
  }
};

// One row per letter, keyed by it; "." is a row without a key, an upper-case letter a row of
// another tag with the lower-case key.
std::vector<El> rows(std::string_view spec) {
  // For example, "aB." gives an li with key a and text "a", a p with key b and text "B", and an li
  // with text "." and no key.
  std::vector<El> out;
  for (char c : spec) {
    if (c == '.') {
      out.push_back(h("li").text("."));
      continue;
    }
    const bool other_tag = std::isupper(static_cast<unsigned char>(c));
    // Lower-casing makes "b" and "B" the same key, so a pair of specs can change a row's tag while
    // its key stays. The cast to unsigned char is needed because the character functions are
    // undefined for negative values.
    const std::string key(1, static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    out.push_back(h(other_tag ? "p" : "li").key(key).text(std::string(1, c)));
  }
  return out;
}

// The keys of the rows that the ops of `kind` ("rm", "ins") name, sorted.
std::string ops_of_kind(const json& ops, const std::string& kind, const std::vector<El>& before,
                        const std::vector<El>& after) {
  // Searches both lists, since a removed row is found only in `before` and an inserted one only in
  // `after`. An id in neither gives "?", which no expected string contains, so the comparison
  // fails.
  auto key_of = [&](std::uint64_t id) {
    for (const auto* list : {&before, &after}) {
      for (const auto& n : *list) {
        if (n.node_id() == id) return n.list_key().value_or(".");
      }
    }
    return std::string("?");
  };
  std::string out;
  for (const auto& op : ops) {
    if (op.at(0) != kind) continue;
    // The two ops carry the id in different places: "rm" has it as its second element, "ins"
    // inside the node object at index 3, under "i".
    if (kind == "rm") out += key_of(op.at(1).get<std::uint64_t>());
    if (kind == "ins") out += key_of(op.at(3).at("i").get<std::uint64_t>());
  }
  // The order in which rows are removed or inserted is not under test, so both sides are compared
  // as sorted letters.
  std::sort(out.begin(), out.end());
  return out;
}

// Rows without a key are passed over, so "a.b." counts as unique while "aab" fails at its second
// a.
bool unique_keys(const std::vector<El>& list) {
  std::unordered_set<std::string> seen;
  for (const auto& n : list) {
    if (n.list_key() && !seen.insert(*n.list_key()).second) return false;
  }
  return true;
}

// One change of a list, with both sides written as specs for rows(). The expected moves are the
// kept rows less the longest run of them already in order: "abcdef" to "dafbec" has the old
// positions 3 0 5 1 4 2, where 0 1 4 is a longest run, so 3 of the 6 move.
struct ListCase {
  const char* name;
  const char* before;
  const char* after;
  const char* removed;  // keys, sorted
  const char* inserted;
  std::size_t moves;  // the fewest that put the kept rows in order
};

// GoogleTest finds this by argument-dependent lookup and prints it for a failing case, so it has
// to stay in the namespace of ListCase.
void PrintTo(const ListCase& c, std::ostream* os) { *os << c.before << " -> " << c.after; }

// With repeated keys the rows are paired by position: "aab" to "baa" therefore changes texts in
// place and has no moves. Rows without keys pair in their own order: "a.b." to ".ab." has the old
// positions 1 0 2 3, which is one move.
const ListCase kListCases[] = {
    {"unchanged", "abc", "abc", "", "", 0},
    {"from nothing", "", "abc", "", "abc", 0},
    {"to nothing", "abc", "", "abc", "", 0},
    {"append", "ab", "abc", "", "c", 0},
    {"prepend", "bc", "abc", "", "a", 0},
    {"insert in the middle", "ac", "abc", "", "b", 0},
    {"remove the first", "abc", "bc", "a", "", 0},
    {"remove the middle", "abc", "ac", "b", "", 0},
    {"last to the front", "abcd", "dabc", "", "", 1},
    {"first to the end", "abcd", "bcda", "", "", 1},
    {"neighbours swapped", "abcd", "abdc", "", "", 1},
    {"ends swapped", "abcde", "ebcda", "", "", 2},
    {"reversed", "abcde", "edcba", "", "", 4},
    {"interleaved halves", "abcdef", "dafbec", "", "", 3},
    {"replaced wholly", "ab", "cd", "ab", "cd", 0},
    {"moved, inserted and removed at once", "abcde", "xebcay", "d", "xy", 2},
    {"a key changing tag is a new node", "abc", "aBc", "b", "b", 0},
    {"rows without keys match by their order", "a.b.", ".ab.", "", "", 1},
    {"repeated keys match by position", "aab", "baa", "", "", 0},
    {"repeated keys, one more row", "aab", "abab", "", "b", 0},
};

class ListDiff : public ::testing::TestWithParam<ListCase> {};

// The first show() fills an empty page and its ops are ignored; the second gives the ops under
// test. Counts, node identity and the final document are checked separately, because a diff could
// reach the right page by rebuilding rows it should have kept.
TEST_P(ListDiff, RemovesInsertsAndMovesOnlyWhatChanged) {
  const auto& c = GetParam();
  Page page;
  page.show(rows(c.before));
  const auto before = page.shown;  // copies keep the ids
  const auto ops = page.show(rows(c.after));

  EXPECT_EQ(ops_of_kind(ops, "rm", before, page.shown), c.removed);
  EXPECT_EQ(ops_of_kind(ops, "ins", before, page.shown), c.inserted);
  // Only the number of moves is fixed, not which row moves: for "abcd" to "abdc", moving c or
  // moving d is equally short.
  EXPECT_EQ(std::count_if(ops.begin(), ops.end(), [](const json& op) { return op.at(0) == "mv"; }),
            static_cast<long>(c.moves));
  // Where keys are unique, a row of the same key and tag keeps its node.
  if (unique_keys(before) && unique_keys(page.shown)) {
    for (const auto& n : page.shown) {
      for (const auto& o : before) {
        // The test for a key comes first because two empty optionals compare equal, which would
        // pair unrelated rows without keys. The tag test leaves out "aBc", where b is meant to
        // become a new node.
        if (n.list_key() && o.list_key() == n.list_key() && o.tag() == n.tag()) {
          EXPECT_EQ(o.node_id(), n.node_id()) << *n.list_key();
        }
      }
    }
  }
  // And the page shows the new list.
  EXPECT_EQ(page.document.dom_json(), to_dom_json(page.shown));
}

INSTANTIATE_TEST_SUITE_P(Cases, ListDiff, ::testing::ValuesIn(kListCases), [](const auto& info) {
  std::string n = info.param.name;
  // GoogleTest accepts only letters, digits and underscores in a parameter name, so "to nothing"
  // becomes "to_nothing". Case names must still differ after this replacement.
  for (auto& ch : n) ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return n;
});

// One element before and after, with the exact ops expected between them. The whole array is
// compared, so the order of the ops counts too.
struct NodeCase {
  const char* name;
  El before;
  El after;
  json ops;  // the element is node 1
};

std::vector<NodeCase> node_cases() {
  auto noop = [](const Event&) {};
  std::vector<NodeCase> v;
  v.push_back({"attribute changed", h("div").attr("title", "x"), h("div").attr("title", "y"),
               json::parse(R"([["attr",1,"title","y"]])")});
  // Attributes of the new element are set before old ones are removed; a null value marks the
  // removal.
  v.push_back({"attribute added and removed", h("div").attr("a", "1"), h("div").attr("b", "2"),
               json::parse(R"([["attr",1,"b","2"],["attr",1,"a",null]])")});
  v.push_back({"listener added", h("div"), h("div").on("click", noop, true), json::parse(R"([["ev",1,"click",1]])")});
  // The two bools of on() arrive as bits in one number: `true` alone gives 1, and `false, true`
  // gives 2.
  v.push_back({"listener flags changed", h("div").on("click", noop, true), h("div").on("click", noop, false, true),
               json::parse(R"([["ev",1,"click",2]])")});
  // The op holds just the event name and its flags, so a new closure under the same name and flags
  // sends nothing. Pages create their closures again on each render and depend on this.
  v.push_back({"same listener, another closure", h("div").on_click(noop), h("div").on_click([](const Event&) {}),
               json::array()});
  v.push_back({"listener removed", h("div").on_click(noop), h("div"), json::parse(R"([["ev",1,"click",null]])")});
  v.push_back(
      {"property changed", h("input").value("a"), h("input").value("b"), json::parse(R"([["prop",1,"value","b"]])")});
  // A property that is no longer given is set back to an empty value of its own kind: false for a
  // bool, "" for a text.
  v.push_back({"properties cleared by kind", h("input").value("a").checked(true), h("input"),
               json::parse(R"([["prop",1,"checked",false],["prop",1,"value",""]])")});
  // The text is a node of its own, so the op names node 2, not the span.
  v.push_back({"text changed", h("span").text("a"), h("span").text("b"), json::parse(R"([["txt",2,"b"]])")});
  return v;
}

TEST(NodeDiff, SendsOnlyTheChangedAttributesListenersPropertiesAndTexts) {
  // Taken by non-const reference because the elements are moved out of the case; node_cases()
  // builds new ones for each call.
  for (auto& c : node_cases()) {
    SCOPED_TRACE(c.name);
    Page page;
    std::vector<El> first;
    first.push_back(std::move(c.before));
    page.show(std::move(first));
    std::vector<El> next;
    next.push_back(std::move(c.after));
    EXPECT_EQ(page.show(std::move(next)), c.ops);
  }
}

// Both trees hold "kept", so a plain diff would send nothing. Naming node 1 as touched makes the
// diff send the value again, which puts back a control whose content has changed in the page.
TEST(NodeDiff, TouchedControlsGetTheirPropertiesAgain) {
  Page page;
  std::vector<El> first;
  first.push_back(h("input").value("kept"));
  page.show(std::move(first));
  const std::unordered_set<std::uint64_t> touched{1};
  std::vector<El> next;
  next.push_back(h("input").value("kept"));
  EXPECT_EQ(page.show(std::move(next), &touched), json::parse(R"([["prop",1,"value","kept"]])"));
}

// A browser can select only an option that exists, so setting the value to "b" before option b is
// inserted would leave the select without it. The insertion must come first.
TEST(NodeDiff, ASelectsValueComesAfterItsNewOptions) {
  // One keyed option per letter: going from "a" to "ab" keeps the first option and inserts only
  // the second.
  auto select = [](const std::string& value, std::string_view options) {
    El s = h("select").value(value);
    for (char o : options) s.child(h("option").key(std::string(1, o)).attr("value", std::string(1, o)));
    return s;
  };
  Page page;
  std::vector<El> first;
  first.push_back(select("a", "a"));
  page.show(std::move(first));
  std::vector<El> next;
  next.push_back(select("b", "ab"));
  const auto ops = page.show(std::move(next));
  ASSERT_EQ(ops.size(), 2u);
  EXPECT_EQ(ops[0].at(0), "ins");
  EXPECT_EQ(ops[1], json::parse(R"(["prop",1,"value","b"])"));
}

// The longest strictly increasing subsequence of the matched positions, by trying every subset.
std::size_t longest_run(const std::vector<long>& src) {
  // Bit j of the mask picks src[j], and a subset counts if it has no -1 and rises strictly. For
  // {2, 0, 1} the best is mask 6, the values 0 and 1, giving 2. The empty subset gives 0. The work
  // doubles with each entry, so this suits only short lists; the longest used here has seven.
  std::size_t best = 0;
  for (unsigned mask = 0; mask < (1u << src.size()); ++mask) {
    long last = -1;
    std::size_t n = 0;
    bool ok = true;
    for (std::size_t j = 0; ok && j < src.size(); ++j) {
      if (!(mask & (1u << j))) continue;
      ok = src[j] >= 0 && src[j] > last;
      last = src[j];
      ++n;
    }
    if (ok) best = std::max(best, n);
  }
  return best;
}

// Checks what the result must satisfy, not one fixed answer, since several runs can be equally
// long: for {1, 0} either child may stay.
void expect_longest_increasing(const std::vector<long>& src) {
  const auto stable = detail::stable_positions(src);
  // Guards the indexing below. A failed ASSERT leaves only this helper, so the calling test goes
  // on to its next list.
  ASSERT_EQ(stable.size(), src.size());
  long last = -1;
  std::size_t n = 0;
  for (std::size_t j = 0; j < src.size(); ++j) {
    if (!stable[j]) continue;
    EXPECT_GE(src[j], 0) << "an unmatched child cannot stay";
    EXPECT_GT(src[j], last) << "the children that stay must already be in order";
    last = src[j];
    ++n;
  }
  EXPECT_EQ(n, longest_run(src)) << "more children move than need to";
}

TEST(StablePositions, KeepTheLongestIncreasingRun) {
  // Entry j is the old position of the new child j, or -1 if it had none. In {3, -1, 0, 1, -1, 2}
  // the children at 0, 1 and 2 stay and the one at 3 moves.
  const std::vector<std::vector<long>> cases = {
      {},
      {-1},
      {-1, -1, -1},
      {0},
      {0, 1, 2, 3},
      {3, 2, 1, 0},
      {1, 0},
      {2, 0, 1},
      {1, 2, 0},
      {-1, 0, -1, 1},
      {3, -1, 0, 1, -1, 2},
      {0, 4, 1, 5, 2, 6, 3},
      {5, 0, 6, 1, 7, 2},
      {9, 8, 0, 7, 1, 6, 2},
  };
  for (const auto& src : cases) {
    SCOPED_TRACE(::testing::PrintToString(src));
    expect_longest_increasing(src);
  }
}

TEST(StablePositions, EveryOrderOfSixWithAndWithoutUnmatchedChildren) {
  std::vector<long> order(6);
  // next_permutation stops after the last order in sorting sequence, so starting from the sorted
  // list is what makes it reach all 720.
  std::iota(order.begin(), order.end(), 0);
  do {
    // The last value of `hole` is past the end and leaves the order whole, so each order is tried
    // seven times, 5040 lists in all.
    for (std::size_t hole = 0; hole <= order.size(); ++hole) {
      auto src = order;
      if (hole < src.size()) src[hole] = -1;  // a new child in that place
      SCOPED_TRACE(::testing::PrintToString(src));
      expect_longest_increasing(src);
    }
  } while (std::next_permutation(order.begin(), order.end()));
}

}  // namespace
