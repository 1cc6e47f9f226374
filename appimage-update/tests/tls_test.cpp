// The manifest check over real TLS: openssl s_server with a self-signed certificate on 127.0.0.1,
// trusted only through SSL_CERT_FILE.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "appimage_update/self_update.hpp"
#include "support/test_server.hpp"

namespace au = appimage_update;
namespace fs = std::filesystem;

namespace {

// Binding with port 0 lets the kernel pick an unused port, and getsockname reads the chosen number
// back. The socket is closed before the return so that s_server can bind the same number.
int free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

// Completes a TCP handshake only and speaks no TLS, so true means that something listens on the
// port, not that the certificate works.
bool can_connect(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

class TlsTest : public ::testing::Test {
 protected:
  // Runs in a fixed order: certificate and manifest first, then the port, then the server that
  // needs all three. A skip before the fork leaves `pid` at -1, and TearDown then has no process
  // to stop.
  void SetUp() override {
    testsupport::clear_proxy_env();
    // The process id keeps test programs that run at the same time apart; remove_all clears what
    // an earlier process with the same id may have left.
    dir = fs::temp_directory_path() / ("zelk-tls-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::string cmd =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 "
        "-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout '" +
        (dir / "key.pem").string() + "' -out '" + (dir / "cert.pem").string() + "' 2>/dev/null";
    if (std::system(cmd.c_str()) != 0) GTEST_SKIP() << "openssl cannot make a certificate";
    // The unnamed stream is destroyed at the end of the statement, so the manifest is flushed and
    // closed before the server can be asked for it.
    std::ofstream(dir / "update.json")
        << R"({"version":"0.2.0","url":"https://127.0.0.1/z.AppImage","signature":"S","format":"appimage"})";
    port = free_port();
    pid = ::fork();
    // The child moves into `dir` because -WWW serves files relative to the working directory, and
    // the certificate names are relative too. It must not return into the test runner: either exec
    // replaces it, or _exit ends it without flushing the stdio buffers copied from the parent.
    if (pid == 0) {
      ::chdir(dir.c_str());
      int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::dup2(null, 2);
      std::string accept = "127.0.0.1:" + std::to_string(port);
      ::execlp("openssl", "openssl", "s_server", "-quiet", "-WWW", "-accept", accept.c_str(), "-cert", "cert.pem",
               "-key", "key.pem", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // Waits up to 500 x 10 ms, about 5 seconds, and stops at the first connection that succeeds.
    for (int i = 0; i < 500 && !can_connect(port); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(can_connect(port)) << "s_server did not start";
    // Copied into a string because a later setenv may invalidate the pointer from getenv. An empty
    // optional means the variable was unset, which differs from set but empty.
    old_cert_file =
        std::getenv("SSL_CERT_FILE") ? std::optional<std::string>(std::getenv("SSL_CERT_FILE")) : std::nullopt;
  }
  void TearDown() override {
    // The test for a positive pid matters: kill with -1 would signal every process this user may
    // signal. Waiting for the child reaps it and makes sure it is gone before its folder is
    // deleted.
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
    if (old_cert_file) {
      ::setenv("SSL_CERT_FILE", old_cert_file->c_str(), 1);
    } else {
      ::unsetenv("SSL_CERT_FILE");
    }
    fs::remove_all(dir);
  }
  std::string endpoint() const { return "https://127.0.0.1:" + std::to_string(port) + "/update.json"; }

  fs::path dir;
  int port = 0;
  pid_t pid = -1;
  std::optional<std::string> old_cert_file;
};

}  // namespace

TEST_F(TlsTest, TrustsTheCertificateNamedBySslCertFileOnly) {
  auto current = *au::Version::parse("0.1.7");
  ::setenv("SSL_CERT_FILE", (dir / "cert.pem").c_str(), 1);
  // The default settings are enough here since the endpoint is https. The manifest's signature is
  // just "S" and the key is empty, yet the check succeeds: it compares versions and does not
  // verify the package.
  auto r = au::check(current, {endpoint()}, "", {});
  ASSERT_TRUE(r.ok()) << r.error().display();
  ASSERT_TRUE(r->has_value());
  EXPECT_EQ((*r)->version.to_string(), "0.2.0");

  // The system store does not know the test certificate: the connection is refused.
  ::unsetenv("SSL_CERT_FILE");
  r = au::check(current, {endpoint()}, "", {});
  ASSERT_FALSE(r.ok());
  // Only the beginning is compared, as the text after the colon comes from the transport.
  EXPECT_TRUE(r.error().display().starts_with("error sending request for url (" + endpoint() + "): "))
      << r.error().display();
}
