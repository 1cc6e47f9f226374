// The framework in a real web view under X: patches, typing, drops, navigation.
#include <gtest/gtest.h>

#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

#include "webui/gtk/testing.hpp"
#include "webui/gtk/window.hpp"
#include "webui/webui.hpp"

namespace {

using namespace webui;
using namespace std::chrono_literals;
using nlohmann::json;

class WindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(gtk::init_test_display()) << "no X display (run under xvfb-run)"; }

  // The window sits at the screen origin and is 900 wide, so a second window placed further right
  // does not overlap it. Returning only after the first render has settled lets callers query
  // elements straight away.
  void open(RootFn root) {
    window_ = std::make_unique<gtk::Window>(gtk::WindowOptions{"webui test", 900, 700, 400, 300, std::nullopt, false},
                                            std::move(root));
    gtk_window_move(GTK_WINDOW(window_->gtk_window()), 0, 0);
    window_->show();
    ASSERT_TRUE(settled()) << "the page never showed the first render";
  }

  // The page has applied every patch the runtime sent.
  bool settled() { return window_->settle(); }

  // Call it after settled(); while a patch is still on its way the page may lag behind the
  // runtime's tree. The ASSERT leaves early when the dump fails, so the empty optional is never
  // dereferenced.
  void expect_dom_matches_render() {
    auto dom = window_->dump_dom();
    ASSERT_TRUE(dom.has_value());
    // Comparing inside EXPECT_TRUE keeps both whole trees out of the failure output; only their
    // JSON diff is printed, cut to 2000 characters.
    EXPECT_TRUE(*dom == to_dom_json(window_->runtime().tree()))
        << json::diff(*dom, to_dom_json(window_->runtime().tree())).dump().substr(0, 2000);
  }

  // Screen position of the centre of the element that matches a CSS selector.
  std::pair<int, int> screen_point(const std::string& selector) {
    // Dumping the selector as JSON turns it into a quoted, escaped JavaScript string literal. The
    // rectangle is relative to the viewport, so the view's screen origin is added below.
    auto r = window_->eval_for_test("(function(){var r=document.querySelector(" + json(selector).dump() +
                                    ").getBoundingClientRect();return [r.left+r.width/2,r.top+r.height/2];})()");
    EXPECT_TRUE(r.has_value());
    // EXPECT does not stop the function, so the fallback keeps the parse and the two index reads
    // valid after a failed evaluation.
    auto xy = json::parse(r.value_or("[0,0]"));
    int ox = 0, oy = 0;
    gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(window_->web_view())), &ox, &oy);
    return {ox + static_cast<int>(xy[0].get<double>()), oy + static_cast<int>(xy[1].get<double>())};
  }

  // Runs a command while the main loop keeps running (the page re-renders meanwhile).
  bool run_command(const std::string& cmd) {
    // Both values cross threads. status is stored before done, so whoever sees done as true also
    // sees the final status.
    std::atomic<bool> done{false};
    std::atomic<int> status{-1};
    // std::system blocks until the command exits. On the main thread it would stall the loop that
    // has to handle the very input the command produces.
    std::thread t([&] {
      status = std::system(cmd.c_str());
      done = true;
    });
    // The result can be ignored: after a timeout, join() still waits for the command to end, so
    // the captured locals outlive the thread and status is final.
    window_->wait_until([&] { return done.load(); }, 60s);
    t.join();
    return status == 0;
  }

  std::unique_ptr<gtk::Window> window_;
};

// key identifies a row across reordering, while text and on may change under the same key.
struct Item {
  std::string key;
  std::string text;
  bool on = false;
};

// Points at a signal on the running test's stack. It must be set before the window opens, because
// list_page() dereferences it without a check.
Signal<std::vector<Item>>* g_items = nullptr;

El list_page() {
  El ul = h("ul");
  for (const auto& it : g_items->get()) {
    ul.child(h("li")
                 .key(it.key)
                 .cls_if(it.on, "on")
                 .attr("data-k", it.key)
                 .children(h("span").text(it.text), h("input").attr("type", "checkbox").checked(it.on),
                           h("input").attr("type", "text").value(it.text)));
  }
  return fragment(h("p").text(std::to_string(g_items->get().size()) + " items"), std::move(ul));
}

TEST_F(WindowTest, PageAppliesPatchSequencesAndEqualsTheRender) {
  std::mt19937 rng(99);
  int next = 0;
  auto make = [&] { return Item{"k" + std::to_string(next++), "t" + std::to_string(rng() % 50), rng() % 2 == 0}; };
  std::vector<Item> items;
  items.reserve(20);
  for (int i = 0; i < 20; ++i) items.push_back(make());
  Signal<std::vector<Item>> sig(items);
  g_items = &sig;
  open([] { return list_page(); });
  expect_dom_matches_render();
  for (int step = 0; step < 25; ++step) {
    auto v = sig.peek();
    switch (step % 5) {
      case 0: std::shuffle(v.begin(), v.end(), rng); break;
      case 1: v.erase(v.begin() + static_cast<long>(rng() % v.size())); break;
      case 2: v.insert(v.begin() + static_cast<long>(rng() % (v.size() + 1)), make()); break;
      case 3:
        for (auto& it : v) {
          if (rng() % 3 == 0) it.on = !it.on;
          if (rng() % 4 == 0)
            it.text = "<b>" + std::to_string(rng() % 9) + "</b><img src=x onerror=\"window.pwned=1\">";
        }
        break;
      case 4: std::reverse(v.begin(), v.end()); break;
    }
    sig.set(v);
    ASSERT_TRUE(settled()) << "step " << step;
    expect_dom_matches_render();
  }
  // Markup in state stays text.
  auto markup = window_->eval_for_test("[document.querySelectorAll('b, img').length, typeof window.pwned]");
  EXPECT_EQ(markup.value_or("?"), R"([0,"undefined"])");
  window_.reset();
  g_items = nullptr;
}

// File names need not be UTF-8: such texts and attributes reach the page with the bad bytes
// replaced, in the first render and in later patches alike, and the page keeps up.
TEST_F(WindowTest, TextsThatAreNotUtf8ReachThePageReplaced) {
  Signal<std::string> name(
      std::string("CLIP\xff"
                  "01.mxf"));
  open([name] { return h("div").child(h("span").cls("name").title(name.get()).text(name.get())); });
  auto shown = [&] {
    auto r =
        window_->eval_for_test("(function(){var e=document.querySelector('.name');return [e.textContent,e.title];})()");
    return json::parse(r.value_or("[]"));
  };
  const std::string replaced = "\xEF\xBF\xBD";  // U+FFFD
  EXPECT_EQ(shown(), json::array({"CLIP" + replaced + "01.mxf", "CLIP" + replaced + "01.mxf"}));
  name.set("TAKE\xc3(02.mxf");
  ASSERT_TRUE(settled());
  EXPECT_EQ(shown(), json::array({"TAKE" + replaced + "(02.mxf", "TAKE" + replaced + "(02.mxf"}));
}

TEST_F(WindowTest, TypingWhileThePageRendersKeepsFocusAndCaret) {
  Signal<std::string> value;
  Signal<int> ticks(0);
  bool ticking = true;
  open([&] {
    // Another part of the page changes all the time while the user types.
    use_interval(15ms, [&] {
      if (ticking) ticks.update([](int& t) { ++t; });
    });
    return h("div").children(
        h("p").cls("ticker").text("tick " + std::to_string(ticks.get())),
        h("input").attr("type", "text").cls("field").value(value.get()).on_input([&](const Event& e) {
          value.set(e.value);
        }),
        h("p").cls("echo").text(value.get()));
  });
  auto [x, y] = screen_point(".field");
  ASSERT_TRUE(run_command("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1"));
  ASSERT_TRUE(window_->wait_until(
      [&] { return window_->eval_for_test("document.activeElement.className").value_or("") == "\"field\""; }, 5s));
  ASSERT_TRUE(
      run_command("xdotool type --delay 25 'hello world' && xdotool key --delay 25 Left Left Left && "
                  "xdotool type --delay 25 'XY'"));
  ASSERT_TRUE(window_->wait_until([&] { return value.peek() == "hello woXYrld"; }, 10s)) << value.peek();
  ticking = false;
  ASSERT_TRUE(settled());
  auto state = window_->eval_for_test(
      "(function(){var e=document.activeElement;return [e.className,e.value,e.selectionStart,e.selectionEnd];})()");
  EXPECT_EQ(state.value_or(""), R"(["field","hello woXYrld",10,10])");
  EXPECT_GT(ticks.peek(), 3);
  expect_dom_matches_render();
}

// A box that reports its scrolling learns where it stands whenever that may have changed without
// a scroll of its own: when it begins to report, and when its content grew or shrank under it.
TEST_F(WindowTest, AScrollingBoxReportsWhereItStandsAfterPatchesThatMovedIt) {
  struct Shape {
    int rows = 0;  // of 20px each, in a box of 200px
    bool listening = false;
    bool operator==(const Shape&) const = default;
  };
  Signal<Shape> shape(Shape{100, true});
  std::vector<std::array<double, 3>> seen;
  open([&] {
    El box = h("div");
    box.cls("box").style("height: 200px; overflow-y: auto;");
    for (int i = 0; i < shape.get().rows; ++i) box.child(h("div").style("height: 20px;").text(std::to_string(i)));
    if (shape.get().listening) {
      box.on("scroll", [&](const Event& e) { seen.push_back({e.scroll_top, e.client_height, e.scroll_height}); });
    }
    return box;
  });
  struct Step {
    const char* what;
    Shape shape;
    const char* script;            // run in the page before the shape is set, or null
    std::array<double, 3> expect;  // the last report: top, height, total
  };
  const Step steps[] = {
      {"it begins to report", {100, true}, nullptr, {0, 200, 2000}},
      {"the user scrolls", {100, true}, "document.querySelector('.box').scrollTop = 1000", {1000, 200, 2000}},
      {"its content grows below the view", {150, true}, nullptr, {1000, 200, 3000}},
      {"it stops reporting and its content shrinks", {8, false}, nullptr, {1000, 200, 3000}},
      {"it reports again over a long content", {100, true}, nullptr, {0, 200, 2000}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    if (step.script) {
      const std::size_t before = seen.size();
      ASSERT_TRUE(window_->eval_for_test(std::string(step.script) + ", true").has_value());
      ASSERT_TRUE(window_->wait_until([&] { return seen.size() > before; }, 5s));
    }
    // A frame for the page to lay the last patch out: a shrunk content pulls the position back then.
    window_->wait_until([] { return false; }, 100ms);
    shape.set(step.shape);
    ASSERT_TRUE(settled());
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), step.expect);
  }
  expect_dom_matches_render();
}

// A drop zone as the jobs column has one: accepts drags, records the dropped paths.
El drop_zone(Signal<bool>& dragging, std::vector<std::string>& got) {
  return h("div")
      .cls(dragging.get() ? "zone dragging" : "zone")
      .style("position:absolute;left:100px;top:100px;width:400px;height:300px;background:#333")
      .on("dragenter", [&](const Event&) { dragging.set(true); })
      .on("dragleave", [&](const Event&) { dragging.set(false); })
      .on("dragover", nullptr, false, true)
      .on(
          "drop",
          [&](const Event& e) {
            dragging.set(false);
            got = e.paths;
          },
          false, true);
}

TEST_F(WindowTest, DropDeliversNativePaths) {
  std::vector<std::string> got;
  Signal<bool> dragging(false);
  open([&] { return drop_zone(dragging, got); });
  // What GTK's drag data brings (a text/uri-list), then the page's drop event on the zone.
  window_->deliver_uri_list({"file:///media/Card%201/MXF", "file:///tmp/a.mxf", "https://example.org/x"});
  auto prevented = window_->eval_for_test(
      "(function(){var z=document.querySelector('.zone');"
      "z.dispatchEvent(new DragEvent('dragenter',{bubbles:true}));"
      "var ev=new DragEvent('drop',{bubbles:true,cancelable:true});z.dispatchEvent(ev);return "
      "ev.defaultPrevented;})()");
  EXPECT_EQ(prevented.value_or(""), "true");
  ASSERT_TRUE(window_->wait_until([&] { return !got.empty(); }, 5s));
  EXPECT_EQ(got, (std::vector<std::string>{"/media/Card 1/MXF", "/tmp/a.mxf"}));
  ASSERT_TRUE(settled());
  EXPECT_FALSE(dragging.peek());
}

// A real drag from another window, through X drag-and-drop, onto the drop zone.
void drag_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer) {
  // GTK reads the array up to the null entry, so that terminator has to stay last.
  static const gchar* uris[] = {"file:///media/Card%201/MXF", "file:///tmp/clip.mxf", nullptr};
  gtk_selection_data_set_uris(data, const_cast<gchar**>(uris));
}

TEST_F(WindowTest, RealDragFromAnotherWindowDeliversNativePaths) {
  std::vector<std::string> got;
  Signal<bool> dragging(false);
  open([&] { return drop_zone(dragging, got); });
  GtkWidget* src = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  // A label has no GDK window of its own. The event box supplies one, which receives the button
  // press and gives the screen origin used below.
  GtkWidget* box = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(box), gtk_label_new("drag me"));
  gtk_container_add(GTK_CONTAINER(src), box);
  gtk_window_set_default_size(GTK_WINDOW(src), 200, 150);
  gtk_window_move(GTK_WINDOW(src), 1000, 100);
  GtkTargetEntry target{const_cast<gchar*>("text/uri-list"), 0, 0};
  gtk_drag_source_set(box, GDK_BUTTON1_MASK, &target, 1, GDK_ACTION_COPY);
  g_signal_connect(box, "drag-data-get", G_CALLBACK(drag_data_get), nullptr);
  gtk_widget_show_all(src);
  // The predicate is never true, so this just runs the main loop for 300 ms, letting the source
  // window be mapped and placed before its origin is read.
  window_->wait_until([] { return false; }, 300ms);
  int sx = 0, sy = 0;
  gdk_window_get_origin(gtk_widget_get_window(box), &sx, &sy);
  auto [zx, zy] = screen_point(".zone");
  // Presses at the centre of the 200 by 150 source and moves in ten steps, because GTK starts a
  // drag only once the pointer has travelled some distance. From x 1100 to 300, the first step
  // lands on 1020 and the tenth on 300.
  auto drag_to = [&](int tx, int ty) {
    std::string cmd = "xdotool mousemove " + std::to_string(sx + 100) + " " + std::to_string(sy + 75) +
                      " sleep 0.2 mousedown 1 sleep 0.2";
    for (int i = 1; i <= 10; ++i) {
      cmd += " mousemove " + std::to_string(sx + 100 + (tx - sx - 100) * i / 10) + " " +
             std::to_string(sy + 75 + (ty - sy - 75) * i / 10) + " sleep 0.05";
    }
    cmd += " mousemove " + std::to_string(tx + 5) + " " + std::to_string(ty + 5) + " sleep 0.3 mouseup 1";
    return run_command(cmd);
  };
  ASSERT_TRUE(drag_to(zx, zy));
  EXPECT_TRUE(window_->wait_until([&] { return !got.empty(); }, 5s));
  EXPECT_EQ(got, (std::vector<std::string>{"/media/Card 1/MXF", "/tmp/clip.mxf"}));
  ASSERT_TRUE(settled());
  EXPECT_FALSE(dragging.peek());
  EXPECT_TRUE(window_->refused_navigations().empty());

  // Dropped beside the zone, the file would replace the page: the navigation is refused.
  got.clear();
  // The zone's centre is at page point 300,250, so this lands on 700,500: outside the zone, which
  // ends at 500,400, but still inside the window.
  ASSERT_TRUE(drag_to(zx + 400, zy + 250));
  EXPECT_TRUE(window_->wait_until([&] { return !window_->refused_navigations().empty(); }, 5s));
  EXPECT_TRUE(got.empty());
  EXPECT_STREQ(webkit_web_view_get_uri(window_->web_view()), "about:blank");
  expect_dom_matches_render();
  gtk_widget_destroy(src);
}

TEST_F(WindowTest, NavigationsAreRefusedAndBlankLinksLeaveForTheBrowser) {
  open([] {
    return h("div").children(
        h("a").cls("inside").attr("href", "https://example.invalid/inside").text("inside"),
        h("a").cls("outside").attr("href", "https://kavrion.example/privacy").attr("target", "_blank").text("out"));
  });
  // One attempt at a time: a navigation started while another awaits its policy decision can
  // replace it before it is ever asked about.
  auto refused_at_least = [&](std::size_t n) {
    // Refusals add up over the test, so n is the running total and not the count for one attempt.
    return window_->wait_until([&] { return window_->refused_navigations().size() >= n; }, 5s);
  };
  window_->eval_for_test("document.querySelector('.inside').click(); true");
  ASSERT_TRUE(refused_at_least(1));
  window_->eval_for_test("location.href = 'https://example.invalid/'; true");
  ASSERT_TRUE(refused_at_least(2));
  webkit_web_view_load_uri(window_->web_view(), "file:///tmp/dropped.mxf");
  ASSERT_TRUE(refused_at_least(3));
  window_->eval_for_test("document.querySelector('.outside').click(); true");
  ASSERT_TRUE(window_->wait_until([&] { return !window_->opened_links().empty(); }, 5s));
  EXPECT_EQ(window_->opened_links().front(), "https://kavrion.example/privacy");
  // Still our page, still live.
  window_->wait_until([] { return false; }, 300ms);
  // The pause before this gives a navigation that slipped through time to change the address.
  EXPECT_STREQ(webkit_web_view_get_uri(window_->web_view()), "about:blank");
  expect_dom_matches_render();
}

TEST_F(WindowTest, PageStartsOverFromTheTreeAfterAFailedPatchOrACrash) {
  Signal<std::string> label("first");
  open([&] {
    return h("div").cls("box").children(h("input").attr("type", "text").value(label.get()), text(label.get()));
  });
  // A patch the page cannot apply: the page reports it and gets the whole tree again.
  window_->eval_for_test(
      "window.__webui.receive(JSON.stringify({v:1,kind:'patch',batch:0,ack:0,ops:[['txt',424242,'x']]})); true");
  ASSERT_TRUE(window_->wait_until([&] { return window_->runtime().patches_sent() >= 2; }, 5s));
  ASSERT_TRUE(settled());
  expect_dom_matches_render();
  label.set("second");
  ASSERT_TRUE(settled());
  expect_dom_matches_render();

  webkit_web_view_terminate_web_process(window_->web_view());
  ASSERT_TRUE(window_->wait_until([&] { return window_->runtime().patches_sent() >= 4; }, 10s));
  ASSERT_TRUE(settled());
  expect_dom_matches_render();
  label.set("third");
  ASSERT_TRUE(settled());
  expect_dom_matches_render();
}

// Modal layers: the topmost by z-index holds the keyboard whatever its place in the page, the rest
// of the page is inert (and the dump leaves that out), Escape clicks the layer's way out, and the
// focus goes back down the stack to where it was before the first layer opened.
TEST_F(WindowTest, TheTopmostLayerHoldsTheKeyboardAndGivesItBack) {
  Signal<int> open_layers(0);
  Signal<int> behind_clicks(0);
  auto layer = [&](const char* name, int z, int down_to) {
    return h("div")
        .layer(name)
        .style("position: fixed; inset: 0; z-index: " + std::to_string(z) + ";")
        .children(h("button").cls(std::string(name) + "-first").text("first"),
                  h("button").cls(std::string(name) + "-default").default_focus().text("default"),
                  h("button")
                      .cls(std::string(name) + "-out")
                      .escape_action()
                      .text("out")
                      .on_click([open_layers, down_to](const Event&) mutable { open_layers.set(down_to); }));
  };
  open([&] {
    El page = h("div");
    page.child(h("button").cls("behind").text("behind").on_click(
        [behind_clicks](const Event&) mutable { behind_clicks.update([](int& n) { ++n; }); }));
    // The upper layer comes first in the page: its z-index puts it on top.
    if (open_layers.get() >= 2) page.child(layer("upper", 20, 1));
    if (open_layers.get() >= 1) page.child(layer("lower", 10, 0));
    return page;
  });
  auto eval = [&](const std::string& js) { return json::parse(window_->eval_for_test(js).value_or("null")); };
  auto focused = [&] { return eval("document.activeElement.className || document.activeElement.tagName"); };
  eval("document.querySelector('.behind').focus(), true");
  auto [x, y] = screen_point(".behind");
  ASSERT_TRUE(run_command("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y + 100)));

  open_layers.set(1);
  ASSERT_TRUE(settled());
  EXPECT_EQ(focused(), "lower-default");
  EXPECT_EQ(eval("document.querySelector('.behind').inert"), true);
  eval("document.querySelector('.behind').focus(), true");
  EXPECT_EQ(focused(), "lower-default");
  expect_dom_matches_render();

  open_layers.set(2);
  ASSERT_TRUE(settled());
  EXPECT_EQ(focused(), "upper-default");
  EXPECT_EQ(eval("[document.querySelector('.lower-out').closest('[inert]') !== null,"
                 " document.querySelector('.upper-out').closest('[inert]') === null]"),
            json::array({true, true}));
  expect_dom_matches_render();

  ASSERT_TRUE(run_command("xdotool key Escape"));
  ASSERT_TRUE(window_->wait_until([&] { return open_layers.peek() == 1; }, 5s));
  ASSERT_TRUE(settled());
  EXPECT_EQ(focused(), "lower-default");
  ASSERT_TRUE(run_command("xdotool key Return"));  // on the lower layer's default control: nothing
  ASSERT_TRUE(run_command("xdotool key Escape"));
  ASSERT_TRUE(window_->wait_until([&] { return open_layers.peek() == 0; }, 5s));
  ASSERT_TRUE(settled());
  EXPECT_EQ(focused(), "behind");
  EXPECT_EQ(eval("document.querySelectorAll('[inert]').length"), 0);
  EXPECT_EQ(behind_clicks.peek(), 0);
  ASSERT_TRUE(run_command("xdotool key Return"));  // the page has its keys back
  EXPECT_TRUE(window_->wait_until([&] { return behind_clicks.peek() == 1; }, 5s));
  expect_dom_matches_render();
}

}  // namespace
