// Dialogs and drops with real input at the smallest window: every dialog fits with its title and
// buttons in sight, a double-click answers one dialog only, a drag brings only its own files and
// the drop zone stays lit while a drag crosses its text.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "window_support.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zelk::gui::AppState;
using zelk::gui::JobState;

using zelk::gui::test::card_with_one_run;
using zelk::gui::test::mxf_names;

// A window of this process that starts a drag of one kind of data when the pointer pulls it.
class DragSource {
 public:
  DragSource(const char* target, int x, int y) {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget* box = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(box), gtk_label_new("drag me"));
    gtk_container_add(GTK_CONTAINER(window_), box);
    gtk_window_set_default_size(GTK_WINDOW(window_), 160, 120);
    gtk_window_move(GTK_WINDOW(window_), x, y);
    gtk_drag_source_set(box, GDK_BUTTON1_MASK, nullptr, 0, GDK_ACTION_COPY);
    // Text the way a text editor offers it: in every text form GTK knows.
    if (std::string_view(target) == "text") {
      gtk_drag_source_add_text_targets(box);
    } else {
      GtkTargetList* list = gtk_target_list_new(nullptr, 0);
      gtk_target_list_add(list, gdk_atom_intern(target, FALSE), 0, 0);
      gtk_drag_source_set_target_list(box, list);
      gtk_target_list_unref(list);
    }
    g_signal_connect(box, "drag-data-get", G_CALLBACK(&DragSource::give), this);
    gtk_widget_show_all(window_);
    box_ = box;
  }
  ~DragSource() { gtk_widget_destroy(window_); }
  DragSource(const DragSource&) = delete;
  DragSource& operator=(const DragSource&) = delete;

  std::vector<std::string> uris;  // given as a uri-list when set, else as text
  std::pair<int, int> grip() const {
    int x = 0, y = 0;
    gdk_window_get_origin(gtk_widget_get_window(box_), &x, &y);
    return {x + 80, y + 60};
  }

 private:
  static void give(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer self_ptr) {
    auto* self = static_cast<DragSource*>(self_ptr);
    if (self->uris.empty()) {
      gtk_selection_data_set_text(data, "just some words", -1);
      return;
    }
    std::vector<gchar*> list;
    for (auto& u : self->uris) list.push_back(u.data());
    list.push_back(nullptr);
    gtk_selection_data_set_uris(data, list.data());
  }
  GtkWidget* window_ = nullptr;
  GtkWidget* box_ = nullptr;
};

using zelk::gui::test::at;

class GuardedDialogsWindow : public zelk::gui::test::AppWindowTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(webui::gtk::init_test_display()) << "no X display (run under xvfb-run)";
    std::random_device rd;
    root_ = fs::temp_directory_path() / ("zelk-guarded-window-" + std::to_string(rd()));
    fs::create_directories(root_);
    ::setenv("ZELK_MEMORY_DB", (root_ / "zelk.db").c_str(), 1);
    open(1100, 700);  // the smallest window the program allows
    ASSERT_TRUE(window_->wait_until(
        [&] {
          return eval("[innerWidth, innerHeight]") == json::array({1100, 700});
        },
        10s));
    ASSERT_TRUE(window_->wait_until([&] { return eval("document.fonts.status") == "loaded"; }, 10s));
  }

  void TearDown() override {
    window_.reset();
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  void set(const std::function<void(AppState&)>& fn) {
    state_.update(fn);
    ASSERT_TRUE(window_->settle());
  }

  // A user's click with the mouse, once the dialog has been in sight for a while.
  bool user_click(const std::string& selector, int n = 0) {
    window_->wait_until([] { return false; }, 600ms);
    return xdotool("mousemove " + at(screen_point(selector, n)) + " sleep 0.1 click 1");
  }

  void pause(std::chrono::milliseconds ms) {
    window_->wait_until([] { return false; }, ms);
    ASSERT_TRUE(window_->settle());
  }

  fs::path root_;
};

// What a user can see of a dialog's panel while its scrolling part is at its top and at its
// bottom: whether the panel fits the window, whether it scrolls, and whether the title and every
// button are in sight and on top (the element under their centre).
constexpr const char* kFitScript = R"JS(
(function (panelSel, scrollSel, titleSel, buttonsSel) {
  var panel = document.querySelector(panelSel);
  var scroller = scrollSel ? panel.querySelector(scrollSel) : panel;
  function seen(e) {
    var b = e.getBoundingClientRect();
    if (b.top < 0 || b.bottom > innerHeight || b.left < 0 || b.right > innerWidth) return false;
    var hit = document.elementFromPoint(b.left + b.width / 2, b.top + b.height / 2);
    return !!hit && (hit === e || e.contains(hit));
  }
  function look() {
    var all = [seen(panel.querySelector(titleSel))];
    panel.querySelectorAll(buttonsSel).forEach(function (b) { all.push(seen(b)); });
    return all.every(function (x) { return x; });
  }
  var r = panel.getBoundingClientRect();
  var out = { fits: r.top >= 0 && r.bottom <= innerHeight, scrolls: scroller.scrollHeight > scroller.clientHeight + 1 };
  scroller.scrollTop = 0;
  out.top = look();
  scroller.scrollTop = scroller.scrollHeight;
  out.bottom = look();
  return out;
})
)JS";

TEST_F(GuardedDialogsWindow, TallDialogsFitTheSmallestWindowWithTitleAndButtonsInSight) {
  using namespace zelk::gui;
  struct Case {
    const char* name;
    std::function<void(AppState&)> open;
    bool tall;  // more than the window can show: the body must scroll
  };
  const std::string long_path = "/media/Editors Shared Storage/Avid MediaFiles/MXF/1/" + std::string(30, 'x') +
                                " Reel 12 Day 3 Card B/Second unit and pick-ups/";
  const std::vector<Case> cases = {
      {"rollback",
       [&](AppState& s) {
         RollbackFolderView view;
         view.folder = long_path;
         for (int i = 0; i < 14; ++i) {
           view.points.push_back({fmt::format("2026-01-{:02}T10:00:00Z", i + 1), "move", "A001C002_V01.00AB12CD34.mxf",
                                  fmt::format("SHOW_{}_V01.mxf", i), 2, 2});
         }
         view.selected = 0;
         s.rollback_dialog = RollbackDialog{{view}, {7}, 1};
       },
       true},
      {"wizard",
       [](AppState& s) {
         WizardDialog w;
         for (int i = 0; i < 16; ++i)
           w.segments.push_back({fmt::format("P{}", i), zelk::convention::SegmentRole::Ignore});
         w.sample = "P0_P1_P2_P3_P4_P5_P6_P7_P8_P9_P10_P11_P12_P13_P14_P15";
         w.preview = "P0_P1_V01.mxf";
         w.remaining = {"Q0_Q1"};
         s.wizard_dialog = w;
       },
       true},
      {"essence",
       [](AppState& s) {
         Job job;
         job.id = 3;
         for (int i = 0; i < 30; ++i) job.essence_gaps.push_back({fmt::format("CLIP_{:03}", i), "HiRes", 1, 3});
         s.jobs.push_back(job);
         s.essence_dialog = EssenceDialog{3, {4, 5}};
       },
       true},
      {"project",
       [](AppState& s) {
         ProjectDialog d;
         for (int i = 0; i < 25; ++i) d.projects.push_back(fmt::format("Show {:02}", i));
         d.media_mismatch = true;
         s.project_dialog = d;
       },
       true},
      {"slash",
       [&](AppState& s) {
         SlashDialog d;
         d.package_name = long_path + long_path + long_path + "A/B";
         d.remaining = {"C/D"};
         d.preview_left = "A_V01.mxf";
         d.preview_right = "B_V01.mxf";
         d.preview_combine = "A - B_V01.mxf";
         s.slash_dialog = d;
       },
       false},
      {"learn",
       [](AppState& s) {
         LearnDialog d;
         LearnCamera cam{"C1", "C1", {}};
         for (int i = 1; i <= 40; ++i) cam.channels.push_back({fmt::format("A{:02}", i), ""});
         d.cameras = {cam, cam};
         s.learn_dialog = d;
       },
       false},  // its channel list scrolls inside
      {"variables-help", [](AppState& s) { s.variables_help = "{prefix}_{camera}"; }, false},
      {"setup",
       [](AppState& s) {
         s.setup_dialog = SetupDialog{"Show", 3, true, false};
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set([](AppState& s) { s = AppState{}; });
    set(c.open);
    const std::string panel = std::string(".modal-overlay[data-dialog='") + c.name + "'] .modal";
    const json report = eval(std::string(kFitScript) + "(" + json(panel).dump() +
                             ", null, '.modal-title', ':scope > .modal-actions button')");
    EXPECT_EQ(report["fits"], true) << report;
    EXPECT_EQ(report["top"], true) << report;
    EXPECT_EQ(report["bottom"], true) << report;
    if (c.tall) {
      EXPECT_EQ(report["scrolls"], true) << report;
    }
    screenshot(std::string("fit-1100x700-") + c.name);  // scrolled to the bottom
    eval("document.querySelector(" + json(panel).dump() + ").scrollTop = 0; true");
    if (c.tall) screenshot(std::string("fit-1100x700-") + c.name + "-top");
  }

  // A way out with the mouse: the missing-essence dialog's OK, below thirty gaps.
  set([](AppState& s) { s = AppState{}; });
  set(cases[2].open);
  ASSERT_TRUE(user_click(".modal-actions .btn.primary"));
  ASSERT_TRUE(wait_for([](const AppState& s) { return !s.essence_dialog; }, 10s));

  // The About page, opened from the header with the mouse.
  set([](AppState& s) { s = AppState{}; });
  ASSERT_TRUE(xdotool("mousemove " + at(screen_point("button.icon-btn")) + " click 1"));
  ASSERT_TRUE(window_->wait_until([&] { return eval("!!document.querySelector('.about-dialog')") == true; }, 5s));
  pause(300ms);
  const json about = eval(std::string(kFitScript) + "('.about-dialog', ':scope > div:nth-child(2)', 'h2', 'button')");
  EXPECT_EQ(about["fits"], true) << about;
  EXPECT_EQ(about["top"], true) << about;
  EXPECT_EQ(about["bottom"], true) << about;
  screenshot("fit-1100x700-about");
  ASSERT_TRUE(user_click(".about-dialog button", 1));  // OK
  ASSERT_TRUE(window_->wait_until([&] { return eval("!!document.querySelector('.about-dialog')") == false; }, 5s));
}

TEST_F(GuardedDialogsWindow, DoubleClickOnRollBackAnswersOnlyTheDialogItWasMeantFor) {
  const fs::path a = root_ / "Card A", b = root_ / "Card B";
  card_with_one_run(a);
  card_with_one_run(b);
  const std::set<std::string> renamed = mxf_names(b);
  set([](AppState& s) { s.current_project = "Show"; });
  // Both cards in one drop: the rollback dialog asks about A, with B waiting.
  gchar* ua = g_filename_to_uri(a.c_str(), nullptr, nullptr);
  gchar* ub = g_filename_to_uri(b.c_str(), nullptr, nullptr);
  window_->deliver_uri_list({ua, ub});
  g_free(ua);
  g_free(ub);
  eval(
      "(function(){ var ev = new DragEvent('drop', {bubbles: true, cancelable: true});"
      " document.querySelector('.dropzone').dispatchEvent(ev); return true; })()");
  ASSERT_TRUE(wait_for([](const AppState& s) { return s.rollback_dialog && !s.rollback_dialog->queue.empty(); }, 30s));
  const auto first = state_.peek().rollback_dialog->job_id;
  const auto second = state_.peek().rollback_dialog->queue.front();

  window_->wait_until([] { return false; }, 600ms);
  ASSERT_TRUE(xdotool("mousemove " + at(screen_point(".modal-actions .btn.primary")) +
                      " sleep 0.1 click --repeat 2 --delay 120 1"));
  ASSERT_TRUE(wait_for([&](const AppState& s) { return s.find_job(first)->rollback_message.has_value(); }, 30s));
  pause(1500ms);
  const AppState& s = state_.peek();
  ASSERT_TRUE(s.rollback_dialog.has_value());
  EXPECT_EQ(s.rollback_dialog->job_id, second);
  EXPECT_TRUE(s.find_job(second)->state.is<JobState::RollbackFound>());
  EXPECT_EQ(mxf_names(b), renamed);  // the card the user has not answered for is untouched
  screenshot("double-click-rollback-second-dialog-waits");

  // The second dialog answers a click of its own.
  ASSERT_TRUE(user_click(".modal-actions .btn.primary"));
  ASSERT_TRUE(wait_for([&](const AppState& s) { return s.find_job(second)->rollback_message.has_value(); }, 30s));
  EXPECT_NE(mxf_names(b), renamed);
}

zelk::gui::LearnDialog two_cameras() {
  zelk::gui::LearnDialog d;
  d.cameras = {{"C1", "C1", {{"A01", ""}, {"A02", ""}}}, {"C2", "C2", {{"A01", ""}, {"A02", ""}}}};
  return d;
}

TEST_F(GuardedDialogsWindow, DoubleClickOnNextCameraNeverReachesApply) {
  const std::map<std::string, std::map<std::string, std::string>> learned = {{"C9", {{"A01", "Boom"}}}};
  set([&](AppState& s) {
    s.settings.audio_channel_labels = learned;
    s.learn_dialog = two_cameras();
  });
  window_->wait_until([] { return false; }, 600ms);
  // Near the right end of "Next camera": where "Apply", a shorter button ending at the same place,
  // comes to lie.
  ASSERT_TRUE(xdotool("mousemove " + at(screen_point(".modal-actions .btn.primary", 0, 0.85)) +
                      " sleep 0.1 click --repeat 2 --delay 120 1"));
  ASSERT_TRUE(wait_for([](const AppState& s) { return s.learn_dialog && s.learn_dialog->current == 1; }, 5s));
  pause(800ms);
  ASSERT_TRUE(state_.peek().learn_dialog.has_value());
  EXPECT_EQ(state_.peek().learn_dialog->current, 1u);
  EXPECT_EQ(state_.peek().settings.audio_channel_labels, learned);  // Apply was never pressed
  EXPECT_EQ(texts(".modal-actions .btn.primary"), json::array({"Apply"}));
  screenshot("double-click-next-camera-stops-before-apply");
}

TEST_F(GuardedDialogsWindow, LearnLabelShowsWhatWasTypedAndApplyTrimsIt) {
  set([](AppState& s) { s.learn_dialog = two_cameras(); });
  ASSERT_TRUE(user_click(".learn-channel-row input", 0));
  ASSERT_TRUE(window_->wait_until(
      [&] {
        return eval("document.activeElement === document.querySelectorAll('.learn-channel-row input')[0]") == true;
      },
      5s));
  ASSERT_TRUE(xdotool("type --delay 60 ' Mix L '"));
  ASSERT_TRUE(wait_for(
      [](const AppState& s) { return s.learn_dialog && s.learn_dialog->cameras[0].channels[0].label == " Mix L "; },
      10s));
  EXPECT_EQ(eval("document.querySelectorAll('.learn-channel-row input')[0].value"), " Mix L ");
  screenshot("learn-label-as-typed");
  ASSERT_TRUE(user_click(".modal-actions .btn.primary"));  // Next camera
  ASSERT_TRUE(wait_for([](const AppState& s) { return s.learn_dialog && s.learn_dialog->current == 1; }, 5s));
  ASSERT_TRUE(user_click(".modal-actions .btn.primary"));  // Apply
  ASSERT_TRUE(wait_for([](const AppState& s) { return !s.learn_dialog; }, 5s));
  EXPECT_EQ(state_.peek().settings.audio_channel_labels,
            (std::map<std::string, std::map<std::string, std::string>>{{"C1", {{"A01", "Mix L"}}}}));
}

TEST_F(GuardedDialogsWindow, EachDragBringsOnlyItsOwnFilesAndTheZoneStaysLitOverItsText) {
  const fs::path card = root_ / "Card A";
  fs::create_directories(card);
  set([](AppState& s) { s.current_project = "Show"; });  // no project offer over the zone
  eval(
      "window.__drops = 0; document.querySelector('.dropzone').addEventListener('drop', function () {"
      " window.__drops++; }); true");
  auto drops = [&] { return eval("window.__drops").get<int>(); };
  auto lit = [&] { return eval("document.querySelector('.dropzone').classList.contains('dragging')") == true; };

  DragSource files("text/uri-list", 1300, 100);
  gchar* uri = g_filename_to_uri(card.c_str(), nullptr, nullptr);
  files.uris = {uri};
  g_free(uri);
  pause(300ms);
  // Pull the folder over the zone's padding, its big line and its small line: lit all the way.
  const auto grip = files.grip();
  const auto big = screen_point(".dropzone .big");
  const auto small = screen_point(".dropzone .small");
  const auto zone = screen_point(".dropzone");
  std::string pull = "mousemove " + at(grip) + " sleep 0.2 mousedown 1 sleep 0.2";
  for (int i = 1; i <= 10; ++i) {
    pull += " mousemove " + std::to_string(grip.first + (big.first - grip.first) * i / 10) + " " +
            std::to_string(grip.second + (zone.second - 40 - grip.second) * i / 10) + " sleep 0.05";
  }
  ASSERT_TRUE(xdotool(pull + " sleep 0.3"));
  EXPECT_TRUE(window_->wait_until(lit, 3s)) << "over the zone's padding";
  for (const auto& [name, p] : {std::pair{"big", big}, std::pair{"small", small}}) {
    ASSERT_TRUE(xdotool("mousemove " + std::to_string(p.first - 3) + " " + std::to_string(p.second) +
                        " sleep 0.1 mousemove " + at(p) + " sleep 0.4"));
    pause(200ms);
    EXPECT_TRUE(lit()) << "over the zone's " << name << " line";
    if (std::string(name) == "big") screenshot("drag-over-dropzone-text");
  }
  // Off the zone the light goes out; back on it, the drop adds the folder.
  const auto away = screen_point(".status-bar");
  ASSERT_TRUE(xdotool("mousemove " + at(away) + " sleep 0.4"));
  EXPECT_TRUE(window_->wait_until([&] { return !lit(); }, 3s));
  ASSERT_TRUE(xdotool("mousemove " + std::to_string(zone.first) + " " + std::to_string(zone.second + 20) +
                      " sleep 0.2 mousemove " + at(zone) + " sleep 0.4"));
  EXPECT_TRUE(window_->wait_until(lit, 3s)) << "back over the zone";
  ASSERT_TRUE(xdotool("mouseup 1"));
  ASSERT_TRUE(wait_for([](const AppState& s) { return s.jobs.size() == 1; }, 10s));
  EXPECT_EQ(state_.peek().jobs[0].folders, std::vector<fs::path>{card});
  EXPECT_EQ(drops(), 1);
  EXPECT_FALSE(lit());

  // Presses on the source and pulls the pointer over `to` in steps, the button still held.
  auto pull_to = [&](const DragSource& source, std::pair<int, int> to) {
    const auto from = source.grip();
    std::string drag = "mousemove " + at(from) + " sleep 0.2 mousedown 1 sleep 0.2";
    for (int i = 1; i <= 10; ++i) {
      drag += " mousemove " + std::to_string(from.first + (to.first - from.first) * i / 10) + " " +
              std::to_string(from.second + (to.second - from.second) * i / 10) + " sleep 0.05";
    }
    return xdotool(drag + " sleep 0.3");
  };

  // Plain text dropped on the zone afterwards adds nothing, in particular not the last folder.
  DragSource words("text", 1300, 300);
  pause(300ms);
  ASSERT_TRUE(pull_to(words, zone));
  EXPECT_TRUE(window_->wait_until(lit, 3s)) << "text over the zone";
  screenshot("drag-text-over-dropzone");
  ASSERT_TRUE(xdotool("mouseup 1"));
  ASSERT_TRUE(window_->wait_until([&] { return drops() == 2; }, 5s)) << "the text never reached the zone";
  pause(1000ms);
  EXPECT_EQ(state_.peek().jobs.size(), 1u);
  EXPECT_FALSE(lit());
  EXPECT_TRUE(window_->refused_navigations().empty());

  // A folder let go beside the zone is refused; text dropped on the zone next does not bring it.
  ASSERT_TRUE(pull_to(files, away));
  ASSERT_TRUE(xdotool("mouseup 1"));
  ASSERT_TRUE(window_->wait_until([&] { return !window_->refused_navigations().empty(); }, 5s));
  ASSERT_TRUE(pull_to(words, zone));
  ASSERT_TRUE(xdotool("mouseup 1"));
  ASSERT_TRUE(window_->wait_until([&] { return drops() == 3; }, 5s)) << "the text never reached the zone";
  pause(1000ms);
  EXPECT_EQ(state_.peek().jobs.size(), 1u);
}

// Where each line of a result row's path starts anew: the character before every break must be a
// space or a path separator, since each word here fits a line on its own.
constexpr const char* kBreaksScript = R"JS(
(function () {
  var out = { bad: [], lines: [] };
  document.querySelectorAll('.result-row .path').forEach(function (el) {
    var walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
    var prevTop = null, prevCh = ' ', lines = 1;
    while (walker.nextNode()) {
      var n = walker.currentNode;
      for (var i = 0; i < n.data.length; i++) {
        var r = document.createRange();
        r.setStart(n, i);
        r.setEnd(n, i + 1);
        var rects = r.getClientRects();
        if (rects.length) {
          var top = rects[0].top;
          if (prevTop !== null && top > prevTop + 2) {
            ++lines;
            if (!/[\s\/]/.test(prevCh) && !/\s/.test(n.data[i])) out.bad.push(el.textContent + " | broken after " + prevCh + n.data[i]);
          }
          prevTop = top;
        }
        prevCh = n.data[i];
      }
    }
    out.lines.push(lines);
  });
  return out;
})()
)JS";

TEST_F(GuardedDialogsWindow, LongFileNamesInResultRowsBreakAtSpacesAndSeparators) {
  set([](AppState& s) {
    zelk::gui::Job job;
    job.id = 1;
    job.folders = {"/media/Card A"};
    job.state = JobState(JobState::Done{});
    zelk::pipeline::ExecutionReport report;
    report.operation = "move";
    report.rollback_file = "/media/Card A/.zelk-rollback.json";
    report.completed = {
        {"/media/Card A/NEWS_D_0416_A01.00AB12CD35.mxf", "/media/Card A/SHOW_EP12_CAMB_A01.00AB12CD35.mxf"},
        {"/media/Card A/NEWS_D_0416_V01.00AB12CD34.mxf", "/media/Card A/SHOW_EP12_CAMB_V01.00AB12CD34.mxf"}};
    report.failures = {{"/media/Editors Shared Storage/Avid MediaFiles/MXF/1/NEWS_D_0416_A02.00AB12CD36.mxf",
                        "IO error: Permission denied"}};
    job.report = report;
    s.jobs.push_back(job);
  });
  const json breaks = eval(kBreaksScript);
  EXPECT_EQ(breaks["bad"], json::array()) << breaks;
  ASSERT_EQ(breaks["lines"].size(), 3u) << breaks;
  for (const auto& lines : breaks["lines"]) EXPECT_GE(lines.get<int>(), 2) << breaks;  // they do wrap
  screenshot("result-rows-long-names");
}

}  // namespace
