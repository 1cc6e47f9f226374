// How the window answers at card scale: a job of 1,000 clips (2,000 files) beside one of 5 clips
// (10 files), in one real window under Xvfb, driven by real X input (xdotool). Every time is taken
// in the page, from the input event (mousedown or keydown) to the frame after the change reached
// the DOM. Prints medians, worsts, their ratios, how often the plan view was computed, and how
// often the progress of a 2,000-file copy repainted.
//
//   xvfb-run -a -s "-screen 0 1920x1200x24" build/release/kavri-zelk-gui/zelk_card_bench
//
// ZELK_BENCH_RUNS (default 10) sets the repetitions, ZELK_BENCH_COPIES (default 3) the copies;
// ZELK_BENCH_DEBUG=1 prints every measurement as the page reported it.

#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "../tests/window/quiet_updates.hpp"
#include "app.hpp"
#include "card.hpp"
#include "plan_view.hpp"
#include "plan_view_cache.hpp"
#include "project_ops.hpp"
#include "state.hpp"
#include "webui/gtk/testing.hpp"
#include "webui/gtk/window.hpp"
#include "webui/runtime.hpp"
#include "zelk/mxf/mxf.hpp"
#include "zelk/ui_assets.hpp"

namespace fs = std::filesystem;
using Json = nlohmann::json;
using namespace zelk;
using namespace zelk::gui;

namespace {

// The page side: marks the input event, watches one signature of the DOM and notes the frame
// after each change of it; samples the progress of the processed card on every frame.
constexpr const char* kProbe = R"JS((function(){
  if (window.__bench) return true;
  var B = window.__bench = {armed: false};
  function text(sel) { var e = document.querySelector(sel); return e ? e.textContent : ''; }
  var names = document.getElementsByClassName('new-name');
  B.sigs = {
    names: function() { return names.length + '|' + text('.new-name'); },
    select: function() { return text('.columns > :nth-child(2) .column-body > div[style] > div') + '|' + names.length + '|' + text('.new-name'); },
    about: function() { return !!document.querySelector('.about-overlay'); },
    processing: function() { return chipOf(B.job); }
  };
  // The chip and bar of the processed card of the job titled B.job.
  function cardOf(title) {
    var cards = document.querySelectorAll('.columns > :nth-child(3) .job-card');
    for (var i = 0; i < cards.length; i++) if (cards[i].querySelector('.job-title').textContent === title) return cards[i];
    return null;
  }
  function chipOf(title) { var c = cardOf(title); var e = c && c.querySelector('.chip'); return e ? e.textContent : ''; }
  function barOf(title) { var c = cardOf(title); var e = c && c.querySelector('.progress-fill'); return e ? e.getAttribute('style') : ''; }
  B.arm = function(sig) {
    B.sig = B.sigs[sig]; B.last = B.sig(); B.t0 = 0; B.tKey = 0; B.first = 0; B.lastPaint = 0; B.changes = 0;
    B.armed = true;
  };
  function mark() { if (!B.armed) return; var t = performance.now(); if (!B.t0) B.t0 = t; B.tKey = t; }
  document.addEventListener('mousedown', mark, true);
  document.addEventListener('keydown', mark, true);
  function painted() { var t = performance.now(); if (!B.first) B.first = t; B.lastPaint = t; }
  new MutationObserver(function() {
    if (!B.armed || !B.t0) return;
    var s = B.sig();
    if (s === B.last) return;
    B.last = s; B.changes++;
    requestAnimationFrame(function() { setTimeout(painted, 0); });
  }).observe(document.getElementById('main'), {subtree: true, childList: true, characterData: true, attributes: true});
  B.read = function() { return {t0: B.t0, tKey: B.tKey, first: B.first, last: B.lastPaint, changes: B.changes}; };
  // Progress: one sample per frame of the processed card's chip and bar.
  B.watch = function(title) {
    var P = B.progress = {frames: 0, shown: 0, start: 0, end: 0, prev: ''};
    function frame() {
      var t = performance.now();
      var chip = chipOf(title);
      var v = chip + '|' + barOf(title);
      if (chip.indexOf('Processing') === 0) {
        if (!P.start) P.start = t;
        P.frames++;
        if (v !== P.prev) P.shown++;
      }
      P.prev = v;
      if (P.start && chip.indexOf('Processing') !== 0) { P.end = t; return; }
      requestAnimationFrame(frame);
    }
    requestAnimationFrame(frame);
  };
  return true;
})())JS";

// Samples of one interaction on one card, in milliseconds.
struct Stats {
  std::vector<double> ms;
  // Sorts a copy, so the samples keep the order they were taken in. For 3, 1, 2, 10 the sorted
  // middle pair is 2 and 3, which gives 2.5.
  double median() const {
    // Without this, n / 2 - 1 would wrap around for n = 0 and index far outside the vector.
    if (ms.empty()) return 0;
    auto v = ms;
    std::sort(v.begin(), v.end());
    const auto n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  }
  double worst() const { return ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()); }
};

// Unset and empty give the fallback. Anything else goes through atoi and is raised to at least 1,
// so "0" and "abc" both give 1 and not the fallback.
int env_int(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::max(1, std::atoi(v)) : fallback;
}

// Holds the one window and the state behind it. The benchmark changes the state through state(),
// the app shows it in the page, and measure() reads the times back from the probe. Everything runs
// on the main thread except the xdotool command.
class Bench {
 public:
  Bench(AppState initial, webui::Signal<vantle::GuiUpdateManager> updates) : state_(std::move(initial)) {
    webui::gtk::WindowOptions options{
        "Kavri | Zelk", 1440, 900, 1100, 700, webui::gtk::Icon::decode(zelk::assets::icon_png()), false};
    auto config = default_app_config();
    config.state = state_;
    config.update_manager = std::move(updates);
    // The lambda captures config by value, because the local is gone once the constructor returns.
    window_ =
        std::make_unique<webui::gtk::Window>(std::move(options), [config] { return webui::component(App, config); });
    // At the corner of the screen the 1440 x 900 window fits on the 1920 x 1200 display, so the
    // real pointer can reach all of it.
    gtk_window_move(GTK_WINDOW(window_->gtk_window()), 0, 0);
    window_->show();
    if (!window_->settle(std::chrono::seconds(60))) throw std::runtime_error("the page did not load");
    // Only after the page has loaded: the probe attaches its observer to the element with the id
    // main, which must exist by then. A second run of the script would change nothing.
    eval(kProbe);
  }

  webui::Signal<AppState>& state() { return state_; }
  webui::gtk::Window& window() { return *window_; }

  // The script's value is parsed as JSON, which has no undefined, so scripts run only for their
  // effect end in ", true".
  Json eval(const std::string& script) {
    auto r = window_->eval_for_test(script, std::chrono::seconds(30));
    if (!r) throw std::runtime_error("script failed: " + script.substr(0, 80));
    return Json::parse(*r);
  }

  void pause(int ms) {
    // The condition is never true, so this waits out the whole time while the main loop keeps
    // running. A plain sleep would hold up the very updates being waited for.
    window_->wait_until([] { return false; }, std::chrono::milliseconds(ms));
  }

  // The pause gives a late frame the chance to bring another patch, and the second wait takes that
  // one in. This costs at least 120 ms a call but stays out of the results, as the times are taken
  // in the page.
  void settle() {
    window_->settle(std::chrono::seconds(60));
    pause(120);  // the frame after the last patch
    window_->settle(std::chrono::seconds(60));
  }

  // Runs an X input command while the main loop keeps running.
  void x_input(const std::string& cmd) {
    // Atomic because the thread sets it while the main loop polls it.
    std::atomic<bool> done{false};
    std::thread t([&] {
      // system() blocks until the command ends, hence the thread. A failure is only printed: an
      // exception leaving the thread would end the program.
      if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", cmd.c_str());
      done = true;
    });
    window_->wait_until([&] { return done.load(); }, std::chrono::seconds(60));
    // The thread refers to cmd and done, so it must have ended before they go out of scope, even
    // when the wait above ran into its limit.
    t.join();
  }

  // The middle of the first element that the script finds, on the screen.
  std::pair<int, int> point(const std::string& element_js) {
    // The script is pasted in after "var e=", so it must be a single expression. Scrolling comes
    // first, since the rectangle is relative to the visible part of the page and a pointer cannot
    // hit what lies outside it.
    auto xy = eval("(function(){var e=" + element_js +
                   ";e.scrollIntoView({block:'nearest'});var r=e.getBoundingClientRect();"
                   "return [r.left+r.width/2,r.top+r.height/2];})()");
    int ox = 0, oy = 0;
    // Adds the position of the web view on the screen: an element with left 100 and width 50 in a
    // view that starts at x = 4 is clicked at 129.
    gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(window_->web_view())), &ox, &oy);
    return {ox + static_cast<int>(xy[0].get<double>()), oy + static_cast<int>(xy[1].get<double>())};
  }

  // Takes the position just before the click, so the page should be settled: an element that moves
  // in between would be missed.
  void click(const std::string& element_js) {
    auto [x, y] = point(element_js);
    x_input(fmt::format("xdotool mousemove {} {} click 1", x, y));
  }

  // One measured interaction: from its input event to the frame after the change painted.
  // Returns that time, or from the last keystroke to the last painted change when `from_last`.
  double measure(const std::string& sig, const std::function<void()>& input, bool from_last = false) {
    // Lets changes still on their way reach the page first; otherwise they could pass for the
    // answer to this input.
    settle();
    // Notes the present signature and clears the times, so it must come before the input. The
    // observer counts a change only against this signature and only after an input event was
    // marked.
    eval("window.__bench.arm('" + sig + "'), true");
    // The counters keep running for everything the app draws, so only the difference across this
    // interaction is used.
    const auto before = plan_view_computations();
    const auto firsts_before = plan_view_first_namings();
    input();
    // Until the change has painted and, after typing, nothing has changed for a while.
    Json r;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
      settle();
      r = eval("window.__bench.read()");
      // The page's own clock, the same one that stamped the events and paints, so the two can be
      // subtracted.
      const double now = eval("performance.now()").get<double>();
      const bool painted = r["first"].get<double>() > 0;
      // After typing: the last keystroke's change has painted and nothing changed since.
      const bool quiet = r["last"].get<double>() >= r["tKey"].get<double>() && now - r["last"].get<double>() > 1000;
      // A click is finished with its first paint. Typing with the last key at 5000 ms and the last
      // paint at 5040 ms is finished only when the clock has passed 6040 ms.
      if (painted && (!from_last || quiet)) break;
      // Gives up after a minute, so that an input without effect cannot hang the benchmark.
      if (std::chrono::steady_clock::now() > deadline) break;
      pause(50);
    }
    computations_ += plan_view_computations() - before;
    firsts_ += plan_view_first_namings() - firsts_before;
    ++interactions_;
    // Stops the marks and the observer, so that input sent afterwards to put things back is not
    // recorded.
    eval("window.__bench.armed = false, true");
    // Only whether the variable exists counts, not its value.
    if (std::getenv("ZELK_BENCH_DEBUG")) {
      std::fprintf(stderr, "%s: %s, page applied the last patch in %.1f ms\n", sig.c_str(), r.dump().c_str(),
                   window_->last_apply_ms());
    }
    // Without a paint first is still 0, and subtracting t0 from it would give a meaningless
    // negative time.
    if (r["first"].get<double>() == 0) {
      std::fprintf(stderr, "no painted change for %s\n", sig.c_str());
      return -1;
    }
    // While typing, t0 stays at the first key and tKey moves to the latest, so the time spent
    // typing is left out. For a click at 1000 ms painted at 1035 ms the result is 35.
    return from_last ? r["last"].get<double>() - r["tKey"].get<double>()
                     : r["first"].get<double>() - r["t0"].get<double>();
  }

  // Plan computations per interaction since the last call, and namings of the cards in the page
  // ahead of them.
  std::pair<double, double> computations_per_interaction() {
    // At least 1, so a call with no interaction before it does not divide by zero.
    const double n = static_cast<double>(std::max<std::uint64_t>(interactions_, 1));
    const std::pair<double, double> per{static_cast<double>(computations_) / n, static_cast<double>(firsts_) / n};
    // Starting again from zero ties the averages to one group of interactions, so main() has to
    // call this right after each group.
    computations_ = 0;
    firsts_ = 0;
    interactions_ = 0;
    return per;
  }

  // Goes through the state and not through a click, so it is neither timed nor counted as an
  // interaction.
  void select(JobId id) {
    state_.update([&](AppState& s) { s.selected_job = id; });
    settle();
  }

 private:
  webui::Signal<AppState> state_;
  // Declared after state_ and therefore destroyed before it.
  std::unique_ptr<webui::gtk::Window> window_;
  std::uint64_t computations_ = 0;
  std::uint64_t firsts_ = 0;
  std::uint64_t interactions_ = 0;
};

// These are JavaScript expressions for point(). The fields have to be found by the text of their
// label, so a changed label in the page breaks the lookup.
const char* kMarker =
    "Array.from(document.querySelectorAll('.settings-bar label')).find(l=>l.textContent.indexOf('_Hi/_Lo "
    "marker')>=0).querySelector('input')";
const char* kPattern =
    "Array.from(document.querySelectorAll('.settings-bar "
    "label')).find(l=>l.textContent.indexOf('Pattern')===0).querySelector('input')";
const char* kAbout = "document.querySelector('button[title=\"About Kavri | Zelk\"]')";
const char* kProcess = "document.querySelector('.action-bar .btn.primary')";
// The number is padded to three digits and must open the card's subtitle: id 1 looks for
// "JOB:001".
std::string card_of(JobId id) {
  return fmt::format(
      "Array.from(document.querySelectorAll('.job-card.selectable')).find(c=>c.querySelector('.job-sub').textContent."
      "indexOf('JOB:{:03}')===0)",
      id);
}

struct Row {
  std::string name;
  Stats small, big;
};

void print_row(const Row& r) {
  // The ratio compares medians, big over small: 20 ms and 24 ms print as 1.20x. Without a positive
  // small median it prints 0.00x.
  std::printf("%-34s %9.1f %9.1f   %9.1f %9.1f   %6.2fx\n", r.name.c_str(), r.small.median(), r.small.worst(),
              r.big.median(), r.big.worst(), r.small.median() > 0 ? r.big.median() / r.small.median() : 0.0);
}

}  // namespace

// A benchmark that throws ends with what it threw.
int main() {  // NOLINT(bugprone-exception-escape)
  if (!webui::gtk::init_test_display()) {
    std::fprintf(stderr, "no X display: run under xvfb-run\n");
    return 1;
  }
  const int runs = env_int("ZELK_BENCH_RUNS", 10);
  const int copies = env_int("ZELK_BENCH_COPIES", 3);
  // An array and not a pointer to a literal, because mkdtemp writes the name it chose over the X
  // characters.
  char tmpl[] = "/tmp/zelk-card-bench-XXXXXX";
  const fs::path work = mkdtemp(tmpl);
  // Set ahead of initial_state() and the window, so that whatever reads it from then on finds the
  // work folder.
  setenv("ZELK_MEMORY_DB", (work / "zelk.db").c_str(), 1);

  // Zero-filled up to 16 KiB, so a shorter fixture leaves zeros at the end. Each generated file
  // gets these same bytes, which makes 32,768,000 bytes for the big card.
  std::string bytes(std::size_t{16} * 1024, '\0');
  {
    std::ifstream in(fs::path(ZELK_FIXTURES_DIR) / "avid-bmx/Avid MediaFiles/MXF/Proxy/SHOW_B_0413_14hV01.7D3E4F50.mxf",
                     std::ios::binary);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  const fs::path big_dir = work / "CARD_BIG";
  const fs::path small_dir = work / "CARD_SMALL";
  // The seeds keep the cards apart. File ids start at 0x10100000 for seed 1 and at 0x10200000 for
  // seed 2, and 2,000 files do not bridge that gap.
  Analysis big = bench::make_card(big_dir, 1000, bytes, 1);
  Analysis small = bench::make_card(small_dir, 5, bytes, 2);

  AppState initial = initial_state();
  // The tuples carry pointers to the analyses, so only the assignment into the job copies one.
  // With its analysis in place a job can start as Ready.
  for (auto [id, dir, analysis] : {std::tuple{JobId{0}, big_dir, &big}, std::tuple{JobId{1}, small_dir, &small}}) {
    Job job;
    job.id = id;
    job.folders = {dir};
    job.state = JobState::Ready{};
    job.analysis = *analysis;
    initial.jobs.push_back(std::move(job));
  }
  // The first id after the two handed out above.
  initial.next_job_id = 2;
  initial.selected_job = 1;

  Bench b(std::move(initial), zelk::gui::test::quiet_update_manager());
  // Must match the ids given to the jobs above.
  const JobId kBig = 0, kSmall = 1;
  // Alternates between the cards within each repetition, so a slow spell of the machine falls on
  // both and not on one side of the ratio. Selecting the job happens before the measurement.
  auto both = [&](const std::function<double()>& one, Row& row) {
    for (int i = 0; i < runs; ++i) {
      for (JobId id : {kSmall, kBig}) {
        b.select(id);
        (id == kBig ? row.big : row.small).ms.push_back(one());
      }
    }
  };
  // First the plan computations, second the first namings, both per interaction.
  std::map<std::string, std::pair<double, double>> per;

  Row toggle{"toggle \"_Hi/_Lo marker\"", {}, {}};
  both([&] { return b.measure("names", [&] { b.click(kMarker); }); }, toggle);
  per["toggle"] = b.computations_per_interaction();

  // Does not use both(), which selects the job beforehand and would leave the click nothing to
  // change.
  Row select{"select the job", {}, {}};
  for (int i = 0; i < runs; ++i) {
    for (JobId id : {kSmall, kBig}) {
      // Starts from the other job, so the click on the card makes a real switch.
      b.select(id == kBig ? kSmall : kBig);
      (id == kBig ? select.big : select.small).ms.push_back(b.measure("select", [&] { b.click(card_of(id)); }));
    }
  }
  per["select"] = b.computations_per_interaction();

  Row about{"open About", {}, {}};
  both(
      [&] {
        double t = b.measure("about", [&] { b.click(kAbout); });
        // Closed again outside the measurement. With the overlay still open the "about" signature
        // would already be true and the next run would see no change.
        b.eval("document.querySelector('.about-overlay').click(), true");
        return t;
      },
      about);
  per["about"] = b.computations_per_interaction();

  // The Pattern field: variables mode, the field focused by a real click.
  b.state().update([](AppState& s) { s.settings.mode = "variables"; });
  b.settle();
  Row key{"keystroke in Pattern", {}, {}};
  both(
      [&] {
        b.click(kPattern);
        // The click lands in the middle of the field; End moves the caret so that the x is
        // appended.
        b.x_input("xdotool key --clearmodifiers End");
        const double t = b.measure("names", [&] { b.x_input("xdotool key --clearmodifiers x"); });
        // Takes the x out again, so each repetition starts from the same pattern.
        b.x_input("xdotool key --clearmodifiers BackSpace");
        return t;
      },
      key);
  per["keystroke"] = b.computations_per_interaction();

  // Reaches the shell inside single quotes, which keep the braces intact, so it must not contain a
  // single quote itself.
  const std::string typed = "{date}_{camera}_{track}_card01";  // 29 characters
  Row settle{"names settled after typing 29", {}, {}};
  // Half as many repetitions, but at least one: 10 runs give 5, and 1 run still gives 1.
  const int typings = std::max(1, runs / 2);
  for (int i = 0; i < typings; ++i) {
    for (JobId id : {kSmall, kBig}) {
      b.select(id);
      // Emptied through the state, so that the typed text becomes the whole pattern.
      b.state().update([](AppState& s) { s.settings.pattern.clear(); });
      b.settle();
      b.click(kPattern);
      (id == kBig ? settle.big : settle.small)
          .ms.push_back(b.measure(
              "names", [&] { b.x_input("xdotool type --delay 40 '" + typed + "'"); }, true));
    }
  }
  // Puts back the naming mode and the default pattern, so the copies below do not depend on what
  // was typed.
  b.state().update([](AppState& s) {
    s.settings.mode = "package_name";
    s.settings.pattern = Settings{}.pattern;
  });
  b.settle();

  // Process: copies into a fresh destination each time; then the job is made ready again.
  Row process{"Process shows Processing", {}, {}};
  std::vector<std::string> progress;
  std::uint64_t during_copy = 0, copy_events = 0;
  for (int i = 0; i < copies; ++i) {
    for (JobId id : {kSmall, kBig}) {
      // Named after job and repetition, e.g. out-1-0, so no copy meets the files of an earlier
      // one.
      const fs::path dest = work / fmt::format("out-{}-{}", id, i);
      fs::create_directories(dest);
      b.state().update([&](AppState& s) {
        s.settings.in_place = false;
        s.settings.operation = "copy";
        s.settings.destination = dest;
        s.selected_job = id;
      });
      b.settle();
      const std::string title = (id == kBig ? big_dir : small_dir).filename().string();
      // Needed before measure(), because arming the "processing" signature already looks up the
      // card by this title.
      b.eval("window.__bench.job = '" + title + "', true");
      // Started before the click so that it catches the first frame showing Processing. It ends by
      // itself at the first frame where the chip shows something else.
      if (id == kBig) b.eval("window.__bench.watch('" + title + "'), true");
      // Taken separately from the count in measure(), which ends at the first paint, while this
      // one runs on until the copy is done.
      const auto before = plan_view_computations();
      (id == kBig ? process.big : process.small).ms.push_back(b.measure("processing", [&] { b.click(kProcess); }));
      b.window().wait_until([&] { return b.state().peek().find_job(id)->state.is<JobState::Done>(); },
                            std::chrono::seconds(300));
      // Gives the page time to draw the end state, which is when the probe sets the end time read
      // below.
      b.settle();
      if (id == kBig) {
        auto p = b.eval("window.__bench.progress");
        const double secs = (p["end"].get<double>() - p["start"].get<double>()) / 1000.0;
        // Shown counts the frames where chip or bar differed from the frame before, not all
        // frames: 60 such frames in 2 s print as 30.0 a second.
        progress.push_back(fmt::format("{:.2f} s shown, {} repaints of chip and bar, {:.1f} a second", secs,
                                       p["shown"].get<int>(), secs > 0 ? p["shown"].get<int>() / secs : 0.0));
        during_copy += plan_view_computations() - before;
        copy_events += 1;
      }
      // Back to Ready and without the report, so the next copy starts as this one did; the
      // analysis is left alone.
      b.state().update([&](AppState& s) {
        Job* job = s.find_job(id);
        job->state = JobState::Ready{};
        job->report.reset();
      });
      b.settle();
    }
  }
  (void)b.computations_per_interaction();

  std::printf("\n%-34s %9s %9s   %9s %9s   %7s\n", "interaction (ms, input to paint)", "10 med", "10 worst", "2000 med",
              "2000 worst", "ratio");
  for (const Row* r : {&toggle, &key, &select, &about, &settle, &process}) print_row(*r);
  std::printf("\n10-file toggle / 10-file About open: %.2fx\n",
              about.small.median() > 0 ? toggle.small.median() / about.small.median() : 0.0);
  std::printf("names settled after typing / toggle (2,000 files): %.2f toggles\n",
              toggle.big.median() > 0 ? settle.big.median() / toggle.big.median() : 0.0);
  std::printf("Process shows Processing / toggle (2,000 files): %.2fx\n",
              toggle.big.median() > 0 ? process.big.median() / toggle.big.median() : 0.0);
  std::printf("\nplan view computations per interaction: toggle %.2f, keystroke %.2f, select %.2f, About %.2f\n",
              per["toggle"].first, per["keystroke"].first, per["select"].first, per["about"].first);
  std::printf("cards in the page named first, per interaction: toggle %.2f, keystroke %.2f, select %.2f, About %.2f\n",
              per["toggle"].second, per["keystroke"].second, per["select"].second, per["about"].second);
  // An average over the big copies only, since the small ones do not add to either number.
  std::printf("plan view computations per 2,000-file copy (Process click to Done): %.1f\n",
              copy_events ? static_cast<double>(during_copy) / static_cast<double>(copy_events) : 0.0);
  for (const auto& line : progress) std::printf("progress during a 2,000-file copy: %s\n", line.c_str());
  // With an error code a failed clean-up does not throw, and the exit status stays 0.
  std::error_code ec;
  fs::remove_all(work, ec);
  return 0;
}
