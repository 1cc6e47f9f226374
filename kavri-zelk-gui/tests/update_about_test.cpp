// The About page and the self-update as the root component wires them: the header's About
// button, the About configuration, the theme around the page and the 500 ms update task.
#include <gtest/gtest.h>

#include "app.hpp"
#include "update_about.hpp"
#include "webui/test_host.hpp"

namespace {

using namespace zelk::gui;
using namespace std::chrono_literals;
using webui::Signal;
using webui::text_content;

// Records the calls the update task makes, with the armed flag as each call saw it.
struct FakeManager {
  // Nested so that manager.startup_check_pending has the same path as in GuiUpdateManager, which
  // lets the update task run on this type too.
  struct {
    bool startup_check_pending = false;
  } manager;
  std::vector<std::string> calls;
  // Notes the flag at the moment of the call, so the log shows whether arming came before the
  // poll.
  void poll() { calls.push_back(manager.startup_check_pending ? "poll (armed)" : "poll"); }
  void maybe_startup_check() { calls.push_back("maybe_startup_check"); }
};

// The smallest component that can own the task: it starts it while rendering and shows an empty
// div.
webui::El PollOnly(const Signal<FakeManager>& manager) {
  update_poll_task(manager);
  return webui::h("div");
}

TEST(UpdateTask, FirstTickArmsLaterTicksPollThenStart) {
  Signal<FakeManager> manager;
  webui::TestHost host([manager] { return webui::component(PollOnly, manager); });
  host.settle();
  EXPECT_TRUE(manager.peek().manager.startup_check_pending) << "the first tick completes at once";
  EXPECT_TRUE(manager.peek().calls.empty()) << "and only arms the start-up check";
  // Taken after the arming write, so the counts below cover the later ticks alone.
  const auto writes = manager.version();

  // Stops 1 ms short of the period to show that the second tick comes at 500 ms and no sooner.
  host.advance(499ms);
  EXPECT_TRUE(manager.peek().calls.empty());
  host.advance(1ms);
  EXPECT_EQ(manager.peek().calls, (std::vector<std::string>{"poll (armed)", "maybe_startup_check"}));
  EXPECT_EQ(manager.version(), writes + 2) << "two separate writes per tick";

  // Two more ticks, at 1000 and 1500 ms, add two calls each: 2 + 4 = 6, with one write per call.
  host.advance(1000ms);
  EXPECT_EQ(manager.peek().calls.size(), 6u);
  EXPECT_EQ(manager.version(), writes + 6);
}

TEST(UpdateTask, ReRendersDoNotRestartIt) {
  Signal<FakeManager> manager;
  Signal<int> tick;
  webui::TestHost host([manager, tick] {
    // Reading the signal makes the root depend on it, so that setting it below forces a render.
    tick.get();
    return webui::component(PollOnly, manager);
  });
  host.settle();
  // Disarmed by hand. A task restarted by the render would run its immediate first tick again and
  // set the flag back to true.
  manager.update([](FakeManager& m) { m.manager.startup_check_pending = false; });
  tick.set(1);
  host.settle();
  EXPECT_FALSE(manager.peek().manager.startup_check_pending) << "a render arms nothing again";
  host.advance(500ms);
  // "poll" without "(armed)" shows that the original task went on with its second tick and found
  // the flag still cleared.
  EXPECT_EQ(manager.peek().calls, (std::vector<std::string>{"poll", "maybe_startup_check"}));
}

// The check thread's stand-in: each check hands back a channel the test answers on.
std::optional<vantle::Sender<vantle::CheckResult>> check_tx;
// Shared by all tests in this file, so a test that counts checks sets it back to 0 first.
int checks = 0;
// Runs no thread and sends nothing by itself; the check stays open until the test sends a result
// through check_tx.
vantle::Receiver<vantle::CheckResult> fake_check(const vantle::UpdaterConfig&) {
  ++checks;
  auto [tx, rx] = vantle::channel<vantle::CheckResult>();
  check_tx.emplace(std::move(tx));
  return std::move(rx);
}

// The whole application rendered headless, with its state and update manager held outside so that
// tests can read and change them. The render function keeps a pointer to this object, so it must
// stay where it was built.
struct AppHost {
  Signal<AppState> state;
  Signal<vantle::GuiUpdateManager> manager{
      vantle::GuiUpdateManager(vantle::build_updater_config(), vantle::UpdateSpawner{.check = &fake_check})};
  // Must stay below the two signals: members are built in order of declaration, and the render
  // function reads both.
  webui::TestHost host;
  AppHost()
      : host([this] {
          AppConfig c;
          c.now = [] { return std::chrono::system_clock::from_time_t(1780000000); };  // in 2026
          // The trailing slash is deliberate input: the links on the About page are expected
          // without it, and with a single slash before "privacy" and "eula".
          c.website = "https://kavrion.example/";
          c.state = state;
          c.update_manager = manager;
          return webui::component(App, c);
        }) {
    host.settle();
  }
  std::vector<std::string> texts(std::string_view selector) const {
    std::vector<std::string> out;
    for (const auto* e : host.find_all(selector)) out.push_back(text_content(*e));
    return out;
  }
};

TEST(AboutWiring, HeaderButtonShowsTheBuildsAboutPage) {
  AppHost a;
  EXPECT_FALSE(a.host.exists("div.about-overlay"));
  a.host.click(a.host.find("button.icon-btn"));
  ASSERT_TRUE(a.host.exists("div.about-overlay"));

  EXPECT_EQ(a.texts("div.about-dialog h2"), std::vector<std::string>{"About Kavri | Zelk"});
  const auto& logo = a.host.find("div.about-dialog img");
  // 22 is the length of the data URL prefix, so this checks that the image is embedded without
  // comparing its bytes.
  EXPECT_EQ(logo.attr_value("src").substr(0, 22), "data:image/png;base64,");
  EXPECT_EQ(logo.attr_value("src"), a.host.find("header.header img").attr_value("src"));
  EXPECT_EQ(logo.attr_value("width"), "64px");
  EXPECT_EQ(logo.attr_value("style"), "border-radius: 12px;");
  EXPECT_EQ(a.texts("div.about-dialog h3"), std::vector<std::string>{"Kavri | Zelk"});
  EXPECT_EQ(a.texts("div.about-dialog p"),
            (std::vector<std::string>{
                "Version 0.1.7", "MXF renaming for Avid OP-Atom workflows",
                "Kavri | Zelk renames Avid OP-Atom MXF media into package-based, human-readable names so camera "
                "cards, reels and edited material line up cleanly in the Avid environment.",
                "© 2026 Kavrion. All rights reserved."}));
  EXPECT_EQ(a.texts("div.about-dialog h4"), std::vector<std::string>{"Key Features:"});
  EXPECT_EQ(a.texts("div.about-dialog li"),
            (std::vector<std::string>{"Package-name renaming from MXF metadata",
                                      "Resolution & codec recognition (DNxHD/HR, AVC-Intra, ProRes)",
                                      "Per-show project memory", "Rollback for every rename run"}));
  std::vector<std::pair<std::string, std::string>> links;
  for (const auto* e : a.host.find_all("div.about-dialog a")) {
    // Each link opens outside the application's own page.
    EXPECT_EQ(e->attr_value("target"), "_blank");
    links.emplace_back(text_content(*e), e->attr_value("href"));
  }
  EXPECT_EQ(links,
            (std::vector<std::pair<std::string, std::string>>{{"kavrion.example", "https://kavrion.example"},
                                                              {"Privacy Policy", "https://kavrion.example/privacy"},
                                                              {"EULA", "https://kavrion.example/eula"}}));
  EXPECT_EQ(a.texts("div.about-dialog button"), (std::vector<std::string>{"close", "OK"})) << "no licences button";

  // Closing and opening again shows that OK resets the flag behind the page, so the header button
  // works more than once.
  a.host.click(a.host.find_text("div.about-dialog button", "OK"));
  EXPECT_FALSE(a.host.exists("div.about-overlay"));
  a.host.click(a.host.find("button.icon-btn"));
  EXPECT_TRUE(a.host.exists("div.about-overlay")) << "the header opens it again";
}

TEST(AboutWiring, ModalsAfterThePageInTheirStackingOrder) {
  AppHost a;
  // Settling in the constructor is enough for this tick. It arms the check but starts none, hence
  // the Idle status.
  EXPECT_TRUE(a.manager.peek().manager.startup_check_pending) << "the update task's first tick ran";
  EXPECT_TRUE(a.manager.peek().manager.status.is<vantle::UpdateStatus::Idle>());
  EXPECT_FALSE(a.host.exists("div.update-manager-overlay"));

  // Puts the update window on screen directly. Time is not advanced in this test, so no later tick
  // polls or starts a check that would change the status.
  a.manager.update([](vantle::GuiUpdateManager& m) {
    m.manager.status = {vantle::UpdateStatus::UpToDate{}};
    m.manager.window_visible = true;
  });
  a.host.settle();
  a.host.click(a.host.find("button.icon-btn"));
  ASSERT_TRUE(a.host.exists("div.update-manager-overlay"));
  ASSERT_TRUE(a.host.exists("div.about-overlay"));
  EXPECT_FALSE(a.host.exists("div.app div.update-manager-overlay")) << "outside the page";

  // Top-level order: styles, the page, the update window, the About page.
  std::vector<std::string> top;
  // Names each top-level element as tag.class; the style elements have no class and so get no dot.
  for (const auto& e : a.host.tree())
    top.push_back(e.tag() + (e.attr_value("class").empty() ? "" : "." + e.attr_value("class")));
  EXPECT_EQ(top,
            (std::vector<std::string>{"style", "style", "div.app", "div.update-manager-overlay", "div.about-overlay"}));
  // The About page has the higher z-index, 1001 against 998, so it covers the update window when
  // both are open.
  EXPECT_TRUE(a.host.find("div.update-manager-overlay").attr_value("style").ends_with(" z-index: 998;"));
  EXPECT_TRUE(a.host.find("div.about-overlay").attr_value("style").ends_with(" z-index: 1001;"));
  EXPECT_EQ(a.texts("div.update-manager-window p"), std::vector<std::string>{"You're up to date."});
}

TEST(UpdateWiring, StartUpCheckOnTheSecondTickAndItsResultOnTheNext) {
  struct Case {
    const char* name;
    vantle::CheckResult result;
    vantle::UpdateStatus::Kind status;
    bool window;
  };
  // The three answers a check can give here. Each ends in its own status, but just the newer
  // release may open the window by itself.
  const std::vector<Case> cases = {
      {"a newer release opens the window",
       {vantle::UpdateInfo{appimage_update::Release{}, "0.2.0", std::nullopt, "Notes"}},
       vantle::UpdateStatus::Kind::Available,
       true},
      {"nothing newer stays out of sight",
       {vantle::CheckResult::NothingNewer{}},
       vantle::UpdateStatus::Kind::UpToDate,
       false},
      {"a failure stays out of sight",
       {vantle::CheckResult::Failed{"no route to host"}},
       vantle::UpdateStatus::Kind::CheckFailed,
       false},
  };
  for (const auto& c : cases) {
    checks = 0;
    AppHost a;
    // A reference into the signal's value and not a copy, so the checks below see what each tick
    // has changed.
    const auto& m = a.manager.peek().manager;
    EXPECT_EQ(m.config.current_version, "0.1.7") << c.name;
    EXPECT_TRUE(m.status.is<vantle::UpdateStatus::Idle>()) << c.name;
    EXPECT_EQ(checks, 0) << c.name << ": never on the first tick";

    // The second tick polls, finds nothing, and then starts the check that the first tick armed.
    a.host.advance(500ms);
    EXPECT_EQ(checks, 1) << c.name;
    EXPECT_TRUE(m.status.is<vantle::UpdateStatus::Checking>()) << c.name;
    // The check was not asked for by the user, and no window shows while it runs.
    EXPECT_FALSE(m.manual_check) << c.name;
    EXPECT_FALSE(a.host.exists("div.update-manager-overlay")) << c.name;

    // The answer now waits in the channel; it takes a poll to turn it into a status.
    check_tx->send(c.result);
    a.host.advance(499ms);
    EXPECT_TRUE(m.status.is<vantle::UpdateStatus::Checking>()) << c.name << ": taken up only by the next tick";
    // Reaches 1000 ms in total, the third tick, whose poll picks up the result.
    a.host.advance(1ms);
    EXPECT_EQ(m.status.kind(), c.status) << c.name;
    EXPECT_EQ(a.host.exists("div.update-manager-overlay"), c.window) << c.name;

    // Ten more ticks go by, and none of them may start a second check.
    a.host.advance(5000ms);
    EXPECT_EQ(checks, 1) << c.name << ": the start-up check runs once";
    if (c.window) {
      EXPECT_EQ(a.texts("div.update-manager-window p").front(), "Update available: 0.2.0");
      a.host.click(a.host.find_text("button", "Close"));
      // Another ten ticks after closing: the status alone must not bring the window back.
      a.host.advance(5000ms);
      EXPECT_FALSE(a.host.exists("div.update-manager-overlay")) << "closed for the rest of the run";
    }
    // The sender is a global, so it is dropped here to keep it from outliving its case.
    check_tx.reset();
  }
}

TEST(AboutWiring, ConfigurationFollowsTheWebsiteSetting) {
  AppConfig c;
  // Time zero gives the year 1970 in the rights notice, which shows that the year comes from the
  // configured clock and is not a constant.
  c.now = [] { return std::chrono::system_clock::from_time_t(0); };
  c.website = "https://maker.example";
  auto about = about_page_config(c);
  // The link's label is the address without its scheme.
  EXPECT_EQ(about.links, (std::vector<vantle::AboutLink>{{"maker.example", "https://maker.example"}}));
  EXPECT_EQ(about.privacy_url, "https://maker.example/privacy");
  EXPECT_EQ(about.rights_notice, "© 1970 Kavrion. All rights reserved.");
  EXPECT_FALSE(about.licenses_text.has_value());
  EXPECT_FALSE(about.why_text.has_value());
  EXPECT_EQ(about.buttons, vantle::AboutButtons::defaults());

  c.website.clear();
  EXPECT_TRUE(about_page_config(c).links.empty()) << "no website, no link";
}

}  // namespace
