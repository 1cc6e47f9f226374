// The keyed diff, checked by applying its patches to the in-memory document.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "webui/test_host.hpp"
#include "webui/webui.hpp"

namespace {

using namespace webui;

// The state behind one li. Tests keep a vector of these in a signal, change it and let the host
// settle; the patched document must then equal a fresh render of the same rows. `flag` adds both a
// class and a checkbox, so flipping it changes attributes and the number of children.
struct Row {
  std::string key;
  std::string label;
  bool flag = false;
};

// Not owned: it points to a signal local to the running test. It must be set before a host first
// settles, because rows_page() uses it without a check.
Signal<std::vector<Row>>* g_rows = nullptr;
// When false the rows carry no key and are matched by their order, which must lead to the same
// page with different ops.
bool g_keyed = true;

// Reading the signal with get() during the render is what makes a later set() render the page
// again. The heading shows the row count, so adding or removing a row also changes a text outside
// the list.
El rows_page() {
  const auto& rows = g_rows->get();
  El list = h("ul").cls("rows");
  for (const auto& r : rows) {
    El li = h("li").cls_if(r.flag, "flagged").attr("data-k", r.key);
    if (g_keyed) li.key(r.key);
    li.child(h("span").cls("label").text(r.label));
    if (r.flag) li.child(h("input").attr("type", "checkbox").checked(true));
    li.on_click([](const Event&) {});
    list.child(std::move(li));
  }
  return fragment(h("h1").text("Rows: " + std::to_string(rows.size())), std::move(list));
}

// Reads the same globals as the page under test, so it must be called while they are set. The html
// holds no node ids, which lets two runtimes with different histories be compared.
std::string fresh_html() {
  // A second runtime renders the same state from nothing: what the page must look like.
  TestHost fresh([] { return rows_page(); });
  fresh.settle();
  return fresh.html();
}

// Takes keys from the caller's counter, which mutate() continues, so a new row never gets a key
// used earlier. Labels may repeat.
std::vector<Row> make_rows(std::mt19937& rng, int n, int& next) {
  std::vector<Row> rows;
  rows.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    // Braced initialisers are evaluated from left to right, so the draws for label and flag come
    // in a fixed order and a seed gives the same rows again.
    rows.push_back({"r" + std::to_string(next++), "label " + std::to_string(rng() % 100), rng() % 4 == 0});
  }
  return rows;
}

// Applies one random kind of change in place. Some draws change nothing, such as erasing from an
// empty list or swapping a row with itself; such a step then tests that an unchanged list stays
// right.
void mutate(std::mt19937& rng, std::vector<Row>& rows, int& next, bool duplicates) {
  switch (rng() % 6) {
    case 0: std::shuffle(rows.begin(), rows.end(), rng); break;
    case 1:
      if (!rows.empty()) rows.erase(rows.begin() + static_cast<long>(rng() % rows.size()));
      break;
    case 2: {
      // The range includes the size itself, so a row can also be appended. An empty list takes
      // position 0 and avoids drawing at all.
      auto at = rows.empty() ? 0 : rng() % (rows.size() + 1);
      rows.insert(rows.begin() + static_cast<long>(at), Row{"r" + std::to_string(next++), "new", false});
      break;
    }
    case 3:
      for (auto& r : rows) {
        if (rng() % 3 == 0) r.label = "changed " + std::to_string(rng() % 10);
        if (rng() % 5 == 0) r.flag = !r.flag;
      }
      break;
    case 4:
      if (rows.size() > 1) std::swap(rows[rng() % rows.size()], rows[rng() % rows.size()]);
      break;
    case 5:
      // Gives a random row the key of the first. The repeated key stays in the list for later
      // steps, so shuffles and erasures then meet it as well.
      if (duplicates && rows.size() > 1) rows[rng() % rows.size()].key = rows[0].key;
      break;
  }
}

class KeyedDiff : public ::testing::TestWithParam<std::tuple<unsigned, bool, bool>> {};

TEST_P(KeyedDiff, PatchedDocumentEqualsFreshRender) {
  auto [seed, keyed, duplicates] = GetParam();
  std::mt19937 rng(seed);
  int next = 0;
  Signal<std::vector<Row>> rows(make_rows(rng, 12, next));
  g_rows = &rows;
  g_keyed = keyed;
  TestHost host([] { return rows_page(); });
  host.settle();
  ASSERT_EQ(host.html(), fresh_html());
  for (int step = 0; step < 60; ++step) {
    // A copy to work on; the signal learns of the change only through set(), after mutate() is
    // done.
    auto v = rows.peek();
    mutate(rng, v, next, duplicates);
    rows.set(v);
    host.settle();
    // ASSERT stops at the first difference, because later steps build on a page that is already
    // wrong. The seed and step say where to look.
    ASSERT_EQ(host.html(), fresh_html()) << "seed " << seed << " step " << step;
    // The next diff starts from the host's tree, so the document has to match that tree as well as
    // the fresh html.
    ASSERT_EQ(host.document().dom_json(), to_dom_json(host.tree()));
  }
  g_rows = nullptr;
}

// Five seeds, with and without keys, with and without repeated keys: 20 runs of 60 steps each.
INSTANTIATE_TEST_SUITE_P(Seeds, KeyedDiff,
                         ::testing::Combine(::testing::Values(1u, 2u, 3u, 42u, 1234u), ::testing::Bool(),
                                            ::testing::Bool()));

TEST(KeyedDiffSize, OneChangedRowGivesOneSmallOp) {
  std::mt19937 rng(7);
  int next = 0;
  Signal<std::vector<Row>> rows(make_rows(rng, 2000, next));
  g_rows = &rows;
  g_keyed = true;
  TestHost host([] { return rows_page(); });
  host.settle();
  // Read before the update, since these figures describe the latest patch and the next settle()
  // replaces them.
  const auto full = host.runtime().last_patch_bytes();
  rows.update([](auto& v) { v[1000].label = "edited"; });
  host.settle();
  // The row count is unchanged, so the heading stays and the label's text is the single op. New
  // click closures in all 2000 rows must not add any.
  EXPECT_EQ(host.runtime().last_patch_ops(), 1u);
  EXPECT_LT(host.runtime().last_patch_bytes(), 120u);
  EXPECT_GT(full, 100000u);

  // Moving one row to the front is one move, not a rebuild.
  rows.update([](auto& v) { std::rotate(v.begin(), v.begin() + 1500, v.begin() + 1501); });
  host.settle();
  // The rotation puts row 1500 first and shifts rows 0 to 1499 back by one. Those keep their order
  // among themselves, so a single row has to move.
  EXPECT_EQ(host.runtime().last_patch_ops(), 1u);
  EXPECT_EQ(host.html(), fresh_html());
  g_rows = nullptr;
}

// The new list drops b, adds x and swaps a with c, and a gets another label too. Neither the new
// place nor the new text may cost a kept row its node.
TEST(KeyedDiffIdentity, RowsKeepTheirNodesAcrossReorders) {
  Signal<std::vector<Row>> rows(std::vector<Row>{{"a", "A"}, {"b", "B"}, {"c", "C"}});
  g_rows = &rows;
  g_keyed = true;
  TestHost host([] { return rows_page(); });
  host.settle();
  auto id_of = [&](const char* k) { return host.find(std::string("li[data-k=") + k + "]").node_id(); };
  const auto a = id_of("a"), c = id_of("c");
  rows.set({{"c", "C"}, {"x", "X"}, {"a", "A2"}});
  host.settle();
  EXPECT_EQ(id_of("a"), a);
  EXPECT_EQ(id_of("c"), c);
  EXPECT_EQ(host.html(), fresh_html());
  g_rows = nullptr;
}

// Puts one string with all five special characters into an attribute and a text. The html must
// show them escaped, while the document keeps the string as given; escaping before the patch would
// make the page show the entities themselves.
TEST(Escaping, StateTextIsNeverMarkup) {
  const std::string hostile = "<img src=x onerror=alert(1)>\"'&";
  TestHost host([&] { return h("div").attr("title", hostile).text(hostile); });
  host.settle();
  EXPECT_EQ(host.html(),
            "<div title=\"&lt;img src=x onerror=alert(1)&gt;&quot;&#39;&amp;\">"
            "&lt;img src=x onerror=alert(1)&gt;&quot;&#39;&amp;</div>");
  // The patch carries it as plain JSON text for textContent / setAttribute.
  EXPECT_EQ(host.document().dom_json()[0]["c"][0]["x"], hostile);
}

TEST(Resync, WholeTreeAgainIntoAnEmptiedPage) {
  Signal<std::vector<Row>> rows(std::vector<Row>{{"a", "A"}, {"b", "B", true}});
  g_rows = &rows;
  g_keyed = true;
  TestHost host([] { return rows_page(); });
  host.settle();
  // Takes effect without a settle(). The rows must not appear twice, and the ordinary update that
  // follows shows that page and tree still agree on the node ids.
  host.runtime().resync();
  EXPECT_EQ(host.html(), fresh_html());
  rows.set({{"b", "B2"}, {"c", "C"}});
  host.settle();
  EXPECT_EQ(host.html(), fresh_html());
  EXPECT_EQ(host.document().dom_json(), to_dom_json(host.tree()));
  g_rows = nullptr;
}

// Kept subtrees: built once, then taken from the page as they are while their token stays; a new
// token builds that one subtree again. Handlers inside a kept subtree keep working.
TEST(Diff, KeptSubtreesAreBuiltOnlyWhenTheirTokenChanges) {
  struct Card {
    std::string key;
    std::string text;
    std::uint64_t token;
  };
  // Each call takes a new token, while copying or moving a Card keeps the one it has. Content and
  // token therefore change together only when a card is made again.
  auto make = [](const std::string& k, const std::string& t) { return Card{k, t, next_reuse_token()}; };
  Signal<std::vector<Card>> cards(std::vector<Card>{make("a", "one"), make("b", "two"), make("c", "three")});
  Signal<int> other(0);
  int builds = 0, clicks = 0;
  auto page = [&] {
    El list = h("div").cls("list");
    for (const Card& c : cards.get()) {
      // The builder captures its own copy of the card, because `c` refers to an element that
      // belongs to the loop.
      list.child(El::reuse("div", c.token, [&, c] {
                   ++builds;
                   return h("div").cls("card").child(
                       h("button").text(c.text).on_click([&](const Event&) { ++clicks; }));
                 }).key(c.key));
    }
    return fragment(h("p").text(std::to_string(other.get())), std::move(list));
  };
  TestHost host(page);
  host.settle();
  EXPECT_EQ(builds, 3);

  other.set(1);
  host.settle();
  EXPECT_EQ(builds, 3);
  EXPECT_EQ(host.runtime().last_patch_ops(), 1u);  // only the paragraph's text
  host.click(*host.find_all(".card button")[1]);
  EXPECT_EQ(clicks, 1);

  // Only b gets a new token, so builds goes from 3 to 4. The cards a and c change places with
  // their tokens and must move without being built.
  cards.update([&](std::vector<Card>& v) {
    v[1] = make("b", "two, changed");
    std::swap(v[0], v[2]);
  });
  host.settle();
  EXPECT_EQ(builds, 4);
  // Builds the same page without reuse, as the reference for the html, and leaves `builds` alone.
  TestHost fresh([&] {
    El list = h("div").cls("list");
    for (const Card& c : cards.peek()) list.child(h("div").cls("card").child(h("button").text(c.text)).key(c.key));
    return fragment(h("p").text(std::to_string(other.peek())), std::move(list));
  });
  fresh.settle();
  EXPECT_EQ(host.html(), fresh.html());
  // The first button now belongs to card c, which was moved but not built again; its handler must
  // have moved with it.
  host.click(*host.find_all(".card button")[0]);
  EXPECT_EQ(clicks, 2);
}

}  // namespace
