// The manifest check, the download and the install against a real HTTP server on 127.0.0.1.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <thread>

#include <nlohmann/json.hpp>

#include "appimage_update/self_update.hpp"
#include "support/signing.hpp"
#include "support/stand_in_image.hpp"
#include "support/test_server.hpp"

namespace au = appimage_update;
namespace fs = std::filesystem;
using nlohmann::json;
using testsupport::Route;
using testsupport::TestKey;
using testsupport::TestServer;

namespace {

// Lets plain http through to this machine, which the TestServer URLs need; default settings refuse
// the same URLs.
const au::RequestSettings kLoopback{true};

// Dereferences the parse result unchecked, so `text` must be a valid version.
au::Version v(const char* text) { return *au::Version::parse(text); }

// Builds the nested form, with linux-x86_64 as its one platform. In the json initializer a list of
// pairs that start with a string becomes an object, so the extra braces around the platform entry
// are what make it an object inside an object.
std::string manifest(const std::string& version, const std::string& url, const std::string& sig,
                     const std::string& format = "appimage") {
  return json{{"version", version},
              {"notes", "Fixes"},
              {"pub_date", "2024-03-05T09:30:00Z"},
              {"platforms", {{"linux-x86_64", {{"url", url}, {"signature", sig}, {"format", format}}}}}}
      .dump();
}

// gtest builds a new fixture for each test, so routes, the request log and the key never carry
// over. Proxy variables are cleared first, as otherwise a proxy set on the machine could come
// between the client and the loopback server.
class UpdaterTest : public ::testing::Test {
 protected:
  void SetUp() override { testsupport::clear_proxy_env(); }
  TestServer server;
  TestKey key = TestKey::make();
};

}  // namespace

TEST(Manifest, ReadsPlatformAndFlatForms) {
  TestKey key = TestKey::make();
  auto nested = au::parse_manifest(manifest("0.2.0", "https://p.example/z.AppImage", "SIG"), key.public_key(), {});
  ASSERT_TRUE(nested.ok()) << nested.error().display();
  EXPECT_EQ(nested->version.to_string(), "0.2.0");
  EXPECT_EQ(nested->download_url, "https://p.example/z.AppImage");
  EXPECT_EQ(nested->signature, "SIG");
  EXPECT_EQ(nested->format, "appimage");
  EXPECT_EQ(nested->notes, "Fixes");
  ASSERT_TRUE(nested->pub_date.has_value());
  EXPECT_EQ(nested->pub_date->hour, 9);
  // The key passed to the parser travels inside the release, where the download later finds it for
  // verification.
  EXPECT_EQ(nested->public_key, key.public_key());

  // The flat form names no platform and keeps url, signature and format at the top level. Leaving
  // out notes and pub_date is not an error; both stay empty.
  auto flat = au::parse_manifest(
      R"({"version":"1.0.0","url":"https://p.example/a","signature":"S","format":"appimage"})", "", {});
  ASSERT_TRUE(flat.ok()) << flat.error().display();
  EXPECT_FALSE(flat->notes.has_value());
  EXPECT_FALSE(flat->pub_date.has_value());
}

TEST(Manifest, RefusesIncompleteOrUnsafeManifests) {
  // One manifest with a single defect, and the whole error text it must give.
  struct Case {
    const char* name;
    std::string json;
    std::string text;
  };
  const Case cases[] = {
      {"no url", R"({"version":"1.0.0","signature":"S","format":"appimage"})",
       "the `url` field was not set on the updater response"},
      {"no signature", R"({"version":"1.0.0","url":"https://a/b","format":"appimage"})",
       "the `signature` field was not set on the updater response"},
      {"no format", R"({"version":"1.0.0","url":"https://a/b","signature":"S"})",
       "the `format` field was not set on the updater response"},
      {"other platforms only",
       R"({"version":"1.0.0","platforms":{"windows-x86_64":{"url":"https://a/b","signature":"S","format":"nsis"}}})",
       "the platform `linux-x86_64` was not found on the response `platforms` object"},
      {"unknown format", R"({"version":"1.0.0","url":"https://a/b","signature":"S","format":"deb"})",
       "Unkown updater format, expected one of 'nsis', 'wix', 'app' or 'appimage'"},
      {"bad date",
       R"({"version":"1.0.0","pub_date":"2024-03-05Tnine:30:00Z","url":"https://a/b","signature":"S","format":"appimage"})",
       "invalid value for `pub_date`: input contains invalid characters"},
      {"plain http package", R"({"version":"1.0.0","url":"http://a/b","signature":"S","format":"appimage"})",
       "invalid package url 'http://a/b': refusing the 'http' scheme: updates are fetched over https only"},
      {"file package", R"({"version":"1.0.0","url":"file:///etc/passwd","signature":"S","format":"appimage"})",
       "invalid package url 'file:///etc/passwd': refusing the 'file' scheme: updates are fetched over https only"},
  };
  // ASSERT leaves the test at the first manifest that is wrongly accepted, since a successful
  // result has no error to display.
  for (const auto& c : cases) {
    auto r = au::parse_manifest(c.json, "", {});
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error().display(), c.text) << c.name;
  }
  // Loopback http is only for tests, and even then only to this machine.
  EXPECT_TRUE(au::check_url("http://127.0.0.1:1/x", kLoopback).ok());
  EXPECT_FALSE(au::check_url("http://example.com/x", kLoopback).ok());
  EXPECT_FALSE(au::check_url("http://127.0.0.1:1/x", {}).ok());
}

TEST_F(UpdaterTest, CheckFindsANewerReleaseAndSendsJsonAccept) {
  server.route("/update.json", {200, "OK", manifest("0.1.8", server.url("/z.AppImage"), "SIG")});
  auto r = au::check(v("0.1.7"), {server.url("/update.json")}, key.public_key(), kLoopback);
  ASSERT_TRUE(r.ok()) << r.error().display();
  ASSERT_TRUE(r->has_value());
  EXPECT_EQ((*r)->version.to_string(), "0.1.8");
  // The settings go into the release as well, so the download applies the same URL rule as the
  // check did.
  EXPECT_EQ((*r)->settings, kLoopback);
  // The server logs each request as method and path, a bar, then the Accept header.
  EXPECT_EQ(server.requests(), std::vector<std::string>{"GET /update.json|application/json"});
}

// Runs the check from version 0.1.7 over lists of endpoints and tests two things: the outcome, and
// how many endpoints were asked. The count shows whether a reply ended the check or passed it on
// to the next endpoint.
TEST_F(UpdaterTest, CheckOverEndpointsTable) {
  const std::string newer = manifest("0.2.0", server.url("/z"), "S");
  server.route("/same", {200, "OK", manifest("0.1.7", server.url("/z"), "S")});
  server.route("/older", {200, "OK", manifest("0.1.6", server.url("/z"), "S")});
  server.route("/newer", {200, "OK", newer});
  server.route("/nocontent", {204, "No Content", ""});
  server.route("/broken", {500, "Internal Server Error", "oops"});
  server.route("/notjson", {200, "OK", "<html>hello</html>"});
  server.route("/nomanifest", {200, "OK", R"({"version":"0.2.0"})"});
  // Only the fully expanded path has a route, so the placeholder case finds a release only if all
  // three placeholders were replaced: 0.1.7, linux and x86_64.
  server.route("/v/0.1.7/linux/x86_64", {200, "OK", newer});

  struct Case {
    const char* name;
    std::vector<std::string> paths;
    const char* outcome;  // "newer", "none", or the error text's beginning
    std::size_t requests;
  };
  // A bad status or an unusable manifest moves on to the next endpoint, while 204, a valid
  // manifest or a body that is not JSON ends the check. When all endpoints fail, a manifest error
  // is kept even if a bad status follows it; the general text appears only when there was no
  // manifest error.
  const Case cases[] = {
      {"same version", {"/same"}, "none", 1},
      {"older version", {"/older"}, "none", 1},
      {"204 ends the check at once", {"/nocontent", "/newer"}, "none", 1},
      {"server error moves on", {"/broken", "/newer"}, "newer", 2},
      {"missing file moves on", {"/missing", "/newer"}, "newer", 2},
      {"invalid manifest moves on", {"/nomanifest", "/newer"}, "newer", 2},
      {"not JSON ends the check", {"/notjson", "/newer"}, "error decoding response body: ", 1},
      {"every status bad", {"/broken", "/missing"}, "Could not fetch a valid release JSON from the remote", 2},
      {"last manifest error wins", {"/nomanifest", "/broken"}, "the `url` field was not set", 2},
      {"placeholders", {"/v/{{current_version}}/{{target}}/{{arch}}"}, "newer", 1},
  };
  // The request log grows over the whole test, so each case is measured as a difference. After
  // three cases with one request each, the fourth asks two endpoints: the log goes from 3 to 5,
  // which gives 2.
  std::size_t seen = 0;
  for (const auto& c : cases) {
    std::vector<std::string> urls;
    for (const auto& p : c.paths) urls.push_back(server.url(p));
    auto r = au::check(v("0.1.7"), urls, "", kLoopback);
    // ok() has to be tested first, as the value may be read only on success. The three possible
    // results are folded into one string so that a single prefix comparison covers them.
    std::string got = !r.ok() ? r.error().display() : (r->has_value() ? "newer" : "none");
    EXPECT_TRUE(got.starts_with(c.outcome)) << c.name << ": " << got;
    std::size_t now = server.requests().size();
    EXPECT_EQ(now - seen, c.requests) << c.name;
    seen = now;
  }
}

TEST_F(UpdaterTest, CheckReportsAFailedRequest) {
  // A port nobody listens on: a live one's number after its server is gone.
  std::string dead;
  {
    TestServer gone;
    dead = gone.url("/x");
  }
  // No reply arrives at all here, unlike a bad status, and the error names the URL that failed.
  auto r = au::check(v("0.1.7"), {dead}, "", kLoopback);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().display().starts_with("error sending request for url (" + dead + "): ")) << r.error().display();
}

// The proxy comes from the environment: here the loopback server plays one and refuses the tunnel.
TEST_F(UpdaterTest, HttpsGoesThroughTheProxyFromTheEnvironment) {
  ::unsetenv("NO_PROXY");
  ::setenv("HTTPS_PROXY", server.url("").c_str(), 1);
  // The default settings suffice because the URL is https. The host lies under the reserved
  // `example` domain, so the test depends on the proxy being contacted and not on a real server.
  auto r = au::check(v("0.1.7"), {"https://packages.kavrion.example/update.json"}, "", {});
  ::unsetenv("HTTPS_PROXY");
  ASSERT_FALSE(r.ok());
  // Calling front() on an empty vector is undefined, so this has to stop the test first.
  ASSERT_FALSE(server.requests().empty());
  // CONNECT names host and port in place of a path, with 443 as the https default. Nothing follows
  // the bar because the tunnel request carries no Accept header.
  EXPECT_EQ(server.requests().front(), "CONNECT packages.kavrion.example:443|");
}

TEST_F(UpdaterTest, DownloadReportsEveryReadThenTheEndBeforeVerifying) {
  const std::string package(100000, 'z');
  // The second round sends no Content-Length, so the read hook must report an unknown total.
  for (bool with_length : {true, false}) {
    server.route("/pkg", {200, "OK", package, with_length, 8192});
    // The two empty braces are the optional notes and pub_date. The signature is made over the
    // real package bytes, so verification succeeds.
    au::Release rel{v("0.2.0"), {}, {}, server.url("/pkg"), key.sign(package), "appimage", key.public_key(), kLoopback};
    std::vector<std::pair<std::size_t, std::optional<std::uint64_t>>> reads;
    int ends = 0;
    std::size_t reads_at_end = 0;
    // The end hook notes how many reads had been reported by then. If that number equals the final
    // count, no read was reported after the end.
    auto bytes = au::download(
        rel, [&](std::size_t n, std::optional<std::uint64_t> total) { reads.emplace_back(n, total); },
        [&] { ++ends, reads_at_end = reads.size(); });
    ASSERT_TRUE(bytes.ok()) << bytes.error().display();
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), package);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(reads_at_end, reads.size());
    // Only a lower bound, since the network decides how the body is split: at least two reads with
    // data and the empty one that closes the list.
    ASSERT_GE(reads.size(), 3u) << "the body came in pieces";
    EXPECT_EQ(reads.back().first, 0u) << "the final read is empty";
    std::size_t sum = 0;
    for (const auto& [n, total] : reads) {
      sum += n;
      // The total is the size of the whole body and is repeated with every read, the empty one
      // included.
      EXPECT_EQ(total, with_length ? std::optional<std::uint64_t>(package.size()) : std::nullopt);
    }
    EXPECT_EQ(sum, package.size());
    // The package is asked for as a byte stream, whereas the manifest check asks for JSON.
    EXPECT_EQ(server.requests().back(), "GET /pkg|application/octet-stream");
  }
}

TEST_F(UpdaterTest, DownloadRefusesBadStatusAndBadSignature) {
  const std::string package = "the new image";
  server.route("/pkg", {200, "OK", package});
  int reads = 0, ends = 0;
  auto count_reads = [&](std::size_t, std::optional<std::uint64_t>) { ++reads; };
  auto count_ends = [&] { ++ends; };

  // The signature fits the package, so the missing file alone can cause the refusal.
  au::Release missing{v("0.2.0"),       {},       {}, server.url("/none"), key.sign(package), "appimage",
                      key.public_key(), kLoopback};
  auto r = au::download(missing, count_reads, count_ends);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().display(), "Download request failed with status: `404 Not Found`");
  EXPECT_EQ(reads + ends, 0) << "an error page is not read as the package";

  // The served bytes arrive complete, but the signature was made over other content, so only the
  // verification can fail.
  au::Release forged{v("0.2.0"),       {},       {}, server.url("/pkg"), key.sign("another image"), "appimage",
                     key.public_key(), kLoopback};
  r = au::download(forged, count_reads, count_ends);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().display(), "The signature verification failed");
  // The counters are shared by both downloads; exactly 1 here also relies on the 404 having left
  // them at zero.
  EXPECT_EQ(ends, 1) << "the end of the body is reported before the check";
}

// A hook that throws (memory running out while the body grows) ends the download with its text;
// the exception never unwinds through libcurl's C frames.
TEST_F(UpdaterTest, AThrowingReadHookEndsTheDownloadWithItsText) {
  const std::string package(100000, 'z');
  server.route("/pkg", {200, "OK", package, true, 8192});
  au::Release rel{v("0.2.0"), {}, {}, server.url("/pkg"), key.sign(package), "appimage", key.public_key(), kLoopback};
  int ends = 0;
  // The hook throws at its first call, while most of the body may still be on its way.
  auto r = au::download(
      rel, [](std::size_t, std::optional<std::uint64_t>) { throw std::bad_alloc(); }, [&] { ++ends; });
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().display(), "reading the update package failed: not enough memory");
  // The end hook stays silent because the body was never read to its end.
  EXPECT_EQ(ends, 0);
}

class InstallTest : public ::testing::Test {
 protected:
  testsupport::StandInImage stand_in{fs::perms(0750)};
  const fs::path& dir = stand_in.dir;
  const fs::path& image = stand_in.image;
  au::Release release{v("0.2.0"), {}, {}, "https://p.example/z", "S", "appimage", "K", {}};
};

TEST_F(InstallTest, ReplacesTheImageKeepingItsPermissions) {
  ASSERT_TRUE(au::install(release, testsupport::bytes_of("new image")).ok());
  EXPECT_EQ(stand_in.read(), "new image");
  // A new file would hardly get 0750 by default, so an install that ignored the old image's mode
  // would show here.
  EXPECT_EQ(fs::status(image).permissions(), fs::perms(0750));
  // Nothing is left beside the image.
  EXPECT_EQ(stand_in.entries(), 1);
}

// A rename onto the link itself would turn the link into a plain file and leave the real image
// old. Install therefore has to follow APPIMAGE to its target first.
TEST_F(InstallTest, ReplacesTheTargetOfALinkedImage) {
  fs::path link = dir / "zelk";
  fs::create_symlink(image, link);
  ::setenv("APPIMAGE", link.c_str(), 1);
  ASSERT_TRUE(au::install(release, testsupport::bytes_of("new image")).ok());
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(stand_in.read(), "new image");
}

TEST_F(InstallTest, RefusesWhatItCannotInstallAndLeavesTheImage) {
  // The thread checks before it downloads; the install checks again, as the files may have changed.
  au::Release deb = release;
  // The manifest parser lists 'nsis' among its known formats, so this refusal has to come from
  // install itself.
  deb.format = "nsis";
  auto r = au::install(deb, testsupport::bytes_of("x"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().display(), "Unsupported update format for the current target");

  // Overwrites the image with plain text and closes it at once. Install inspects the file it is
  // about to replace, not the new bytes: other tests pass it "new image" and succeed.
  std::ofstream(image, std::ios::binary) << "my notes";
  r = au::install(release, testsupport::bytes_of("x"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().display(), image.string() + " is not an AppImage");
  EXPECT_EQ(stand_in.read(), "my notes");
  EXPECT_EQ(stand_in.entries(), 1);
}

// A file put in the image's place while the new image is written (a large one takes a while) is
// left as it is. The notes take the image's place as soon as the staged file appears.
TEST_F(InstallTest, AFileThatTookTheImagesPlaceDuringTheWriteIsKept) {
  std::ofstream(dir / "notes.txt") << "my notes";
  // The watch has to be in place before the install starts, or the creation of the staged file
  // could be missed. notes.txt is written earlier and so raises no event.
  const int watch = ::inotify_init1(IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, dir.c_str(), IN_CREATE), 0);
  std::atomic<bool> swapped{false};
  std::thread mover([&] {
    // The kernel writes event structs into this buffer, so it needs their alignment for the cast
    // below.
    alignas(inotify_event) char buf[4096];
    for (;;) {
      const ssize_t n = ::read(watch, buf, sizeof buf);
      if (n <= 0) return;
      // One read can return several events of different lengths. Each is a fixed header followed
      // by `len` bytes of padded name: for a 19-character staged name, 16 bytes of header and 32
      // of name, so the next event starts 48 bytes on.
      for (char* p = buf; p < buf + n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(p);
        if (e->len && std::string_view(e->name).starts_with(".zelk-update-")) {
          // The rename replaces the image in one step and removes the name notes.txt, which is why
          // a single entry is expected at the end.
          fs::rename(dir / "notes.txt", image);
          swapped = true;
          return;
        }
        p += sizeof(inotify_event) + e->len;
      }
    }
  });
  // 32u << 20 is 33,554,432 bytes, enough to keep the write going while the other thread reacts.
  const auto r = au::install(release, std::vector<std::uint8_t>(32u << 20, 'N'));
  // Has to be read before the join: once the thread has finished its rename the flag is true, even
  // if the rename came after the install.
  const bool in_time = swapped;
  mover.join();
  ::close(watch);
  if (!in_time) GTEST_SKIP() << "the notes were moved only after the install had ended";
  ASSERT_FALSE(r.ok());
  // The image was good when the install began, so this error shows that the file is looked at
  // again after the new image is written and before it is replaced.
  EXPECT_EQ(r.error().display(), image.string() + " is not an AppImage");
  std::ifstream notes(image);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(notes), {}), "my notes");
  EXPECT_EQ(stand_in.entries(), 1) << "the staged image is gone";
}

// What a crash between writing the new image and the rename left beside it goes at the next
// install; nothing else does, and not a staged file that another install still writes.
TEST_F(InstallTest, RemovesStagedLeftoversOnlyOfItsOwnName) {
  auto make = [&](const fs::path& p) { std::ofstream(p) << "staged image"; };
  // Lies beside `dir`, not in it, so it does not count among the entries. It holds the file that
  // the symbolic link points to.
  const fs::path outside = fs::path(dir.string() + "-outside");
  fs::create_directories(outside);
  make(outside / "precious");
  // The name that gets removed is the prefix plus exactly six letters or digits, upper or lower
  // case.
  const std::vector<std::string> removed = {".zelk-update-abc123", ".zelk-update-Z9y8X7"};
  // Each of these misses one condition: five or seven characters, an underscore, no leading dot, a
  // directory, a link, a locked file, and an ordinary folder.
  const std::vector<std::string> kept = {
      ".zelk-update-abc12",  ".zelk-update-abc1234", ".zelk-update-ab_123", "zelk-update-abc123",
      ".zelk-update-dir000", ".zelk-update-lnk000",  ".zelk-update-lock00", "sub"};
  for (const auto& n : removed) make(dir / n);
  for (const auto& n : {".zelk-update-abc12", ".zelk-update-abc1234", ".zelk-update-ab_123", "zelk-update-abc123",
                        ".zelk-update-lock00"})
    make(dir / n);
  fs::create_directory(dir / ".zelk-update-dir000");
  fs::create_symlink(outside / "precious", dir / ".zelk-update-lnk000");
  fs::create_directory(dir / "sub");
  make(dir / "sub" / ".zelk-update-abc123");
  // Another install at work: its staged file is locked while it is written.
  const int busy = ::open((dir / ".zelk-update-lock00").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(busy, 0);
  // A flock belongs to the open file description, so this lock also conflicts with a separate open
  // of the same file by install, although both happen in one process.
  ASSERT_EQ(::flock(busy, LOCK_EX), 0);

  ASSERT_TRUE(au::install(release, testsupport::bytes_of("new image")).ok());
  ::close(busy);
  EXPECT_EQ(stand_in.read(), "new image");
  // symlink_status looks at the entry itself. A plain exists would follow the link and report on
  // its target instead.
  for (const auto& n : removed) EXPECT_FALSE(fs::exists(fs::symlink_status(dir / n))) << n;
  for (const auto& n : kept) EXPECT_TRUE(fs::exists(fs::symlink_status(dir / n))) << n;
  // The name matches the pattern but lies one level down: the cleanup does not enter subfolders.
  EXPECT_TRUE(fs::exists(dir / "sub" / ".zelk-update-abc123"));
  EXPECT_TRUE(fs::exists(outside / "precious"));
  // The eight kept names plus the image make 9; the file inside `sub` is not counted.
  EXPECT_EQ(stand_in.entries(), static_cast<long>(kept.size()) + 1);
  fs::remove_all(outside);
}

// Mode 0555 takes away the right to create files in the folder, so the staged image cannot be
// written next to the old one, whatever the image's own mode is.
TEST_F(InstallTest, AFolderThatCannotBeWrittenLeavesTheImage) {
  fs::permissions(dir, fs::perms(0555));
  bool refused = false;
  std::string text;
  if (::geteuid() != 0) {
    auto r = au::install(release, testsupport::bytes_of("new image"));
    refused = !r.ok();
    if (refused) text = r.error().display();
  } else {
    // Permissions do not bind root: install as an unprivileged user in a child process.
    fs::permissions(image, fs::perms(0755));
    // Giving up root cannot be undone, so it happens in a child. The image was opened to other
    // users just before, so that the folder's mode is what stops the install. The child reports
    // through its exit status: 0 only if the ids were dropped and the expected error came back.
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
      // The group has to change first; after setuid the process no longer has the right to change
      // it.
      const bool dropped = ::setgid(65534) == 0 && ::setuid(65534) == 0;
      auto r = au::install(release, testsupport::bytes_of("new image"));
      ::_exit(dropped && !r.ok() && r.error().display() == "Permission denied (os error 13)" ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    refused = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    text = "Permission denied (os error 13)";
  }
  // Restored ahead of the assertions: a failing ASSERT returns at once and would leave a folder
  // whose contents an ordinary user cannot delete.
  fs::permissions(dir, fs::perms(0750));
  ASSERT_TRUE(refused);
  EXPECT_EQ(text, "Permission denied (os error 13)");
  EXPECT_EQ(stand_in.read(), "old image");
}
