// The update manager with its real threads against servers that misbehave: every check and every
// install ends, in a failed status whose text says what went wrong, and the image stays as it was.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <nlohmann/json.hpp>

#include "support/stand_in_image.hpp"
#include "support/test_server.hpp"
#include "vantle/update_manager.hpp"

namespace {

using namespace std::chrono_literals;
using testsupport::Route;
using vantle::UpdateStatus;
using Mode = Route::Mode;
using Kind = UpdateStatus::Kind;

// Polls as the application's task does until the manager leaves Checking or Installing.
void settle(vantle::UpdateManager& m) {
  // The 60 s cap is far above the limits of 1 to 1.5 s that SetUp sets, so it is reached only when
  // a check or install hangs. steady_clock keeps a change of the system time from moving it.
  const auto until = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < until) {
    // poll() does not wait, so the sleep below paces the loop. Polling first lets a result that
    // has already arrived end the wait at once.
    m.poll();
    if (!m.status.is<UpdateStatus::Checking>() && !m.status.is<UpdateStatus::Installing>()) return;
    std::this_thread::sleep_for(10ms);
  }
  // This failure is not fatal: the caller goes on, and its own status check then names the row
  // that hung.
  ADD_FAILURE() << "the manager is still busy";
}

// Gives an empty text for a status that is not a failure, so comparing it with a row's expected
// text fails instead of throwing.
std::string failure_text(const UpdateStatus& s) {
  if (const auto* f = s.get<UpdateStatus::CheckFailed>()) return f->error;
  if (const auto* f = s.get<UpdateStatus::InstallFailed>()) return f->error;
  return "";
}

class HostileServer : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::clear_proxy_env();
    // Short limits, so that no row waits the build's 30 s.
    config.endpoints = {server.url("/update.json")};
    config.current_version = "0.1.7";
    config.request.allow_loopback_http = true;
    // The expected texts quote these limits: 1500 ms appears as "within 1.5 s", and the low-speed
    // time as "for 1 s". Change them together with the tables.
    config.request.check_deadline = 1500ms;
    config.request.low_speed_time = 1s;
    // 4 << 20 is 4,194,304 bytes, the "4 MiB" of the package texts.
    config.request.max_package_bytes = 4u << 20;
  }
  // A manifest of 0.2.0 whose package is at `path`.
  void publish(const std::string& path) {
    // 0.2.0 is above the configured 0.1.7, so a check that reads this manifest ends in Available.
    server.route(
        "/update.json",
        {200, "OK",
         nlohmann::json{{"version", "0.2.0"}, {"url", server.url(path)}, {"signature", "S"}, {"format", "appimage"}}
             .dump()});
  }
  testsupport::TestServer server;
  // One image serves all rows of a test, so damage done by one row would also show in the rows
  // after it.
  testsupport::StandInImage stand_in{std::filesystem::perms(0755)};
  vantle::UpdaterConfig config;
};

struct Case {
  const char* name;
  Route route;
  std::string text;  // of the failed status; "{url}" stands for the route's URL
};

// The parentheses choose the count-and-character constructor; braces would choose a list of
// characters. One block of 65,536 bytes is below both size limits, so it cannot exceed them by
// itself.
const std::string kBlock(std::size_t{64} * 1024, 'x');

// Works on a copy, so the row keeps its placeholder. Only the first "{url}" is replaced, 5 being
// its length; a text without one comes back unchanged.
std::string filled(std::string text, const std::string& url) {
  if (auto at = text.find("{url}"); at != std::string::npos) text.replace(at, 5, url);
  return text;
}

TEST_F(HostileServer, ManifestEndpointsEndInCheckFailed) {
  // The trickled body needs about 30 s for its 100 bytes, so the 1.5 s deadline ends it, and that
  // is the text expected although the low-speed limit is set too. The last row expects the general
  // text, not the size text: the error status counts before the endless body does.
  const Case cases[] = {
      {"endless body", {.body = kBlock, .mode = Mode::Endless}, "the update manifest is larger than 1 MiB"},
      {"Content-Length over the limit",
       {.body = "{}", .declared_length = 2u << 20},
       "the update manifest is larger than 1 MiB"},
      {"one byte every 0.3 s",
       {.body = std::string(100, ' '), .mode = Mode::Trickle, .gap = 300ms},
       "the update check did not finish within 1.5 s"},
      {"stall before the headers", {.mode = Mode::Stall}, "the update check did not finish within 1.5 s"},
      {"redirect to http",
       {.status = 302, .reason = "Found", .location = "http://192.0.2.1/update.json"},
       "error sending request for url ({url}): redirect to 'http://192.0.2.1/update.json' refused: refusing the "
       "'http' scheme: updates are fetched over https only"},
      {"redirect to a file",
       {.status = 301, .reason = "Moved Permanently", .location = "file:///etc/passwd"},
       "error sending request for url ({url}): redirect to 'file:///etc/passwd' refused: refusing the 'file' "
       "scheme: updates are fetched over https only"},
      {"endless error page",
       {.status = 500, .reason = "Internal Server Error", .body = kBlock, .mode = Mode::Endless},
       "Could not fetch a valid release JSON from the remote"},
  };
  for (const auto& c : cases) {
    server.route("/update.json", c.route);
    // A new manager starts Idle, so no status or channel carries over from the row before.
    vantle::UpdateManager m(config);
    m.check_now();
    settle(m);
    EXPECT_EQ(m.status.kind(), Kind::CheckFailed) << c.name;
    EXPECT_EQ(failure_text(m.status), filled(c.text, server.url("/update.json"))) << c.name;
  }
}

TEST_F(HostileServer, PackageDownloadsEndInInstallFailedAndLeaveTheImage) {
  // Here a slow transfer is ended by its speed: one byte every 0.3 s is about 3 bytes/s, far under
  // 1 KiB/s. In the declared-length row, 3ull makes the shift 64 bits wide, giving 3,221,225,472
  // bytes.
  const Case cases[] = {
      {"endless body", {.body = kBlock, .mode = Mode::Endless}, "the update package is larger than 4 MiB"},
      {"Content-Length over the limit",
       {.body = "x", .declared_length = 3ull << 30},
       "the update package is larger than 4 MiB"},
      {"one byte every 0.3 s",
       {.body = std::string(100, 'x'), .mode = Mode::Trickle, .gap = 300ms},
       "the download was too slow: under 1 KiB/s for 1 s"},
      {"stall before the headers", {.mode = Mode::Stall}, "the download was too slow: under 1 KiB/s for 1 s"},
      {"redirect to http",
       {.status = 307, .reason = "Temporary Redirect", .location = "http://192.0.2.1/z.AppImage"},
       "error sending request for url ({url}): redirect to 'http://192.0.2.1/z.AppImage' refused: refusing the "
       "'http' scheme: updates are fetched over https only"},
      {"endless error page",
       {.status = 503, .reason = "Service Unavailable", .body = kBlock, .mode = Mode::Endless},
       "Download request failed with status: `503 Service Unavailable`"},
  };
  for (const auto& c : cases) {
    publish("/pkg");
    server.route("/pkg", c.route);
    vantle::UpdateManager m(config);
    m.check_now();
    settle(m);
    // Fatal, because start_install() acts only from Available; without it the checks below would
    // judge an install that never started.
    ASSERT_EQ(m.status.kind(), Kind::Available) << c.name << ": " << failure_text(m.status);
    m.start_install();
    settle(m);
    EXPECT_EQ(m.status.kind(), Kind::InstallFailed) << c.name;
    EXPECT_EQ(failure_text(m.status), filled(c.text, server.url("/pkg"))) << c.name;
    EXPECT_EQ(stand_in.read(), "old image") << c.name;
    EXPECT_EQ(stand_in.entries(), 1) << c.name << ": nothing left beside the image";
  }
}

}  // namespace
