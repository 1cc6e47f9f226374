// The update state machine with fake threads: each spawn hands back a channel the test feeds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vantle/update_manager.hpp"

using vantle::CheckResult;
using vantle::GuiUpdateManager;
using vantle::UpdateInfo;
using vantle::UpdateInstallEvent;
using vantle::UpdateProgress;
using vantle::UpdateStatus;
using Kind = UpdateStatus::Kind;

namespace {

// The sending ends of the latest fake threads, and how often each kind was started.
struct Fakes {
  // Resetting a sender closes its channel, which is how a test plays a thread that has ended. The
  // optional is empty until the matching fake has been called.
  std::optional<vantle::Sender<CheckResult>> check_tx;
  std::optional<vantle::Sender<UpdateInstallEvent>> install_tx;
  int checks = 0;
  int installs = 0;
  std::optional<UpdateInfo> installed_info;
};
// UpdateSpawner holds plain function pointers, which cannot carry state, so the fakes reach their
// data through this global.
Fakes fakes;

vantle::Receiver<CheckResult> fake_check(const vantle::UpdaterConfig&) {
  // Storing the new sender destroys the one before it, so only the latest channel can still be
  // fed.
  auto [tx, rx] = vantle::channel<CheckResult>();
  fakes.check_tx.emplace(std::move(tx));
  ++fakes.checks;
  // A name from a structured binding is not moved implicitly on return, so the move is written
  // out.
  return std::move(rx);
}

vantle::Receiver<UpdateInstallEvent> fake_install(const vantle::UpdaterConfig&, const UpdateInfo& info) {
  auto [tx, rx] = vantle::channel<UpdateInstallEvent>();
  fakes.install_tx.emplace(std::move(tx));
  // Kept so that a test can see which release the manager passed on.
  fakes.installed_info = info;
  ++fakes.installs;
  return std::move(rx);
}

UpdateInfo release(const char* version) {
  appimage_update::Release r;
  // The parse result is dereferenced directly, so `version` must be a valid version text.
  r.version = *appimage_update::Version::parse(version);
  r.format = "appimage";
  return UpdateInfo::from_update(r);
}

UpdateInstallEvent progress(std::uint64_t downloaded, std::uint8_t phase) {
  // The last two fields are the same in each event, so events differ only in the downloaded amount
  // and the phase.
  return {UpdateInstallEvent::Progress{{downloaded, phase, 100, std::chrono::seconds(1)}}};
}
UpdateInstallEvent finished(std::optional<std::string> error = std::nullopt) {
  // No error means the install succeeded; a text makes it a failure.
  return {UpdateInstallEvent::Finished{std::move(error)}};
}

class UpdateManagerTest : public ::testing::Test {
 protected:
  // gtest builds a new fixture for each test, but the global outlives it and must be cleared. The
  // table tests also call this between rows.
  void SetUp() override { fakes = Fakes{}; }
  void TearDown() override { fakes = Fakes{}; }

  // One tick of the application's 500 ms task: the first arms, every later one polls and tries
  // the start-up check.
  void tick() {
    // The counter is compared before it goes up: with 0 the tick only arms the check, and from 1
    // on it polls.
    if (ticks++ == 0) {
      gui.manager.startup_check_pending = true;
      return;
    }
    // Polling first lets a result that has arrived end the busy status, so an armed start-up check
    // can start in the same tick.
    gui.poll();
    gui.maybe_startup_check();
  }
  vantle::UpdateManager& m() { return gui.manager; }
  // send() returns false once the manager has dropped its receiver. The assertion leaves only this
  // helper, not the calling test.
  void send_check(CheckResult r) { ASSERT_TRUE(fakes.check_tx->send(std::move(r))); }
  void send_install(UpdateInstallEvent e) { ASSERT_TRUE(fakes.install_tx->send(std::move(e))); }
  // Brings the manager to Available through a manual check.
  void reach_available() {
    // The manager must not be busy here, or check_now() is refused and no new channel exists to
    // feed. The manual check also leaves the window visible.
    m().check_now();
    send_check({release("0.2.0")});
    m().poll();
    ASSERT_EQ(m().status.kind(), Kind::Available);
  }

  // With the fake spawner no thread starts and the endpoint is not contacted; a result exists only
  // when a test sends one.
  GuiUpdateManager gui{vantle::UpdaterConfig{{"https://p.example/update.json"}, "KEY", "0.1.7", {false}},
                       vantle::UpdateSpawner{&fake_check, &fake_install}};
  int ticks = 0;
};

}  // namespace

TEST_F(UpdateManagerTest, InitialValue) {
  EXPECT_EQ(m().status.kind(), Kind::Idle);
  EXPECT_TRUE(m().manual_check);
  EXPECT_FALSE(m().window_visible);
  EXPECT_FALSE(m().startup_check_pending);
  EXPECT_FALSE(m().check_rx.has_value());
  EXPECT_FALSE(m().install_rx.has_value());
}

TEST_F(UpdateManagerTest, FirstTickArmsTheStartupCheckAndTheSecondRunsIt) {
  tick();
  EXPECT_TRUE(m().startup_check_pending);
  EXPECT_EQ(m().status.kind(), Kind::Idle);
  EXPECT_EQ(fakes.checks, 0);
  tick();
  EXPECT_FALSE(m().startup_check_pending);
  EXPECT_EQ(m().status.kind(), Kind::Checking);
  EXPECT_FALSE(m().manual_check);
  EXPECT_FALSE(m().window_visible);
  EXPECT_EQ(fakes.checks, 1);
  // The check is no longer pending, so further ticks find nothing to start.
  tick();
  tick();
  EXPECT_EQ(fakes.checks, 1) << "the start-up check runs once";
}

// What the start-up check finds decides whether the window opens.
TEST_F(UpdateManagerTest, StartupCheckOutcomesTable) {
  struct Case {
    const char* name;
    CheckResult result;
    Kind status;
    bool window;
  };
  const Case cases[] = {
      {"newer release", {release("0.2.0")}, Kind::Available, true},
      {"nothing newer", {CheckResult::NothingNewer{}}, Kind::UpToDate, false},
      {"failure", {CheckResult::Failed{"offline"}}, Kind::CheckFailed, false},
  };
  for (const auto& c : cases) {
    SetUp();
    // The config and spawner are taken from the current manager before the swap. Afterwards
    // `fresh` holds the old manager and destroys it at the end of the row.
    GuiUpdateManager fresh{m().config, m().spawner};
    std::swap(gui, fresh);
    // Without this the next tick would poll instead of arming the start-up check.
    ticks = 0;
    tick();
    tick();
    tick();  // nothing has arrived yet: still checking
    EXPECT_EQ(m().status.kind(), Kind::Checking) << c.name;
    send_check(c.result);
    tick();
    EXPECT_EQ(m().status.kind(), c.status) << c.name;
    EXPECT_EQ(m().window_visible, c.window) << c.name;
    EXPECT_FALSE(m().check_rx.has_value()) << c.name;
  }
  // Reads the manager left by the final row, so the failure row must stay last in the table.
  EXPECT_EQ(std::get<UpdateStatus::CheckFailed>(m().status.value).error, "offline");
}

TEST_F(UpdateManagerTest, ManualCheckShowsTheWindowAndKeepsItAfterTheResult) {
  // These two ticks use up the silent start-up check, so the window can only be opened by the
  // manual one that follows.
  tick();
  tick();
  send_check({CheckResult::NothingNewer{}});
  tick();
  ASSERT_FALSE(m().window_visible);
  m().check_now();
  EXPECT_TRUE(m().window_visible);
  EXPECT_TRUE(m().manual_check);
  EXPECT_EQ(m().status.kind(), Kind::Checking);
  EXPECT_EQ(fakes.checks, 2);
  send_check({CheckResult::Failed{"no route"}});
  tick();
  EXPECT_EQ(m().status, (UpdateStatus{UpdateStatus::CheckFailed{"no route"}}));
  EXPECT_TRUE(m().window_visible);
  m().window_visible = false;  // the window's Close
  // The manager stopped listening once it took the result: a late message is dropped.
  EXPECT_FALSE(fakes.check_tx->send({release("9.9.9")}));
  tick();
  EXPECT_FALSE(m().window_visible);
  EXPECT_EQ(m().status.kind(), Kind::CheckFailed);
}

TEST_F(UpdateManagerTest, BusyStatusesIgnoreChecksAndKeepTheStartupCheckArmed) {
  m().check_now();
  // Hidden by hand so that the refused call below would be noticed if it showed the window again.
  m().window_visible = false;
  m().check_now();
  EXPECT_EQ(fakes.checks, 1);
  EXPECT_FALSE(m().window_visible) << "a refused check_now does not show the window";
  m().startup_check_pending = true;
  m().maybe_startup_check();
  EXPECT_TRUE(m().startup_check_pending) << "armed until nothing runs";
  EXPECT_EQ(fakes.checks, 1);
  // The result ends the busy status. The check armed earlier then starts as a start-up check,
  // which is why manual_check turns false.
  send_check({CheckResult::NothingNewer{}});
  m().poll();
  m().maybe_startup_check();
  EXPECT_FALSE(m().startup_check_pending);
  EXPECT_EQ(fakes.checks, 2);
  EXPECT_FALSE(m().manual_check);
}

TEST_F(UpdateManagerTest, StartInstallOnlyFromAvailable) {
  // Holds the seven kinds other than Available; a new kind has to be added here by hand.
  const std::vector<UpdateStatus> others = {
      {UpdateStatus::Idle{}},
      {UpdateStatus::Checking{}},
      {UpdateStatus::UpToDate{}},
      {UpdateStatus::CheckFailed{"x"}},
      {UpdateStatus::Installing{UpdateProgress{5, 1, 9, {}}}},
      {UpdateStatus::Installed{}},
      {UpdateStatus::InstallFailed{"y"}},
  };
  for (const auto& s : others) {
    m().status = s;
    m().start_install();
    EXPECT_EQ(m().status, s) << static_cast<int>(s.kind());
    EXPECT_EQ(fakes.installs, 0);
  }
  // The loop leaves InstallFailed behind, which is not busy, so the check is accepted. A list
  // ending in Checking or Installing would block it.
  reach_available();
  m().start_install();
  EXPECT_EQ(fakes.installs, 1);
  EXPECT_EQ(fakes.installed_info->version, "0.2.0");
  // Zero progress is set by start_install() itself, before an event arrives. The outer parentheses
  // keep the macro from splitting its arguments at the commas inside the braces.
  EXPECT_EQ(m().status, (UpdateStatus{UpdateStatus::Installing{UpdateProgress{0, 0, std::nullopt, std::nullopt}}}));
  m().start_install();
  m().check_now();
  EXPECT_EQ(fakes.installs, 1);
  EXPECT_EQ(fakes.checks, 1) << "no check while installing";
}

// One drain per poll: only the latest progress stays, and a finish wins over later progress.
TEST_F(UpdateManagerTest, InstallDrainTable) {
  struct Case {
    const char* name;
    std::vector<UpdateInstallEvent> events;
    UpdateStatus want;
    bool still_listening;
  };
  // The drain does not stop at a finish. In the last row the error "first" is taken, then the
  // finish without an error replaces it, giving Installed.
  const Case cases[] = {
      {"nothing yet", {}, {UpdateStatus::Installing{UpdateProgress{0, 0, std::nullopt, std::nullopt}}}, true},
      {"latest progress",
       {progress(0, 0), progress(10, 1), progress(60, 1)},
       {UpdateStatus::Installing{{60, 1, 100, std::chrono::seconds(1)}}},
       true},
      {"success",
       {progress(100, 1), progress(100, 2), progress(100, 3), finished()},
       {UpdateStatus::Installed{}},
       false},
      {"signature refused",
       {progress(100, 2), finished("The signature verification failed")},
       {UpdateStatus::InstallFailed{"The signature verification failed"}},
       false},
      {"finish then progress", {finished(), progress(1, 1)}, {UpdateStatus::Installed{}}, false},
      {"last finish counts", {finished("first"), finished()}, {UpdateStatus::Installed{}}, false},
  };
  for (const auto& c : cases) {
    SetUp();
    GuiUpdateManager fresh{m().config, m().spawner};
    std::swap(gui, fresh);
    reach_available();
    m().start_install();
    // The whole row is queued before the single poll(). The sender stays alive, so an empty queue
    // means "still installing" and not a lost thread.
    for (const auto& e : c.events) send_install(e);
    m().poll();
    EXPECT_EQ(m().status, c.want) << c.name;
    EXPECT_EQ(m().install_rx.has_value(), c.still_listening) << c.name;
  }
}

TEST_F(UpdateManagerTest, InstalledCanCheckAgainAgainstTheSameVersion) {
  reach_available();
  m().start_install();
  send_install(finished());
  m().poll();
  ASSERT_EQ(m().status.kind(), Kind::Installed);
  // The configured version is still 0.1.7 after the install, and Installed does not count as busy,
  // so a second check starts.
  m().check_now();
  EXPECT_EQ(m().status.kind(), Kind::Checking);
  EXPECT_EQ(fakes.checks, 2);
}

// A thread that ended without its last message must not leave the window stuck.
TEST_F(UpdateManagerTest, ThreadsThatVanishEndAsFailures) {
  m().check_now();
  m().poll();
  EXPECT_EQ(m().status.kind(), Kind::Checking) << "a live thread is waited for";
  // Closes the empty channel. The poll before it found the same empty queue with a live sender and
  // kept waiting; only the closing turns this into a failure.
  fakes.check_tx.reset();
  m().poll();
  EXPECT_EQ(m().status, (UpdateStatus{UpdateStatus::CheckFailed{vantle::kCheckLostText}}));

  reach_available();
  m().start_install();
  // The progress and the closing meet in one poll(), which must end in InstallFailed and not stay
  // at the progress it has just read.
  send_install(progress(5, 1));
  fakes.install_tx.reset();
  m().poll();
  EXPECT_EQ(m().status, (UpdateStatus{UpdateStatus::InstallFailed{vantle::kInstallLostText}}));
  EXPECT_FALSE(m().install_rx.has_value());
}

TEST_F(UpdateManagerTest, AResultSentBeforeTheSenderGoesIsStillTaken) {
  m().check_now();
  send_check({release("0.3.0")});
  // The queued result outlives its sender. poll() has to take it before it treats the closed
  // channel as lost, or the found release would be reported as a failed check.
  fakes.check_tx.reset();
  m().poll();
  EXPECT_EQ(m().status.kind(), Kind::Available);
}
