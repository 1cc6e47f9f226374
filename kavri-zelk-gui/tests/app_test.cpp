// The root component: dialog precedence, header buttons, footer year, embedded data.
#include <gtest/gtest.h>

#include "app.hpp"
#include "webui/gtk/window.hpp"
#include "webui/test_host.hpp"
#include "zelk/ui_assets.hpp"

namespace {

using namespace zelk::gui;
using namespace std::chrono;
using webui::Signal;

// Builds a time point from a UTC date. std::tm counts years from 1900 and months from 0, so June
// 2026 is stored as year 126, month 5. timegm reads the fields as UTC, which keeps the result
// independent of the machine's time zone.
system_clock::time_point utc(int y, int mo, int d, int h, int mi, int s) {
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  return system_clock::from_time_t(timegm(&tm));
}

// The whole app in a test host, with a state and a clock that the test controls. The member order
// matters: `host` is built last because its initialiser uses `state` through `this`. The captured
// `this` also means that a Fixture must stay where it was created.
struct Fixture {
  Signal<AppState> state;
  system_clock::time_point now = utc(2026, 6, 1, 12, 0, 0);
  webui::TestHost host;

  Fixture()
      : host([this] {
          AppConfig c;
          // Reads `now` at each call, so a test can move the clock after the app has been built.
          c.now = [this] { return now; };
          c.website = "https://kavrion.example";
          // The app's signal and the fixture's share one value, which is how f.state.update
          // reaches the page.
          c.state = state;
          return webui::component(App, c);
        }) {
    host.settle();
  }

  // The names of the dialogs on the page, in document order. A dialog that is set in the state but
  // held back by another one is not among them.
  std::vector<std::string> mounted() const {
    std::vector<std::string> out;
    for (const auto* e : host.find_all("div.modal-overlay")) out.push_back(e->attr_value("data-dialog"));
    return out;
  }
};

TEST(DialogPrecedence, Table) {
  struct Case {
    const char* name;
    // A plain function pointer is enough, since none of the lambdas below captures anything.
    void (*set)(AppState&);
    std::vector<std::string> mounted;  // of the dialogs that are set
  };
  // The expected lists are compared in order, so they fix the sequence on the page as well. Setup
  // shows the difference between the blockers: it lets the project dialog through, while learn, in
  // the case before it, makes it wait.
  const Case cases[] = {
      {"nothing set", [](AppState&) {}, {}},
      {"all set: slash first",
       [](AppState& s) {
         s.slash_dialog.emplace();
         s.wizard_dialog.emplace();
         s.project_dialog.emplace();
         s.essence_dialog.emplace();
         s.setup_dialog.emplace();
       },
       {"slash"}},
      {"slash and rollback both mounted",
       [](AppState& s) {
         s.slash_dialog.emplace();
         s.rollback_dialog.emplace();
       },
       {"slash", "rollback"}},
      {"wizard holds back project and essence",
       [](AppState& s) {
         s.wizard_dialog.emplace();
         s.project_dialog.emplace();
         s.essence_dialog.emplace();
       },
       {"wizard"}},
      {"learn and setup together, project waits",
       [](AppState& s) {
         s.learn_dialog.emplace();
         s.setup_dialog.emplace();
         s.project_dialog.emplace();
       },
       {"learn", "setup"}},
      {"setup does not hold back project",
       [](AppState& s) {
         s.setup_dialog.emplace();
         s.project_dialog.emplace();
       },
       {"setup", "project"}},
      {"essence waits for project",
       [](AppState& s) {
         s.project_dialog.emplace();
         s.essence_dialog.emplace();
       },
       {"project"}},
      {"variables help alongside essence",
       [](AppState& s) {
         s.variables_help = "{prefix}";
         s.essence_dialog.emplace();
       },
       {"variables-help", "essence"}},
      {"rollback holds back variables help",
       [](AppState& s) {
         s.rollback_dialog.emplace();
         s.variables_help = "{date}";
       },
       {"rollback"}},
  };
  for (const auto& c : cases) {
    // A new app for each case, so that no dialog carries over from the one before.
    Fixture f;
    f.state.update(c.set);
    f.host.settle();
    EXPECT_EQ(f.mounted(), c.mounted) << c.name;
  }
}

// A held-back dialog stays set in the state and is only left out of the page. Essence therefore
// waits through two closings here: first behind slash, then behind wizard.
TEST(DialogPrecedence, HeldBackDialogAppearsWhenTheBlockerCloses) {
  Fixture f;
  f.state.update([](AppState& s) {
    s.slash_dialog.emplace();
    s.wizard_dialog.emplace();
    s.essence_dialog.emplace();
  });
  f.host.settle();
  EXPECT_EQ(f.mounted(), std::vector<std::string>{"slash"});
  f.state.update([](AppState& s) { s.slash_dialog.reset(); });
  f.host.settle();
  EXPECT_EQ(f.mounted(), std::vector<std::string>{"wizard"});
  f.state.update([](AppState& s) { s.wizard_dialog.reset(); });
  f.host.settle();
  EXPECT_EQ(f.mounted(), std::vector<std::string>{"essence"});
}

TEST(HeaderButtons, WizardAndLearnFollowTheSelectedJob) {
  struct Case {
    const char* name;
    // A job id, not an index: 7 matches no job and has to act like no selection.
    std::optional<std::uint64_t> selected;
    JobState state;
    bool analysis;
    const char* mode;
    // Whether each button is expected to be enabled. Both need a selected Ready job with an
    // analysis; the wizard needs variables mode on top.
    bool wizard, learn;
  };
  const Case cases[] = {
      {"no job selected", std::nullopt, JobState::Ready{}, true, "variables", false, false},
      {"selected job still analysing", 0, JobState::Analyzing{3, 9}, false, "variables", false, false},
      {"ready, package-name mode", 0, JobState::Ready{}, true, "package_name", false, true},
      {"ready, variables mode", 0, JobState::Ready{}, true, "variables", true, true},
      {"ready but no analysis", 0, JobState::Ready{}, false, "variables", false, false},
      {"selection names a removed job", 7, JobState::Ready{}, true, "variables", false, false},
      {"done job", 0, JobState::Done{}, true, "variables", false, false},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.state.update([&](AppState& s) {
      Job j;
      j.id = 0;
      j.folders = {"/media/card"};
      j.state = c.state;
      // Left empty otherwise, which gives the case of a Ready job that has no analysis.
      if (c.analysis) j.analysis.emplace();
      s.jobs.push_back(j);
      s.selected_job = c.selected;
      s.settings.mode = c.mode;
    });
    f.host.settle();
    const auto& wizard = f.host.find("button[title=\"Naming convention wizard\"]");
    const auto& learn = f.host.find("button[title=\"Learn audio channel labels\"]");
    // at() throws when the property is missing, so these buttons must carry `disabled` even while
    // they are enabled.
    EXPECT_EQ(!wizard.props().at("disabled").flag, c.wizard) << c.name;
    EXPECT_EQ(!learn.props().at("disabled").flag, c.learn) << c.name;
  }
}

TEST(Footer, YearComesFromTheClockAndTurnsOnNewYear) {
  Fixture f;
  f.now = utc(2025, 12, 31, 23, 59, 59);
  // Changing `now` notifies nobody. The empty update makes the app render again and read the
  // clock.
  f.state.update([](AppState&) {});
  f.host.settle();
  EXPECT_EQ(webui::text_content(f.host.find("footer.status-bar")), "© 2025 Kavrion · kavrion.example");
  // One second after the time above, so the year has to turn exactly at midnight UTC.
  f.now = utc(2026, 1, 1, 0, 0, 0);
  f.state.update([](AppState&) {});
  f.host.settle();
  EXPECT_EQ(webui::text_content(f.host.find("footer.status-bar")), "© 2026 Kavrion · kavrion.example");
  // 400 days before the epoch falls in November 1968, yet the result is 1970: earlier times are
  // held at that year.
  EXPECT_EQ(footer_year(system_clock::time_point(seconds(-86400 * 400))), 1970);
}

TEST(Header, ProjectLabelAndLayout) {
  Fixture f;
  // The text of the arrow icon is its ligature name, so it follows the label directly.
  EXPECT_EQ(webui::text_content(f.host.find("button.project-display")), "Defaultexpand_more");
  // A missing project and the stored name "_default" must look the same to the user.
  f.state.update([](AppState& s) { s.current_project = "_default"; });
  f.host.settle();
  EXPECT_EQ(webui::text_content(f.host.find(".project-display")), "Defaultexpand_more");
  f.state.update([](AppState& s) { s.current_project = "<Show & Tell>"; });
  f.host.settle();
  EXPECT_EQ(webui::text_content(f.host.find(".project-display")), "<Show & Tell>expand_more");
  // The label is shown as typed, and the markup characters are escaped in the HTML.
  EXPECT_NE(f.host.html().find("&lt;Show &amp; Tell&gt;"), std::string::npos);
  EXPECT_EQ(f.host.find_all("div.columns div.column").size(), 3u);
  EXPECT_EQ(f.host.find("header.header img").attr_value("alt"), "Zelk");
  EXPECT_EQ(f.host.find("button.icon-btn").attr_value("aria-label"), "About Kavri | Zelk");
}

TEST(State, LabelsTitlesAndChips) {
  EXPECT_EQ(project_label(std::nullopt), "Default");
  EXPECT_EQ(project_label(std::string("_default")), "Default");
  EXPECT_EQ(project_label(std::string("Show")), "Show");
  Job j;
  // The root folder has no last path component to use as a title, so the title falls back to
  // "Job", as it does for a job without folders.
  j.folders = {"/"};
  EXPECT_EQ(j.title(), "Job");
  // The byte 0xff is never valid in UTF-8. It is replaced by U+FFFD, whose UTF-8 bytes are EF BF
  // BD.
  j.folders = {"/media/A001\xff"};
  EXPECT_EQ(j.title(), "A001\xEF\xBF\xBD");
  j.folders = {};
  EXPECT_EQ(j.title(), "Job");
  EXPECT_EQ(JobState(JobState::Analyzing{2, 5}).chip(), (Chip{"analyzing", "Analyzing 2/5"}));
  // This state has no style class of its own and shares the one for analysing.
  EXPECT_EQ(JobState(JobState::RollbackFound{}).chip().cls, "analyzing");
  EXPECT_EQ(JobState(JobState::Processing{1, 4}).chip().label, "Processing 1/4");
  EXPECT_EQ(JobState(JobState::RolledBack{}).chip(), (Chip{"rolledback", "Rolled back"}));
}

TEST(EmbeddedData, FontsStylesheetAndIcon) {
  // The exact byte sizes pin the embedded fonts, so replacing a font means updating these numbers.
  EXPECT_EQ(zelk::assets::outfit_latin().size(), 32292u);
  EXPECT_EQ(zelk::assets::outfit_latin_ext().size(), 14808u);
  const std::string css = app_stylesheet();
  EXPECT_EQ(css.rfind("@font-face { font-family: 'Outfit'; font-style: normal; font-weight: 100 900; "
                      "font-display: swap; src: url(data:font/woff2;base64,d09GMg",
                      0),
            0u);
  // Nothing is loaded from the network: every url() is a data URL.
  for (const std::string& sheet : {css, icon_stylesheet()}) {
    // Goes on from p + 1, so every further url( in the sheet is found too.
    for (auto p = sheet.find("url("); p != std::string::npos; p = sheet.find("url(", p + 1)) {
      // "url(data:" is nine characters long, which is the length compared.
      EXPECT_EQ(sheet.compare(p, 9, "url(data:"), 0) << sheet.substr(p, 40);
    }
  }
  EXPECT_NE(css.find(".job-card.selected"), std::string::npos);
  // The two selectors have equal specificity, so the later rule wins where both set a property. On
  // a selected job that is analysing, the analysing style has to come out on top.
  EXPECT_LT(css.find(".job-card.selected"), css.find(".job-card.analyzing"));
  EXPECT_EQ(logo_data_url().rfind("data:image/png;base64,iVBORw0KGgo", 0), 0u);
  auto icon = webui::gtk::Icon::decode(zelk::assets::icon_png());
  ASSERT_TRUE(icon.has_value());
  EXPECT_EQ(icon->width(), icon->height());
  // Bytes that are not an image must give an empty result, not a broken icon.
  const unsigned char junk[] = {1, 2, 3};
  EXPECT_FALSE(webui::gtk::Icon::decode(junk).has_value());
}

}  // namespace
