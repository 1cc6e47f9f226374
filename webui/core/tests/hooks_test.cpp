// Hooks: each component's state kept by call order across renders, and the misuses refused.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "webui/test_host.hpp"
#include "webui/webui.hpp"

namespace {

using namespace webui;
using namespace std::chrono_literals;

// The components here are plain functions without captures, so tests hand them signals through
// pointers like this one. They are not owned and must be set before the first settle().
Signal<int>* g_tick = nullptr;
int g_made = 0;

// Shows the click count, the use_once value and the context value in one text, so a single
// comparison covers all three hooks.
El keeper() {
  g_tick->get();  // every tick renders this component again
  auto count = use_signal(0);
  auto& made = use_once<int>([] { return ++g_made; });
  auto& theme = provide_context(std::string("first"));
  return h("button")
      .text(std::to_string(count.get()) + " " + std::to_string(made) + " " + theme)
      .on_click([count](const Event&) mutable { count.update([](int& c) { ++c; }); });
}

// The tick between the two clicks forces a second render: the count goes 0, 1, 2 while `made`
// stays 1, which gives "2 1 first".
TEST(Hooks, StateIsMadeOnTheFirstRenderAndKeptByCallOrder) {
  Signal<int> tick(0);
  g_tick = &tick;
  g_made = 0;
  TestHost host([] { return component(keeper); });
  host.settle();
  host.click(host.find("button"));
  tick.set(1);
  host.settle();
  host.click(host.find("button"));
  // The signal kept its clicks, use_once ran once, the context value is the first render's.
  EXPECT_EQ(text_content(host.find("button")), "2 1 first");
  EXPECT_EQ(g_made, 1);
}

Signal<bool>* g_swap = nullptr;

// The same two hooks in the opposite order, so counting the calls would not reveal the change.
El swapping() {
  if (g_swap->get()) {
    use_once<std::string>([] { return std::string("b"); });
    use_signal(0);
  } else {
    use_signal(0);
    use_once<std::string>([] { return std::string("b"); });
  }
  return h("p");
}

El interval_then_effect() {
  if (g_swap->get()) {
    use_effect([] {});
  } else {
    use_interval(1s, [] {});
  }
  return h("p");
}

// Both hooks hold a string here, so the kind of hook has to be compared and not just the type of
// its value.
El context_then_signal() {
  if (g_swap->get()) {
    use_signal(std::string("x"));
  } else {
    provide_context(std::string("x"));
  }
  return h("p");
}

TEST(Hooks, ADifferentOrderOnALaterRenderIsRefused) {
  for (auto fn : {&swapping, &interval_then_effect, &context_then_signal}) {
    Signal<bool> swap(false);
    g_swap = &swap;
    TestHost host([fn] { return component(fn); });
    host.settle();
    swap.set(true);
    // The first settle() records the order; the changed one is met during the render inside the
    // second, so the exception comes out of settle().
    EXPECT_THROW(host.settle(), std::logic_error);
  }
}

TEST(Hooks, OutsideAComponentRenderAreRefused) {
  // No runtime exists yet at this point, unlike in the last two checks.
  EXPECT_THROW(use_signal(1), std::logic_error);
  EXPECT_THROW(use_once<int>([] { return 1; }), std::logic_error);
  EXPECT_THROW(use_effect([] {}), std::logic_error);
  EXPECT_THROW(use_context<int>(), std::logic_error);
  TestHost host([] { return h("p"); });
  host.settle();
  // A runtime, but no render under way.
  EXPECT_THROW(provide_context(1), std::logic_error);
  EXPECT_THROW(use_interval(1s, [] {}), std::logic_error);
}

}  // namespace
