// The check and install threads end to end, against a loopback server and a stand-in image.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "support/signing.hpp"
#include "support/stand_in_image.hpp"
#include "support/test_server.hpp"
#include "vantle/update.hpp"

namespace fs = std::filesystem;
using testsupport::TestKey;
using testsupport::TestServer;
using vantle::CheckResult;
using vantle::UpdateInstallEvent;
using vantle::Updater;

namespace {

// Collects messages until `last` accepts the newest one, which is included in the result; anything
// sent after it stays in the receiver. A timeout returns what has arrived so far.
template <class T>
std::vector<T> drain_until(vantle::Receiver<T>& rx, auto last) {
  std::vector<T> out;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    // Empties the queue without sleeping, so a burst of progress events is taken in one go and the
    // 2 ms pause applies only when nothing is waiting.
    while (auto v = rx.try_recv()) {
      out.push_back(std::move(*v));
      if (last(out.back())) return out;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // ADD_FAILURE rather than FAIL, because FAIL returns without a value and so works only in void
  // functions. The test is marked failed but goes on.
  ADD_FAILURE() << "no final message";
  return out;
}

bool is_finish(const UpdateInstallEvent& e) { return std::holds_alternative<UpdateInstallEvent::Finished>(e.value); }

class UpdaterThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::clear_proxy_env();
    config = {{server.url("/update.json")}, key.public_key(), "0.1.7", {true}};
  }
  void publish(const std::string& package, const std::string& signature, bool with_length = true) {
    server.route("/pkg", {200, "OK", package, with_length, 4096});
    server.route("/update.json", {200, "OK",
                                  nlohmann::json{{"version", "0.2.0"},
                                                 {"notes", "\nNew\n"},
                                                 {"url", server.url("/pkg")},
                                                 {"signature", signature},
                                                 {"format", "appimage"}}
                                      .dump()});
  }
  vantle::UpdateInfo found() {
    CheckResult r = Updater::run_check(config);
    auto* info = std::get_if<vantle::UpdateInfo>(&r.value);
    if (!info) throw std::runtime_error("no release found");
    return *info;
  }
  // Phases of the events in order, "F" for the finish.
  static std::string phases(const std::vector<UpdateInstallEvent>& events) {
    std::string s;
    for (const auto& e : events) {
      if (auto* p = std::get_if<UpdateInstallEvent::Progress>(&e.value)) {
        char c = static_cast<char>('0' + p->progress.phase);
        if (s.empty() || s.back() != c || c != '1') s += c;
      } else {
        s += 'F';
      }
    }
    return s;
  }

  TestServer server;
  TestKey key = TestKey::make();
  testsupport::StandInImage stand_in{fs::perms(0755)};
  // Refers into stand_in, so it has to be declared after it.
  const fs::path& image = stand_in.image;
  vantle::UpdaterConfig config;
};

}  // namespace

TEST_F(UpdaterThreads, CheckResultsTable) {
  publish("pkg", "sig");
  server.route("/empty", {204, "No Content", ""});
  struct Case {
    const char* name;
    vantle::UpdaterConfig config;
    std::string want;
  };
  const Case cases[] = {
      {"newer", config, "found 0.2.0"},
      {"same version", {config.endpoints, config.public_key, "0.2.0", {true}}, "nothing newer"},
      {"204", {{server.url("/empty")}, "", "0.1.7", {true}}, "nothing newer"},
      {"bad current version", {config.endpoints, "", "0.1", {true}}, "invalid current_version '0.1': "},
      {"not a URL", {{"not a url"}, "", "0.1.7", {true}}, "invalid update endpoint 'not a url': "},
      {"plain http",
       {{server.url("/update.json")}, "", "0.1.7", {false}},
       "invalid update endpoint '" + server.url("/update.json") + "': refusing the 'http' scheme"},
      {"no endpoints", {{}, "", "0.1.7", {true}}, "Updater does not have any endpoints set."},
  };
  for (const auto& c : cases) {
    CheckResult r = Updater::run_check(c.config);
    std::string got;
    if (auto* f = std::get_if<CheckResult::Failed>(&r.value)) got = f->error;
    if (std::holds_alternative<CheckResult::NothingNewer>(r.value)) got = "nothing newer";
    if (auto* i = std::get_if<vantle::UpdateInfo>(&r.value)) got = "found " + i->version;
    EXPECT_TRUE(got.starts_with(c.want)) << c.name << ": " << got;
  }
  std::size_t asked = server.requests().size();
  (void)Updater::run_check({{"https://127.0.0.1:1/x", "not a url"}, "", "0.1.7", {true}});
  EXPECT_EQ(server.requests().size(), asked) << "a bad endpoint stops the check before any request";
}

TEST_F(UpdaterThreads, SpawnedCheckSendsOneResult) {
  publish("pkg", "sig");
  auto rx = Updater::spawn_check(config);
  // Any message counts as the last, so this returns on the first one.
  auto results = drain_until(rx, [](const CheckResult&) { return true; });
  ASSERT_EQ(results.size(), 1u);
  auto* info = std::get_if<vantle::UpdateInfo>(&results[0].value);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->version, "0.2.0");
  EXPECT_EQ(info->notes, "New");
  // run_install is given a release and no configuration, so the key for the signature check has to
  // travel inside the record.
  EXPECT_EQ(info->update.public_key, key.public_key());
  // The thread has gone after its one message.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // The sender may go away slightly later than its message arrives, hence a bounded wait instead
  // of an immediate check.
  while (!rx.disconnected() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(rx.disconnected());
}

TEST_F(UpdaterThreads, GoodSignatureInstallsWithProgressInOrder) {
  const std::string package(50000, 'N');
  for (bool with_length : {true, false}) {
    // The previous pass left 50000 bytes of 'N' as the image, which would not be accepted as an
    // AppImage to replace, so the old one is put back first.
    stand_in.write("old image");
    publish(package, key.sign(package), with_length);
    auto rx = Updater::spawn_install(config, found());
    auto events = drain_until(rx, is_finish);
    EXPECT_EQ(phases(events), "0123F") << "with length " << with_length;
    // Phases 0 to 3 and the finish make at least five events. This must hold before the indexing
    // below, which counts from the end: -2 is the report of phase 3, -3 that of phase 2.
    ASSERT_GE(events.size(), 5u);
    const auto& first = std::get<UpdateInstallEvent::Progress>(events.front().value).progress;
    EXPECT_EQ(first, (vantle::UpdateProgress{0, 0, std::nullopt, std::chrono::nanoseconds(0)}));
    const auto& installing = std::get<UpdateInstallEvent::Progress>(events[events.size() - 2].value).progress;
    EXPECT_EQ(installing.phase, 3);
    EXPECT_EQ(installing.downloaded, package.size());
    EXPECT_EQ(installing.total, package.size()) << "the received size stands in for a missing length";
    const auto& verifying = std::get<UpdateInstallEvent::Progress>(events[events.size() - 3].value).progress;
    // Without a length the total is still unknown while verifying; it becomes 50000 only in the
    // report of phase 3.
    EXPECT_EQ(verifying.total, with_length ? std::optional<std::uint64_t>(package.size()) : std::nullopt);
    EXPECT_EQ(std::get<UpdateInstallEvent::Finished>(events.back().value).error, std::nullopt);
    EXPECT_EQ(stand_in.read(), package);
    EXPECT_EQ(fs::status(image).permissions(), fs::perms(0755));
  }
}

TEST_F(UpdaterThreads, BadSignatureStopsAfterVerifyingAndLeavesTheImage) {
  const std::string package(20000, 'N');
  // The right key signs the wrong bytes, so the error is a failed verification and not a different
  // key.
  publish(package, key.sign("a different package"));
  auto rx = Updater::spawn_install(config, found());
  auto events = drain_until(rx, is_finish);
  EXPECT_EQ(phases(events), "012F");
  EXPECT_EQ(std::get<UpdateInstallEvent::Finished>(events.back().value).error, "The signature verification failed");
  EXPECT_EQ(stand_in.read(), "old image");
  // One entry means that the image is alone in its folder, with no downloaded copy left behind.
  EXPECT_EQ(stand_in.entries(), 1);
}

TEST_F(UpdaterThreads, FailedDownloadFinishesRightAfterPreparing) {
  publish("pkg", key.sign("pkg"));
  vantle::UpdateInfo info = found();
  // Changed after found(), so the check succeeds and just the download meets the 503. Phase 1 is
  // absent from the events: a refused response produces no download report.
  server.route("/pkg", {503, "Service Unavailable", "later"});
  auto rx = Updater::spawn_install(config, info);
  auto events = drain_until(rx, is_finish);
  EXPECT_EQ(phases(events), "0F");
  EXPECT_EQ(std::get<UpdateInstallEvent::Finished>(events.back().value).error,
            "Download request failed with status: `503 Service Unavailable`");
  EXPECT_EQ(stand_in.read(), "old image");
}

// APPIMAGE is set by any AppImage for the programs it starts, and a user may set it to anything:
// only a real AppImage is ever replaced, and for anything else nothing is downloaded.
TEST_F(UpdaterThreads, OnlyAnAppImageIsReplacedAndNothingIsDownloadedForAnythingElse) {
  const std::string package(30000, 'N');
  publish(package, key.sign(package));
  const vantle::UpdateInfo info = found();
  const fs::path& dir = stand_in.dir;
  const std::string elf_only = std::string(
                                   "\x7f"
                                   "ELF\x02\x01\x01\x00",
                                   8) +
                               std::string(8, '\0') + "program";
  auto make = [&](const fs::path& p, const std::string& content, fs::perms perms) {
    std::ofstream(p, std::ios::binary) << content;
    fs::permissions(p, perms);
  };
  make(dir / "notes.txt", "my notes", fs::perms(0755));
  make(dir / "program", elf_only, fs::perms(0755));
  make(dir / "plain.AppImage", testsupport::StandInImage::appimage_head() + "not executable", fs::perms(0644));
  make(dir / "type1.AppImage",
       std::string("\x7f"
                   "ELF\x02\x01\x01\x00"
                   "AI\x01",
                   11) +
           "old",
       fs::perms(0755));
  fs::create_directory(dir / "folder");
  fs::create_symlink(image, dir / "zelk");
  fs::create_symlink(dir / "notes.txt", dir / "notes-link");

  struct Case {
    const char* name;
    std::optional<std::string> appimage;  // none: unset
    std::string format;
    std::string error;  // empty: installed
  };
  const std::string d = dir.string();
  const Case cases[] = {
      {"unset", std::nullopt, "appimage", "Failed to determine updater package extract path."},
      {"empty", "", "appimage", "Failed to determine updater package extract path."},
      {"relative", "Zelk.AppImage", "appimage", "Zelk.AppImage is not an AppImage"},
      {"text file", d + "/notes.txt", "appimage", d + "/notes.txt is not an AppImage"},
      {"directory", d + "/folder", "appimage", d + "/folder is not an AppImage"},
      {"missing file", d + "/gone.AppImage", "appimage", d + "/gone.AppImage is not an AppImage"},
      {"ELF program", d + "/program", "appimage", d + "/program is not an AppImage"},
      {"type-1 AppImage", d + "/type1.AppImage", "appimage", d + "/type1.AppImage is not an AppImage"},
      {"not executable", d + "/plain.AppImage", "appimage", d + "/plain.AppImage is not an AppImage"},
      {"link to a text file", d + "/notes-link", "appimage", d + "/notes-link is not an AppImage"},
      {"other format", image.string(), "nsis", "Unsupported update format for the current target"},
      {"link to the AppImage", d + "/zelk", "appimage", ""},
      {"the AppImage", image.string(), "appimage", ""},
  };
  for (const auto& c : cases) {
    stand_in.write("old image");
    if (c.appimage) {
      ::setenv("APPIMAGE", c.appimage->c_str(), 1);
    } else {
      ::unsetenv("APPIMAGE");
    }
    appimage_update::Release release = info.update;
    release.format = c.format;
    const auto asked = server.requests().size();
    auto [tx, rx] = vantle::channel<UpdateInstallEvent>();
    Updater::run_install(release, tx);
    auto events = drain_until(rx, is_finish);
    const auto& finish = std::get<UpdateInstallEvent::Finished>(events.back().value);
    if (c.error.empty()) {
      EXPECT_EQ(finish.error, std::nullopt) << c.name;
      EXPECT_EQ(phases(events), "0123F") << c.name;
      EXPECT_EQ(stand_in.read(), package) << c.name;
      EXPECT_EQ(fs::status(image).permissions(), fs::perms(0755)) << c.name;
    } else {
      EXPECT_EQ(finish.error, c.error) << c.name;
      EXPECT_EQ(phases(events), "0F") << c.name;
      EXPECT_EQ(server.requests().size(), asked) << c.name << ": nothing downloaded";
      EXPECT_EQ(stand_in.read(), "old image") << c.name;
    }
  }
  // The link still leads to the image; nothing else in the folder changed.
  EXPECT_TRUE(fs::is_symlink(dir / "zelk"));
  EXPECT_EQ(fs::canonical(dir / "zelk"), fs::canonical(image));
  std::ifstream notes(dir / "notes.txt");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(notes), {}), "my notes");
  EXPECT_EQ(stand_in.entries(), 8) << "no staged copy left beside the image";
  ::setenv("APPIMAGE", image.c_str(), 1);
}
