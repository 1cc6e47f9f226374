// The update window per status, its buttons, and the texts of the progress view.
#include <gtest/gtest.h>

#include "webui/runtime.hpp"
#include "webui/test_host.hpp"

#include "vantle/update_window.hpp"

namespace {

using namespace vantle;
using namespace std::chrono_literals;
using webui::El;
using webui::text_content;

// Puts an update status into a signal-held manager, renders the window and reads back its lines,
// buttons and styles. WindowHost does this for the window tests, while the size, time and progress
// text tests call their formatters directly on values. The last test replaces the manager's
// spawner with fakes that leave their senders in globals, so it can play the background work
// itself. There, a sent message reaches the page only after poll() has moved it into the status
// and settle() has rendered the change.
UpdateInfo release(std::optional<std::string> published, std::optional<std::string> notes) {
  return UpdateInfo{appimage_update::Release{}, "0.2.0", std::move(published), std::move(notes)};
}

struct WindowHost {
  // Declared before host, whose render lambda passes it on to the window. The window and the tests
  // share this state: a click on Close shows up in manager.peek().
  webui::Signal<GuiUpdateManager> manager;
  webui::TestHost host;
  explicit WindowHost(UpdateStatus status, bool visible = true)
      : host([this] {
          return webui::component(ThemeProvider, ThemeProviderProps{webui::component(UpdateManagerWindow,
                                                                                     UpdateManagerWindowProps{manager}),
                                                                    dark_theme()});
        }) {
    // The status goes in before the first settle(), so the tree the tests read is already the one
    // for the requested status.
    manager.update([&](GuiUpdateManager& m) {
      m.manager.status = std::move(status);
      m.manager.window_visible = visible;
    });
    host.settle();
  }
  // Collects paragraphs only, in document order. The h3 title, the button labels and the progress
  // bar's label, which sits in a span, are left out, so an installing window yields just its title
  // and detail.
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (const auto* e : host.find_all("div.update-manager-window p")) out.push_back(text_content(*e));
    return out;
  }
  // Enabled state of Check Now, Install Update and Close.
  std::vector<bool> enabled() const {
    std::vector<bool> out;
    for (const auto* e : host.find_all("div.update-manager-window button")) {
      const auto it = e->props().find("disabled");
      // A button counts as disabled only if the property is present and its flag is true; an
      // absent property and a false flag both mean enabled.
      const bool disabled = it != e->props().end() && it->second.flag;
      out.push_back(!disabled);
      const bool secondary = text_content(*e) == "Close";
      // Close is tested first because it keeps the secondary style whatever its state; the other
      // two switch between primary and disabled. Since the check sits in this loop, each call of
      // enabled() also verifies that the look matches the state.
      const std::string want = secondary  ? secondary_button_style(dark_theme())
                               : disabled ? disabled_button_style(dark_theme())
                                          : primary_button_style(dark_theme());
      EXPECT_EQ(e->attr_value("style"), want) << text_content(*e);
    }
    return out;
  }
};

TEST(UpdateWindow, StatusLinesAndButtons) {
  using S = UpdateStatus;
  struct Case {
    const char* name;
    UpdateStatus status;
    std::vector<std::string> lines;
    std::vector<bool> enabled;
  };
  // Check Now is off only while checking or installing, Install Update is on only when a release
  // is available, and Close stays on throughout. A missing date or missing notes drops its lines
  // altogether, and notes with a line break remain one paragraph.
  const std::vector<Case> cases = {
      {"idle", {S::Idle{}}, {"Ready to check for updates."}, {true, false, true}},
      {"checking", {S::Checking{}}, {"Checking for updates..."}, {false, false, true}},
      {"up to date", {S::UpToDate{}}, {"You're up to date."}, {true, false, true}},
      {"installed", {S::Installed{}}, {"Update installed. Restart the app to finish."}, {true, false, true}},
      {"check failed",
       {S::CheckFailed{"no route to host"}},
       {"Update check failed.", "no route to host"},
       {true, false, true}},
      {"install failed",
       {S::InstallFailed{"The signature verification failed"}},
       {"Update install failed.", "The signature verification failed"},
       {true, false, true}},
      {"available, bare",
       {S::Available{release(std::nullopt, std::nullopt)}},
       {"Update available: 0.2.0"},
       {true, true, true}},
      {"available, notes without date",
       {S::Available{release(std::nullopt, "Fixes.\nMore fixes.")}},
       {"Update available: 0.2.0", "Release notes:", "Fixes.\nMore fixes."},
       {true, true, true}},
      {"available, date and notes",
       {S::Available{release("2024-03-05 9:30:00.0 +00:00:00", "Fixes.")}},
       {"Update available: 0.2.0", "Published: 2024-03-05 9:30:00.0 +00:00:00", "Release notes:", "Fixes."},
       {true, true, true}},
      {"installing",
       {S::Installing{UpdateProgress{}}},
       {"Preparing update...", "Waiting for download to begin..."},
       {false, false, true}},
  };
  for (const auto& c : cases) {
    // A new host per case keeps one status from leaking into the next.
    WindowHost w(c.status);
    EXPECT_EQ(text_content(w.host.find("div.update-manager-window h3")), "Check for Updates") << c.name;
    EXPECT_EQ(w.lines(), c.lines) << c.name;
    EXPECT_EQ(w.enabled(), c.enabled) << c.name;
    // The status type is tested first, because get() is dereferenced only when an Available is
    // held. Notes then count by presence, not by their text.
    const bool notes = c.status.is<S::Available>() && c.status.get<S::Available>()->info.notes;
    // One divider is there for each status; release notes bring a second one.
    EXPECT_EQ(w.host.find_all("hr").size(), notes ? 2u : 1u) << c.name;
  }
}

TEST(UpdateWindow, StylesFromTheTheme) {
  // A date plus notes gives the fullest status part: version, date, notes heading and notes, so
  // four paragraphs.
  WindowHost w(UpdateStatus{UpdateStatus::Available{release("2024-03-05", "a\nb")}});
  EXPECT_EQ(w.host.find("div.update-manager-overlay").attr_value("style"),
            overlay_style(dark_theme()) + " z-index: 998;");
  // The extra declarations must follow the panel style: in CSS the later overflow: hidden
  // overrides the panel's overflow-y:auto, which leaves the scrolling to the status part inside.
  EXPECT_EQ(w.host.find("div.update-manager-window").attr_value("style"),
            panel_style(dark_theme(), 420) + " display: flex; flex-direction: column; overflow: hidden;");
  // The status, with the notes, is the one part that scrolls; title, divider and buttons stay.
  EXPECT_EQ(w.host.find("div.update-manager-status").attr_value("style"),
            "flex: 1 1 auto; min-height: 0; overflow-y: auto;");
  EXPECT_EQ(w.host.find_all("div.update-manager-status p").size(), 4u);
  EXPECT_EQ(w.host.find_all("div.update-manager-status button").size(), 0u);
  EXPECT_EQ(w.host.find("div.update-manager-window h3").attr_value("style"),
            "margin: 0 0 12px 0; color: #f0f0f2; font-size: 14px; font-weight: 700;");
  const auto ps = w.host.find_all("div.update-manager-window p");
  // Stops the test here if the count is off, since the lines below index up to ps[3].
  ASSERT_EQ(ps.size(), 4u);
  EXPECT_EQ(ps[0]->attr_value("style"), "margin: 8px 0; color: #f0f0f2;");
  EXPECT_EQ(text_content(w.host.find("div.update-manager-window p strong")), "0.2.0");
  EXPECT_EQ(ps[1]->attr_value("style"), "margin: 4px 0; font-size: 12px; color: #9090a8;");
  EXPECT_EQ(ps[2]->attr_value("style"), "margin: 4px 0; font-weight: 700; color: #f0f0f2;");
  EXPECT_EQ(ps[3]->attr_value("style"), "margin: 4px 0; font-size: 13px; white-space: pre-wrap; color: #c0c0c8;");

  WindowHost failed(UpdateStatus{UpdateStatus::CheckFailed{"x"}});
  const auto fs = failed.host.find_all("div.update-manager-window p");
  EXPECT_EQ(fs[0]->attr_value("style"), "margin: 8px 0; color: #e05050; font-weight: 700;");
  EXPECT_EQ(fs[1]->attr_value("style"), "margin: 4px 0; font-size: 13px; color: #c0c0c8;");
  WindowHost done(UpdateStatus{UpdateStatus::UpToDate{}});
  EXPECT_EQ(done.host.find("div.update-manager-window p").attr_value("style"), "margin: 8px 0; color: #86efac;");
}

TEST(UpdateWindow, ClosedWindowRendersNothing) {
  // The status would fill the window, yet visible = false leaves the markup entirely empty, with
  // no overlay left behind to cover the page.
  WindowHost w(UpdateStatus{UpdateStatus::Available{release(std::nullopt, std::nullopt)}}, false);
  EXPECT_EQ(w.host.html(), "");
}

TEST(UpdateWindow, OnlyCloseHidesIt) {
  WindowHost w(UpdateStatus{UpdateStatus::Checking{}});
  // Clicks on the backdrop and on the panel itself must not close the window.
  w.host.click(w.host.find("div.update-manager-overlay"));
  w.host.click(w.host.find("div.update-manager-window"));
  EXPECT_TRUE(w.manager.peek().manager.window_visible);
  EXPECT_TRUE(w.host.exists("div.update-manager-window"));

  // No settle() is needed after click(): the checks that follow see the updated page at once.
  // Changes made through manager.update() do need one.
  w.host.click(w.host.find_text("button", "Close"));
  EXPECT_FALSE(w.manager.peek().manager.window_visible);
  EXPECT_TRUE(w.manager.peek().manager.status.is<UpdateStatus::Checking>()) << "a running check goes on";
  EXPECT_FALSE(w.host.exists("div.update-manager-overlay"));
}

TEST(UpdateWindow, ShowsTheManagersChanges) {
  WindowHost w(UpdateStatus{UpdateStatus::Checking{}});
  w.manager.update([](GuiUpdateManager& m) { m.manager.status = {UpdateStatus::UpToDate{}}; });
  w.host.settle();
  EXPECT_EQ(w.lines(), std::vector<std::string>{"You're up to date."});
}

TEST(ProgressView, SizesAndTimes) {
  struct Bytes {
    std::uint64_t n;
    const char* text;
  };
  // The unit is chosen before rounding: 1048575 bytes is still below 1 MB, so it is shown in KB,
  // and 1023.999 rounds to 1024.0. KB and MB get one decimal and GB two; 5 MB + 300 KB is 5.29,
  // shown as 5.3. GB is the last unit, so the largest 64-bit value remains a long GB number.
  const Bytes bytes[] = {{0, "0 B"},
                         {1023, "1023 B"},
                         {1024, "1.0 KB"},
                         {1536, "1.5 KB"},
                         {1024 * 1024 - 1, "1024.0 KB"},
                         {std::uint64_t{1024} * 1024, "1.0 MB"},
                         {5 * 1024 * 1024 + 300 * 1024, "5.3 MB"},
                         {1024ull * 1024 * 1024, "1.00 GB"},
                         {1536ull * 1024 * 1024, "1.50 GB"},
                         {UINT64_MAX, "17179869184.00 GB"}};
  for (const auto& b : bytes) EXPECT_EQ(format_bytes(b.n), b.text) << b.n;

  struct Left {
    std::chrono::nanoseconds left;
    const char* text;
  };
  // Fractions of a second are cut, so 59.9 s gives 59s and 999 ms gives 0s. From one hour on the
  // seconds are dropped, and hours do not roll over into days: 90061 s is 25 h, 1 min and 1 s,
  // shown as 25h 1m.
  const Left lefts[] = {{0s, "0s"},       {59900ms, "59s"}, {60s, "1m 0s"},     {3599s, "59m 59s"},
                        {3600s, "1h 0m"}, {3661s, "1h 1m"}, {90061s, "25h 1m"}, {999ms, "0s"}};
  for (const auto& l : lefts) EXPECT_EQ(format_time_left(l.left), l.text) << l.left.count();
}

TEST(ProgressView, TextsAndFillPerPhase) {
  struct Case {
    const char* name;
    // Filled by position: bytes downloaded, phase number, total length if known, elapsed time if
    // known. Phase 0 is preparing, 1 downloading, 2 verifying and 3 installing.
    UpdateProgress p;
    // In order: title, label on the bar, detail line, and fill in percent.
    ProgressTexts want;
  };
  // Time left is the remaining bytes at the average speed so far: 50 of 200 bytes in 1 s leaves
  // 150 at 50 B/s, so 3s. At 1 of 100 MB after 1 s, 99 s remain, shown as 1m 39s. Without a
  // length, an elapsed time or a first byte there is no speed to use, hence "calculating...". The
  // fill is cut to a whole percent, 99.5 to 99, and capped at 100; a zero length gives 0 instead
  // of a division by zero.
  const Case cases[] = {
      {"preparing",
       {0, 0, std::nullopt, std::nullopt},
       {"Preparing update...", "Preparing download...", "Waiting for download to begin...", 0}},
      {"nothing yet, no length",
       {0, 1, std::nullopt, 0ns},
       {"Downloading update...", "0 B downloaded", "Time left: calculating...", 0}},
      {"some, no length",
       {2048, 1, std::nullopt, 1s},
       {"Downloading update...", "2.0 KB downloaded", "Time left: calculating...", 0}},
      {"verifying ignores what was downloaded",
       {200, 2, 200, 3s},
       {"Verifying update...", "Verifying package...", "Checking update integrity...", 0}},
      {"installing ignores what was downloaded",
       {200, 3, 200, 3s},
       {"Installing update...", "Installing files...", "Applying update...", 0}},
      {"nothing yet, with length",
       {0, 1, 200, 0ns},
       {"Downloading update...", "0 B / 200 B", "Time left: calculating...", 0}},
      {"a quarter", {50, 1, 200, 1s}, {"Downloading update...", "50 B / 200 B", "Time left: 3s", 25}},
      {"almost all is cut, not rounded",
       {199, 1, 200, 199s},
       {"Downloading update...", "199 B / 200 B", "Time left: 1s", 99}},
      {"more than the length", {300, 1, 200, 1s}, {"Downloading update...", "300 B / 200 B", "Time left: 0s", 100}},
      {"zero length", {10, 1, 0, 1s}, {"Downloading update...", "10 B / 0 B", "Time left: 0s", 0}},
      {"minutes left",
       {std::uint64_t{1024} * 1024, 1, std::uint64_t{100} * 1024 * 1024, 1s},
       {"Downloading update...", "1.0 MB / 100.0 MB", "Time left: 1m 39s", 1}},
      {"no elapsed time",
       {50, 1, 200, std::nullopt},
       {"Downloading update...", "50 B / 200 B", "Time left: calculating...", 25}},
  };
  for (const auto& c : cases) EXPECT_EQ(progress_texts(c.p), c.want) << c.name;
}

TEST(ProgressView, RendersTitleBarAndDetail) {
  // Phase 2 with all 100 bytes downloaded: the fill must still be 0%, because only the download
  // phase moves the bar.
  WindowHost w(UpdateStatus{UpdateStatus::Installing{UpdateProgress{100, 2, 100, 1s}}});
  const auto ps = w.host.find_all("div.update-manager-window p");
  ASSERT_EQ(ps.size(), 2u);
  EXPECT_EQ(ps[0]->attr_value("style"), "margin: 8px 0; font-weight: 700; color: #f0f0f2;");
  EXPECT_EQ(ps[1]->attr_value("style"), "margin: 4px 0; font-size: 12px; color: #9090a8;");
  // The bar is found by its exact style text, so a change to that style, even in spacing, makes
  // this lookup miss.
  const El& track = w.host.find(
      "div[style=\"position: relative; width: 100%; height: 20px; background: #111118; border-radius: 4px; "
      "overflow: hidden; margin: 8px 0;\"]");
  // The fill comes first and the label second.
  ASSERT_EQ(track.kids().size(), 2u);
  EXPECT_EQ(track.kids()[0].attr_value("style"),
            "height: 100%; background: #14b8a6; width: 0%; transition: width 0.3s;");
  // The label is the track's own, laid over it whole, so the fill's width never cuts it.
  EXPECT_EQ(track.kids()[1].attr_value("style"),
            "position: absolute; inset: 0; display: flex; align-items: center; justify-content: center; "
            "white-space: nowrap; font-size: 11px; color: #ffffff; text-shadow: 0 1px 2px rgba(0, 0, 0, 0.6);");
  // The text of the whole track equals the label, so the fill carries none of its own.
  EXPECT_EQ(text_content(track), "Verifying package...");
}

TEST(ProgressView, FillWidthReachesTheBar) {
  // 50 of 200 bytes is a quarter, which must arrive in the rendered style as width: 25%, beside a
  // label in bytes and 3s left.
  WindowHost w(UpdateStatus{UpdateStatus::Installing{UpdateProgress{50, 1, 200, 1s}}});
  EXPECT_EQ(text_content(w.host.find("div.update-manager-window span")), "50 B / 200 B");
  EXPECT_NE(w.host.html().find("width: 25%;"), std::string::npos);
  EXPECT_EQ(w.lines(), (std::vector<std::string>{"Downloading update...", "Time left: 3s"}));
}

// Threads stand-ins: the manager's spawns hand back channels that the test feeds.
std::optional<Sender<CheckResult>> check_tx;
// Empty until a fake spawn fills it. It is global because the fakes are plain functions with no
// other way to hand the sender to the test.
std::optional<Sender<UpdateInstallEvent>> install_tx;
int checks = 0;
int installs = 0;
Receiver<CheckResult> fake_check(const UpdaterConfig&) {
  ++checks;
  auto [tx, rx] = channel<CheckResult>();
  // Keeps the sending end for the test; a second spawn would replace the sender from the first.
  check_tx.emplace(std::move(tx));
  // The explicit move is needed: rx is a structured binding, and those are not moved implicitly on
  // return.
  return std::move(rx);
}
Receiver<UpdateInstallEvent> fake_install(const UpdaterConfig&, const UpdateInfo&) {
  ++installs;
  auto [tx, rx] = channel<UpdateInstallEvent>();
  install_tx.emplace(std::move(tx));
  return std::move(rx);
}

TEST(UpdateWindow, ButtonsDriveTheManager) {
  // The counters are global, so they start from zero here for the exact counts below to hold.
  checks = installs = 0;
  WindowHost w(UpdateStatus{UpdateStatus::UpToDate{}});
  // The fakes must be in place before the first click, which calls whatever spawner the manager
  // holds at that moment.
  w.manager.update([](GuiUpdateManager& m) { m.manager.spawner = {&fake_check, &fake_install}; });
  w.host.settle();

  w.host.click(w.host.find_text("button", "Check Now"));
  EXPECT_EQ(checks, 1);
  EXPECT_TRUE(w.manager.peek().manager.manual_check);
  // The fake has sent nothing yet, so the window stays in the checking state until the test feeds
  // the channel.
  EXPECT_EQ(w.lines(), std::vector<std::string>{"Checking for updates..."});
  w.host.click(w.host.find_text("button", "Check Now"));  // disabled in the page; the manager refuses too
  EXPECT_EQ(checks, 1);

  // Sending only queues the result; the status changes in the poll() on the next line. A result
  // holding a release leads to Available, which is what enables Install Update.
  check_tx->send({UpdateInfo{appimage_update::Release{}, "0.2.0", std::nullopt, std::nullopt}});
  w.manager.update([](GuiUpdateManager& m) { m.poll(); });
  w.host.settle();
  EXPECT_EQ(w.lines(), std::vector<std::string>{"Update available: 0.2.0"});

  w.host.click(w.host.find_text("button", "Install Update"));
  EXPECT_EQ(installs, 1);
  // A started install shows the preparing texts until its first progress event is polled.
  EXPECT_EQ(w.lines(), (std::vector<std::string>{"Preparing update...", "Waiting for download to begin..."}));
  EXPECT_EQ(w.enabled(), (std::vector<bool>{false, false, true}));

  // Both events are queued before a single poll(), which must take them all and keep the last. The
  // times tell them apart: 100 of 400 bytes in 1 s would leave 3s, while 200 of 400 in 2 s leaves
  // 200 bytes at 100 B/s, so 2s.
  install_tx->send({UpdateInstallEvent::Progress{{100, 1, 400, 1s}}});
  install_tx->send({UpdateInstallEvent::Progress{{200, 1, 400, 2s}}});
  w.manager.update([](GuiUpdateManager& m) { m.poll(); });
  w.host.settle();
  EXPECT_EQ(w.lines(), (std::vector<std::string>{"Downloading update...", "Time left: 2s"})) << "only the latest";
  // A Finished event that carries a text is a failed install, and the text becomes the detail
  // line.
  install_tx->send({UpdateInstallEvent::Finished{"The signature verification failed"}});
  w.manager.update([](GuiUpdateManager& m) { m.poll(); });
  w.host.settle();
  EXPECT_EQ(w.lines(), (std::vector<std::string>{"Update install failed.", "The signature verification failed"}));
  // After a failed install, Install Update is off again and Check Now is the way to start over.
  EXPECT_EQ(w.enabled(), (std::vector<bool>{true, false, true}));
  // Drops the senders so that no channel end outlives this test in the globals.
  check_tx.reset();
  install_tx.reset();
}

}  // namespace
