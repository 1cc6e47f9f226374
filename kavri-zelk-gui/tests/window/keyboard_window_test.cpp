// The dialogs with the keyboard alone, real keys through X at the smallest window: the page behind
// a dialog takes no focus and no key, Tab and Shift+Tab go round the dialog, Escape takes each
// dialog's way out that changes nothing, and the focus shows.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <set>
#include <string_view>

#include <fmt/format.h>

#include "rollback_ops.hpp"
#include "store_support.hpp"
#include "window_support.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zelk::gui::AppState;
using zelk::gui::Job;
using zelk::gui::JobState;
using zelk::gui::test::at;
using zelk::gui::test::card_with_one_run;
using zelk::gui::test::mxf_names;

// Which element has the focus, as a short text; " outside" when it is not inside a dialog.
constexpr const char* kDescribe =
    "function (e) { if (!e || e === document.body) return 'body';"
    " var t = (e.getAttribute('aria-label') || e.textContent || e.placeholder || '').trim().slice(0, 40);"
    " return e.tagName.toLowerCase() + ':' + t + (e.closest('[data-webui-layer]') ? '' : ' outside'); }";

Job ready_job(zelk::gui::JobId id, const fs::path& folder) {
  Job job;
  job.id = id;
  job.folders = {folder};
  job.state = JobState::Ready{};
  return job;
}

zelk::gui::SlashDialog slash_dialog(zelk::gui::JobId job) {
  zelk::gui::SlashDialog d;
  d.package_name = "A/B";
  d.choice = {"combine", " - "};
  d.preview_left = "A_V01.mxf";
  d.preview_right = "B_V01.mxf";
  d.preview_combine = "A - B_V01.mxf";
  d.job_id = job;
  return d;
}

// The rollback dialog over the folder's history, as job intake offers it.
void open_rollback(AppState& s, const fs::path& folder, std::optional<std::uint64_t> chosen) {
  Job job = ready_job(0, folder);
  job.state = JobState::RollbackFound{};
  s.jobs = {job};
  zelk::gui::RollbackDialog d;
  d.folders = zelk::gui::rollback_folder_views({folder});
  d.folders.at(0).selected = chosen;
  s.rollback_dialog = d;
}

// The tooltip windows on screen.
int shown_tooltips() {
  int n = 0;
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l; l = l->next) {
    GtkWidget* w = GTK_WIDGET(l->data);
    if (gtk_widget_get_visible(w) && std::string_view(G_OBJECT_TYPE_NAME(w)) == "GtkTooltipWindow") ++n;
  }
  g_list_free(all);
  return n;
}

class KeyboardWindow : public zelk::gui::test::AppWindowTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(webui::gtk::init_test_display()) << "no X display (run under xvfb-run)";
    ::setenv("ZELK_MEMORY_DB", (db_.path() / "zelk.db").c_str(), 1);
    open(1100, 700);
    ASSERT_TRUE(window_->wait_until([&] { return eval("document.fonts.status") == "loaded"; }, 10s));
    // The pointer rests over the window, so that X gives it the keys; it clicks nothing.
    ASSERT_TRUE(xdotool("mousemove " + at(screen_point(".status-bar")) + " sleep 0.1"));
  }
  void TearDown() override { window_.reset(); }

  void set(const std::function<void(AppState&)>& fn) {
    state_.update(fn);
    ASSERT_TRUE(window_->settle());
    pause(200ms);
  }
  void pause(std::chrono::milliseconds ms) {
    window_->wait_until([] { return false; }, ms);
    ASSERT_TRUE(window_->settle());
  }
  // Real key presses, `keys` as xdotool names them ("Tab", "shift+Tab", "Escape", "Return").
  bool press(const std::string& keys) {
    const bool ok = xdotool("key --delay 60 " + keys);
    pause(150ms);
    return ok;
  }
  std::string focused() { return eval("(" + std::string(kDescribe) + ")(document.activeElement)").get<std::string>(); }
  // From now on, every element that takes the focus, in order, with its focus colour: the
  // outline's, or a text field's border (transitions off: the resting look).
  void record_focus() {
    eval(
        "(function(){ window.__trail = []; if (window.__recording) return true; window.__recording = true;"
        " var still = document.createElement('style'); still.textContent = '* { transition: none !important; }';"
        " document.head.appendChild(still); var d = " +
        std::string(kDescribe) +
        ";"
        " document.addEventListener('focusin', function (e) { var t = e.target, cs = getComputedStyle(t);"
        "  var field = t.tagName === 'INPUT' && t.type === 'text';"
        "  var ring = field ? cs.borderColor : (cs.outlineStyle === 'none' ? 'none' : cs.outlineColor);"
        "  __trail.push([d(t), ring]); }, true); return true; })()");
  }
  std::vector<std::string> trail() { return eval("window.__trail.map(s => s[0])").get<std::vector<std::string>>(); }
  void expect_rings(const std::vector<std::string>& stops) {
    json want = json::array();
    for (const std::string& stop : stops) want.push_back({stop, "rgb(47, 126, 137)"});  // --accent
    EXPECT_EQ(eval("window.__trail"), want);
  }

  zelk::testing::EnvGuard env_{"ZELK_MEMORY_DB"};
  zelk::testing::TempDir db_;
};

TEST_F(KeyboardWindow, TabAndShiftTabGoRoundTheDialogAndEnterNeverReachesThePageBehind) {
  const fs::path folder = db_.path() / "Card";
  fs::create_directories(folder);
  set([&](AppState& s) {
    s.jobs = {ready_job(0, folder), ready_job(1, folder)};
    s.selected_job = 0;
    s.slash_dialog = slash_dialog(0);
  });
  // On opening, the focus is on the rule already chosen.
  EXPECT_EQ(focused(), "button:Combine");
  // The page behind takes no focus, not even from a script.
  eval("(function(){ document.querySelector('.job-remove').focus(); return true; })()");
  EXPECT_EQ(focused(), "button:Combine");

  const std::vector<std::string> round = {"button:OK",        "button:Apply to All", "button:Remember",
                                          "button:Take Left", "button:Take Right",   "button:Combine"};
  record_focus();
  ASSERT_TRUE(press("Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab"));  // twice round
  std::vector<std::string> twice = round;
  twice.insert(twice.end(), round.begin(), round.end());
  EXPECT_EQ(trail(), twice);

  record_focus();
  ASSERT_TRUE(press("shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab"));
  EXPECT_EQ(trail(), (std::vector<std::string>{"button:Take Right", "button:Take Left", "button:Remember",
                                               "button:Apply to All", "button:OK", "button:Combine"}));

  // Many more Tabs, then Enter: it answers inside the dialog, nothing behind it.
  record_focus();
  std::string many;
  for (int i = 0; i < 101; ++i) many += "Tab ";
  ASSERT_TRUE(press(many));
  for (const std::string& stop : trail()) EXPECT_EQ(stop.find("outside"), std::string::npos) << stop;
  ASSERT_EQ(focused(), "button:Take Right");  // 16 rounds of six, and five more
  ASSERT_TRUE(press("Return"));
  ASSERT_TRUE(wait_for([](const AppState& s) { return s.slash_dialog && s.slash_dialog->choice.mode == "right"; }, 5s));
  const AppState& s = state_.peek();
  EXPECT_EQ(s.jobs.size(), 2u);
  EXPECT_EQ(s.selected_job, 0u);
  EXPECT_EQ(eval("!!document.querySelector('.about-dialog')"), false);
  screenshot("keyboard-slash-focus");

  // The dialog's answer gives the page its keys back: the focus returns behind it.
  ASSERT_TRUE(press("Tab Tab Tab Tab Return"));  // Take Right, Combine, OK, Apply to All
  ASSERT_TRUE(wait_for([](const AppState& s) { return !s.slash_dialog; }, 5s));
  EXPECT_EQ(eval("document.querySelectorAll('[inert]').length"), 0);

  // Without a dialog, the Remove job button shows when the keyboard reaches it, as on a hover.
  EXPECT_EQ(eval("getComputedStyle(document.querySelector('.job-remove')).opacity"), "0");
  eval("(function(){ document.querySelector('.job-remove').focus(); return true; })()");
  pause(300ms);
  EXPECT_EQ(focused(), "button:✕ outside");
  EXPECT_EQ(eval("getComputedStyle(document.querySelector('.job-remove')).opacity"), "1");
}

struct EscapeCase {
  const char* name;
  // Opens the dialog; `folder` is a card with one run in place.
  std::function<void(AppState&, const fs::path& folder)> open;
  // After Escape, once the state has settled.
  std::function<bool(const AppState&)> done;
};

TEST_F(KeyboardWindow, EscapeTakesEachDialogsWayOutThatChangesNothing) {
  const fs::path card = db_.path() / "Card A";
  card_with_one_run(card);
  const std::set<std::string> renamed = mxf_names(card);
  set([](AppState& s) { s.settings.pattern = "{prefix}_{track}"; });
  const zelk::gui::Settings settings = state_.peek().settings;
  auto unchanged = [settings](const AppState& s) {
    return s.settings.pattern == settings.pattern && s.settings.convention == settings.convention &&
           s.settings.audio_camera_keys == settings.audio_camera_keys && s.current_project == std::nullopt;
  };

  using zelk::convention::SegmentRole;
  const EscapeCase cases[] = {
      {"slash: no way out, the question stays",
       [](AppState& s, const fs::path& f) {
         s.jobs = {ready_job(0, f)};
         s.slash_dialog = slash_dialog(0);
       },
       [](const AppState& s) {
         return s.slash_dialog && s.slash_dialog->choice.mode == "combine" && s.jobs[0].slash_choices.empty();
       }},
      {"incomplete packages: OK",
       [](AppState& s, const fs::path& f) {
         s.jobs = {ready_job(0, f)};
         s.jobs[0].essence_gaps = {{"Clip", "HiRes", 1, 2}};
         s.essence_dialog = zelk::gui::EssenceDialog{0, {}};
       },
       [](const AppState& s) { return !s.essence_dialog; }},
      {"variables help: Cancel", [](AppState& s, const fs::path&) { s.variables_help = "{take}_X"; },
       [](const AppState& s) { return !s.variables_help; }},
      {"project: Close", [](AppState& s, const fs::path&) { s.project_dialog.emplace().new_name = "Show"; },
       [](const AppState& s) { return !s.project_dialog; }},
      {"project renaming: Escape in the input ends the rename only",
       [](AppState& s, const fs::path&) {
         auto& d = s.project_dialog.emplace();
         d.projects = {"Show"};
         d.renaming = "Show";
         d.rename_value = "Other";
       },
       [](const AppState& s) { return s.project_dialog && !s.project_dialog->renaming; }},
      {"setup: Skip",
       [](AppState& s, const fs::path&) {
         s.setup_dialog = zelk::gui::SetupDialog{"Show", 0, true, true};
       },
       [](const AppState& s) { return !s.setup_dialog && !s.wizard_dialog && !s.learn_dialog; }},
      {"wizard angles: Cancel",
       [](AppState& s, const fs::path&) {
         zelk::gui::WizardDialog w;
         w.angles = std::vector<zelk::gui::WizardAngle>{{"A", {"NEWS_A_01"}, true}};
         s.wizard_dialog = w;
       },
       [](const AppState& s) { return !s.wizard_dialog; }},
      {"wizard names: Skip",
       [](AppState& s, const fs::path&) {
         zelk::gui::WizardDialog w;
         w.sample = "NEWS_A_01";
         w.segments = {{"NEWS", SegmentRole::Project}, {"A", SegmentRole::Camera}, {"01", SegmentRole::Take}};
         s.wizard_dialog = w;
       },
       [](const AppState& s) { return !s.wizard_dialog; }},
      {"learn: Cancel",
       [](AppState& s, const fs::path&) {
         zelk::gui::LearnDialog d;
         d.cameras = {zelk::gui::LearnCamera{"A", "A-key", {{"A01", "Mix"}}}};
         s.learn_dialog = d;
       },
       [](const AppState& s) { return !s.learn_dialog; }},
      {"rollback, its newest point chosen: Continue, the names stay",
       [](AppState& s, const fs::path& f) { open_rollback(s, f, 0); },
       [](const AppState& s) { return !s.rollback_dialog && s.jobs[0].state.is<JobState::Ready>(); }},
  };
  for (const EscapeCase& c : cases) {
    SCOPED_TRACE(c.name);
    set([](AppState& s) {
      const zelk::gui::Settings keep = s.settings;
      s = AppState{};
      s.settings = keep;
    });
    set([&](AppState& s) { c.open(s, card); });
    // Escape in the rename input, where the focus is when the user renames.
    if (state_.peek().project_dialog && state_.peek().project_dialog->renaming)
      eval("(function(){ document.querySelector('.project-rename-row input').focus(); return true; })()");
    ASSERT_EQ(eval("document.querySelectorAll('.modal-overlay').length"), 1);
    ASSERT_TRUE(press("Escape"));
    EXPECT_TRUE(wait_for([&](const AppState& s) { return c.done(s); }, 10s));
    pause(300ms);
    EXPECT_TRUE(c.done(state_.peek()));
    EXPECT_TRUE(unchanged(state_.peek()));
    EXPECT_EQ(mxf_names(card), renamed);
  }

  // The About page, opened with the keyboard from the header, and the update window.
  set([](AppState& s) { s = AppState{}; });
  eval("(function(){ document.querySelector('button.icon-btn').focus(); return true; })()");
  ASSERT_TRUE(press("Return"));
  ASSERT_TRUE(window_->wait_until([&] { return eval("!!document.querySelector('.about-dialog')") == true; }, 5s));
  pause(200ms);
  ASSERT_TRUE(press("Escape"));
  EXPECT_TRUE(window_->wait_until([&] { return eval("!!document.querySelector('.about-dialog')") == false; }, 5s));
  EXPECT_EQ(focused(), "button:About Kavri | Zelk outside");  // back where it was

  updates_.update([](vantle::GuiUpdateManager& m) { m.manager.window_visible = true; });
  ASSERT_TRUE(window_->settle());
  pause(200ms);
  EXPECT_EQ(focused(), "button:Close");  // it opens by itself: the focus waits on the way out
  ASSERT_TRUE(press("Escape"));
  EXPECT_TRUE(window_->wait_until([&] { return !updates_.peek().manager.window_visible; }, 5s));
}

TEST_F(KeyboardWindow, EnterInTheNewProjectNameCreatesTheProject) {
  set([](AppState& s) { s.project_dialog.emplace(); });
  EXPECT_EQ(focused(), "input:New project name…");
  ASSERT_TRUE(xdotool("type --delay 60 'Show 2'"));
  ASSERT_TRUE(
      wait_for([](const AppState& s) { return s.project_dialog && s.project_dialog->new_name == "Show 2"; }, 5s));
  ASSERT_TRUE(press("Return"));
  ASSERT_TRUE(wait_for([](const AppState& s) { return !s.project_dialog && s.current_project == "Show 2"; }, 5s));
}

// A dialog that opens or closes under a resting pointer takes the tooltip of what the pointer
// rested on with it; the next hover over a titled control shows its tooltip again.
TEST_F(KeyboardWindow, NoTooltipOutlivesTheHoverThatShowedIt) {
  auto hover = [&](const std::string& selector) {
    ASSERT_TRUE(xdotool("mousemove " + at(screen_point(selector)) + " sleep 0.1 mousemove_relative 1 1"));
    window_->wait_until([] { return shown_tooltips() > 0; }, 3s);
    pause(300ms);
  };
  hover(".project-display");
  ASSERT_EQ(shown_tooltips(), 1);
  set([](AppState& s) { s.variables_help = "{take}"; });
  window_->wait_until([] { return shown_tooltips() == 0; }, 3s);
  EXPECT_EQ(shown_tooltips(), 0);
  // The pointer wanders over the dialog: nothing there has a title, nothing shows.
  for (const char* where : {".learn-field input", ".learn-channel-row button", ".modal-actions .btn"}) {
    ASSERT_TRUE(xdotool("mousemove " + at(screen_point(where)) + " sleep 0.1 mousemove_relative 1 1"));
    pause(1200ms);
    EXPECT_EQ(shown_tooltips(), 0) << where;
  }
  screenshot("keyboard-no-tooltip-over-variables-help");
  ASSERT_TRUE(press("Escape"));
  ASSERT_TRUE(wait_for([](const AppState& s) { return !s.variables_help; }, 5s));
  hover("button.icon-btn");
  EXPECT_EQ(shown_tooltips(), 1);
}

struct RoundCase {
  const char* name;
  std::function<void(AppState&, const fs::path& folder)> open;
  std::vector<std::string> round;  // the stops after the default control, back to it
  std::string keys;                // pressed once round, back on the default control
  std::function<bool(const AppState&)> done;
};

// With the keyboard alone: Tab reaches every control of a dialog, each stop shows the accent ring
// (a text field its accent border), and Enter or Space acts on the control under the focus.
TEST_F(KeyboardWindow, TabReachesEveryControlShowsItAndEnterOrSpaceActs) {
  const fs::path card = db_.path() / "Card A";
  card_with_one_run(card);
  using zelk::convention::SegmentRole;
  const RoundCase cases[] = {
      {"rollback: its points are stops, Space chooses one",
       [](AppState& s, const fs::path& f) { open_rollback(s, f, std::nullopt); },
       {"button:Roll Back", "div:Before 2026-01-01T10:00:00Z — original n", "div:Don't roll backKeep the current names",
        "button:Continue"},
       "Tab Tab space",
       [](const AppState& s) { return s.rollback_dialog && s.rollback_dialog->folders[0].selected == 0u; }},
      {"wizard: its part labels are stops, Enter changes one",
       [](AppState& s, const fs::path&) {
         zelk::gui::WizardDialog w;
         w.sample = "NEWS_A_01";
         w.segments = {{"NEWS", SegmentRole::Project}, {"A", SegmentRole::Camera}};
         s.wizard_dialog = w;
       },
       {"button:Camera", "input:", "button:OK", "button:Skip", "button:Project"},
       "Return",
       [](const AppState& s) { return s.wizard_dialog && s.wizard_dialog->segments[0].role != SegmentRole::Project; }},
      {"project: its rows and their buttons are stops, Enter switches",
       [](AppState& s, const fs::path&) {
         s.project_dialog.emplace().projects = {"_default", "Show"};
       },
       {"button:Import profile…", "button:Close", "div:Default⇩↺", "button:⇩", "button:↺", "div:Show⇩↺✎🗑",
        "button:⇩", "button:↺", "button:✎", "button:🗑", "input:New project name…"},
       "shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab Return",
       [](const AppState& s) { return s.current_project == "Show"; }},
  };
  for (const RoundCase& c : cases) {
    SCOPED_TRACE(c.name);
    set([](AppState& s) { s = AppState{}; });
    set([&](AppState& s) { c.open(s, card); });
    record_focus();
    std::string tabs;
    for (std::size_t i = 0; i < c.round.size(); ++i) tabs += "Tab ";
    ASSERT_TRUE(press(tabs));
    expect_rings(c.round);
    ASSERT_TRUE(press(c.keys));
    EXPECT_TRUE(wait_for([&](const AppState& s) { return c.done(s); }, 5s));
  }

  // The About page, opened from the header with Enter: its close glyph is an icon, every control
  // is a stop with the ring, and Space on OK closes it.
  set([](AppState& s) { s = AppState{}; });
  eval("(function(){ document.querySelector('button.icon-btn').focus(); return true; })()");
  ASSERT_TRUE(press("Return"));
  ASSERT_TRUE(window_->wait_until([&] { return eval("!!document.querySelector('.about-dialog')") == true; }, 5s));
  pause(300ms);
  EXPECT_EQ(eval("getComputedStyle(document.querySelector('.about-dialog span.ms')).fontFamily"), "\"Material Icons\"");
  EXPECT_LT(eval("document.querySelector('.about-dialog span.ms').getBoundingClientRect().width").get<double>(), 24);
  EXPECT_EQ(focused(), "button:close");
  record_focus();
  const json links = eval("Array.from(document.querySelectorAll('.about-dialog a')).map(a => 'a:' + a.textContent)");
  std::vector<std::string> round = links.get<std::vector<std::string>>();
  round.push_back("button:OK");
  round.push_back("button:close");
  std::string tabs;
  for (std::size_t i = 0; i < round.size(); ++i) tabs += "Tab ";
  ASSERT_TRUE(press(tabs));
  expect_rings(round);
  screenshot("keyboard-about-focus-ring");
  ASSERT_TRUE(press("shift+Tab space"));
  EXPECT_TRUE(window_->wait_until([&] { return eval("!!document.querySelector('.about-dialog')") == false; }, 5s));
}

}  // namespace
