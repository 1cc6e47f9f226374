// Signals, memos, effects, context, intervals, choosers and event dispatch.
#include <gtest/gtest.h>

#include <cctype>
#include <thread>

#include "webui/test_host.hpp"
#include "webui/webui.hpp"

namespace {

using namespace webui;
using namespace std::chrono_literals;

// `twice` reads `a` only through `sum`, so a change has to pass along the chain: (1 + 10) * 2 is
// 22, and with a at 2 it is 24. The run counts show that repeated reads and a signal nobody read
// cost no new computation.
TEST(Memo, ComputesAgainOnlyWhenWhatItReadChanged) {
  Signal<int> a(1), b(10), unrelated(0);
  Memo<int> sum([&] { return a.get() + b.get(); });
  Memo<int> twice([&] { return sum.get() * 2; });
  EXPECT_EQ(twice.get(), 22);
  EXPECT_EQ(twice.get(), 22);
  EXPECT_EQ(sum.runs(), 1u);
  unrelated.set(5);
  EXPECT_EQ(twice.get(), 22);
  EXPECT_EQ(twice.runs(), 1u);
  a.set(2);
  EXPECT_EQ(twice.get(), 24);
  EXPECT_EQ(sum.runs(), 2u);
  EXPECT_EQ(twice.runs(), 2u);
}

// Lives in the test, outside the component, so the counts add up across renders.
struct Counts {
  std::uint64_t memo_runs = 0;
  std::uint64_t effect_runs = 0;
  std::uint64_t renders = 0;
};

TEST(Effect, RunsAfterFirstRenderAndWhenItsInputsChange) {
  Signal<int> watched(0), other(0);
  Counts counts;
  TestHost host([&] {
    ++counts.renders;
    // The memo and the effect read `watched`, while the render itself reads `other`. Setting
    // `other` must therefore render again without running either of them.
    auto memo = use_memo<int>([&] {
      ++counts.memo_runs;
      return watched.get() * 3;
    });
    use_effect([&] {
      (void)watched.get();
      ++counts.effect_runs;
    });
    return h("p").text(std::to_string(memo.get()) + "/" + std::to_string(other.get()));
  });
  host.settle();
  EXPECT_EQ(counts.effect_runs, 1u);
  EXPECT_EQ(counts.memo_runs, 1u);
  other.set(1);
  other.set(2);  // two writes, one coalesced render
  host.settle();
  // The first render plus one for both writes: rendering waits for settle(), which sees only the
  // last value, 2.
  EXPECT_EQ(counts.renders, 2u);
  EXPECT_EQ(counts.effect_runs, 1u);
  EXPECT_EQ(counts.memo_runs, 1u);
  EXPECT_EQ(host.html(), "<p>0/2</p>");
  watched.set(4);
  host.settle();
  EXPECT_EQ(counts.effect_runs, 2u);
  EXPECT_EQ(counts.memo_runs, 2u);
  EXPECT_EQ(host.html(), "<p>12/2</p>");
}

// The type itself is the key: use_context<Theme>() finds the nearest value provided as a Theme.
struct Theme {
  std::string accent;
};

El theme_reader() { return h("span").text(use_context<Theme>().accent); }
El local_counter() {
  auto n = use_signal(0);
  return h("button").text(std::to_string(n.get())).on_click([n](const Event&) mutable {
    n.update([](int& v) { ++v; });
  });
}

TEST(Context, ReachesDescendantsAndIsMissingOutside) {
  Signal<bool> show(true);
  TestHost host([&] {
    provide_context(Theme{"teal"});
    // local_counter is mounted only while `show` is true, which lets the test unmount it and mount
    // it again under the same parent.
    return h("div").child(component(theme_reader)).child_if(show.get(), [] { return component(local_counter); });
  });
  host.settle();
  EXPECT_EQ(host.html(), "<div><span>teal</span><button>0</button></div>");
  host.click(host.find("button"));
  host.click(host.find("button"));
  EXPECT_EQ(host.find("button").kids()[0].text_value(), "2");
  // Unmounting drops the component's state; mounting again starts afresh.
  show.set(false);
  host.settle();
  show.set(true);
  host.settle();
  EXPECT_EQ(text_content(host.find("button")), "0");

  TestHost orphan([] { return component(theme_reader); });
  // Creating the host does not render yet; the missing context shows up in the first settle().
  EXPECT_THROW(orphan.settle(), MissingContext);
}

// The expected list follows the bubbling. A click on plain reaches the row too, stopper ends at
// itself, and quiet stops the click without any handler, so it leaves no entry. The second "row"
// comes from the direct click on the row.
TEST(Events, StopAndPreventAsDeclared) {
  std::vector<std::string> calls;
  TestHost host([&] {
    return h("div")
        .cls("row")
        .on_click([&](const Event&) { calls.push_back("row"); })
        .children(h("button").cls("plain").on_click([&](const Event&) { calls.push_back("plain"); }),
                  h("button").cls("stopper").on(
                      "click", [&](const Event&) { calls.push_back("stopper"); }, true, false),
                  h("input").cls("quiet").stop("click"),
                  h("div")
                      .cls("zone")
                      .on("dragover", nullptr, false, true)
                      .on(
                          "drop", [&](const Event& e) { calls.push_back("drop:" + e.paths.at(0)); }, false, true),
                  h("input")
                      .cls("field")
                      .on_keydown([&](const Event& e) { calls.push_back("key:" + e.key); })
                      .on_input([&](const Event& e) { calls.push_back("input:" + e.value); }));
  });
  host.settle();
  host.click(host.find(".plain"));
  host.click(host.find(".stopper"));
  host.click(host.find(".quiet"));
  // The result tells whether the default action was prevented. The zone declares that for dragover
  // with a null handler, so the flag has to work without one; the plain row click below returns
  // false.
  EXPECT_TRUE(host.drag(host.find(".zone"), "dragover"));
  EXPECT_TRUE(host.drop(host.find(".zone"), {"/media/card 1"}));
  EXPECT_FALSE(host.click(host.find(".row")));
  host.keydown(host.find(".field"), "Enter");
  host.input(host.find(".field"), "ab");
  EXPECT_EQ(calls, (std::vector<std::string>{"plain", "row", "stopper", "drop:/media/card 1", "row", "key:Enter",
                                             "input:ab"}));
}

// Four threads send 1000 values each, coded as t * 1000 + i, so 2005 is value 5 of sender 2. Order
// is checked per sender only, since the threads may interleave in different ways.
TEST(Channel, KeepsOrderAndDropsSendsAfterTheReceiverIsGone) {
  auto [tx, rx] = channel<int>();
  std::vector<std::thread> threads;
  threads.reserve(4);
  for (int t = 0; t < 4; ++t) {
    // Each thread gets its own copy of the sender.
    threads.emplace_back([tx = tx, t] {
      for (int i = 0; i < 1000; ++i) tx.send(t * 1000 + i);
    });
  }
  for (auto& th : threads) th.join();
  // Starts at -1 so that value 0 from sender 0 passes the check for a greater one.
  std::vector<int> last(4, -1);
  int n = 0;
  // The threads were joined before this, so an empty result means that everything has been read,
  // not that more is on its way.
  while (auto v = rx.try_recv()) {
    int t = *v / 1000;
    EXPECT_GT(*v, last[static_cast<std::size_t>(t)]);  // each sender's values in its order
    last[static_cast<std::size_t>(t)] = *v;
    ++n;
  }
  EXPECT_EQ(n, 4000);
  auto sender = tx;
  { auto gone = std::move(rx); }
  EXPECT_FALSE(sender.send(1));
}

TEST(Channel, ListenerAppliesEventsOnTheUiLoopInArrivalOrder) {
  std::vector<int> seen;
  std::optional<Sender<int>> tx;
  TestHost host([&] {
    // use_once keeps the channel and its listener to a single creation; a plain call would make
    // new ones on each render and replace `tx`.
    use_once<int>([&] {
      auto [s, r] = channel<int>();
      tx = s;
      s.send(0);  // before the listener starts
      spawn_receiver<int>(std::move(r), [&](int v) { seen.push_back(v); });
      return 0;
    });
    return h("div");
  });
  host.settle();
  std::thread worker([s = *tx] {
    for (int i = 1; i <= 100; ++i) s.send(i);
  });
  worker.join();
  // The worker has finished, yet only the 0 from the first settle() has arrived: values wait in
  // the channel until the loop runs.
  EXPECT_EQ(seen.size(), 1u);  // nothing runs off the UI loop
  host.settle();
  ASSERT_EQ(seen.size(), 101u);
  for (int i = 0; i <= 100; ++i) EXPECT_EQ(seen[static_cast<std::size_t>(i)], i);
}

// After the tick at time 0, the next are due at 500, 1000 and 1500 ms. The last advance passes two
// of them at once, and both must be delivered, giving 4.
TEST(Interval, FirstTickAtOnceThenEveryPeriod) {
  int ticks = 0;
  TestHost host([&] {
    use_interval(500ms, [&] { ++ticks; });
    return h("div");
  });
  host.settle();
  EXPECT_EQ(ticks, 1);
  host.advance(499ms);
  EXPECT_EQ(ticks, 1);
  host.advance(1ms);
  EXPECT_EQ(ticks, 2);
  host.advance(1000ms);
  EXPECT_EQ(ticks, 4);
}

TEST(Chooser, ScriptedAnswersAndNoSecondChooserWhileOneIsOpen) {
  std::vector<std::string> picked;
  int clicks = 0;
  TestHost host([&] {
    return h("div").cls("zone").on_click([&](const Event&) {
      ++clicks;
      for (auto& f : choose_folders()) picked.push_back(f);
    });
  });
  host.settle();
  // Taken beforehand, because the message sent while the chooser is open names its target by node
  // id.
  const auto zone_id = host.find(".zone").node_id();
  host.platform().answer({"/a", "/b"});
  // A second click arrives from the page while the chooser is open: it is dropped.
  host.platform().while_open = [&] {
    // Goes straight to the runtime as a page message while the first click's handler is still
    // waiting in choose_folders().
    host.runtime().handle_message({{"v", 1}, {"kind", "event"}, {"seq", 9}, {"id", zone_id}, {"type", "click"}});
  };
  host.click(host.find(".zone"));
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(picked, (std::vector<std::string>{"/a", "/b"}));
  ASSERT_EQ(host.platform().requests.size(), 1u);
  EXPECT_EQ(host.platform().requests[0].kind, ChooserRequest::Kind::Folders);
  // Without this reset, the next chooser would send the extra click again.
  host.platform().while_open = nullptr;
  host.platform().answer_cancel();
  host.click(host.find(".zone"));
  // A cancelled chooser gives an empty list, so the two earlier folders are all there is.
  EXPECT_EQ(picked.size(), 2u);
}

// Paths are set by the shell apart from the drop event, and a drop uses them up. The second drop
// must see an empty list and not the paths of the first.
TEST(Drops, EachDropTakesTheShellsPathsOnce) {
  std::vector<std::vector<std::string>> got;
  TestHost host([&] { return h("div").cls("zone").on("drop", [&](const Event& e) { got.push_back(e.paths); }); });
  host.settle();
  const auto zone_id = host.find(".zone").node_id();
  auto page_drop = [&](int seq) {
    host.runtime().handle_message({{"v", 1}, {"kind", "event"}, {"seq", seq}, {"id", zone_id}, {"type", "drop"}});
  };
  host.runtime().set_drop_paths({"/media/Card A"});
  page_drop(1);
  page_drop(2);  // a drop that brought no file list of its own
  host.runtime().set_drop_paths({"/media/Card B", "/media/Card C"});
  page_drop(3);
  EXPECT_EQ(got, (std::vector<std::vector<std::string>>{{"/media/Card A"}, {}, {"/media/Card B", "/media/Card C"}}));
}

// The layer is the number of the current question, and a click carries the layer its sender saw.
// Once the first click has moved the dialog to 2, the second still says "1" and is dropped;
// otherwise it would answer a question the user had not seen.
TEST(Layers, AClickAimedAtADialogThatHasMovedOnIsDropped) {
  Signal<int> question(1);
  std::vector<int> answered;
  TestHost host([&] {
    return h("div")
        .cls("overlay")
        .layer(std::to_string(question.get()))
        .child(h("button").cls("answer").on_click([&](const Event&) {
          answered.push_back(question.peek());
          question.update([](int& q) { ++q; });
        }));
  });
  host.settle();
  auto page_click = [&](int seq, const char* shown) {
    // The button is looked up for each click, so the message names its current node and only the
    // layer can be out of date.
    nlohmann::json msg = {
        {"v", 1}, {"kind", "event"}, {"seq", seq}, {"id", host.find(".answer").node_id()}, {"type", "click"}};
    if (shown) msg["layer"] = shown;
    host.runtime().handle_message(msg);
    host.settle();
  };
  page_click(1, "1");  // answers question 1, which moves the dialog on to question 2
  page_click(2, "1");  // the second click of a double-click, sent before the page showed question 2
  EXPECT_EQ(answered, std::vector<int>{1});
  page_click(3, "2");
  page_click(4, nullptr);  // no layer seen (keyboard, a script): judged by the page alone
  EXPECT_EQ(answered, (std::vector<int>{1, 2, 3}));
}

// The first input changes its state to something other than what was typed; the other two leave
// theirs alone, so their trees do not differ and an ordinary diff would send nothing. The control
// must still go back to what the state says.
TEST(Controls, ShowTheStateAfterEveryChangeEvenWhereAHandlerKeepsIt) {
  Signal<std::string> text;
  Signal<bool> on(false);
  TestHost host([&] {
    return h("div").children(
        h("input").cls("upper").value(text.get()).on_input([&](const Event& e) {
          std::string v = e.value;
          for (auto& c : v) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
          text.set(v);
        }),
        h("input").cls("locked").attr("type", "checkbox").checked(on.get()).on_change([](const Event&) {}),
        h("input").cls("same").value("fixed").on_input([](const Event&) {}));
  });
  host.settle();
  // Reads the property from the document, which stands for what the page shows, and not from the
  // host's tree.
  auto prop = [&](const char* sel, const char* name) {
    return host.document().node(host.find(sel).node_id())->props.at(name);
  };
  host.input(host.find(".upper"), "abc");
  EXPECT_EQ(prop(".upper", "value").text, "ABC");
  host.check(host.find(".locked"), true);
  EXPECT_FALSE(prop(".locked", "checked").flag);
  host.input(host.find(".same"), "fixedX");
  EXPECT_EQ(prop(".same", "value").text, "fixed");
}

}  // namespace
