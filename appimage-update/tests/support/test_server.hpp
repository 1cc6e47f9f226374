#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for the updater's tests: fixed answers per path, each
// connection closed after one response. A route can also misbehave as a hostile or broken server
// would: a body without end, a trickle, a false Content-Length, a redirect, no answer at all.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

struct Route {
  enum class Mode {
    Normal,
    Endless,  // the body repeats for ever, until the client hangs up
    Trickle,  // one byte of the body every `gap`
    Stall,    // the request is read and never answered
  };
  int status = 200;
  std::string reason = "OK";
  std::string body{};
  bool content_length = true;  // false: the body ends when the connection closes
  std::size_t piece = 0;       // >0: the body is sent in pieces of this size, a little apart
  Mode mode = Mode::Normal;
  std::chrono::milliseconds gap{0};
  std::optional<std::uint64_t> declared_length{};  // a Content-Length other than the body's
  std::string location{};                          // a Location header
};

class TestServer {
 public:
  TestServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 16) != 0)
      throw std::runtime_error("test server cannot listen");
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~TestServer() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }

  void route(const std::string& path, Route r) {
    std::lock_guard lock(mutex_);
    routes_[path] = std::move(r);
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  // Each request's first line and its Accept header, e.g. "GET /a|application/json".
  std::vector<std::string> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      handle(c);
      ::close(c);
    }
  }

  void handle(int c) {
    std::string req;
    char buf[4096];
    while (req.find("\r\n\r\n") == std::string::npos) {
      ssize_t n = ::recv(c, buf, sizeof buf, 0);
      if (n <= 0) return;
      req.append(buf, static_cast<std::size_t>(n));
    }
    std::string first = req.substr(0, req.find("\r\n"));
    std::string path = first.substr(first.find(' ') + 1);
    path = path.substr(0, path.find(' '));
    std::string accept;
    if (auto at = req.find("\r\nAccept: "); at != std::string::npos) {
      auto start = at + 10;
      accept = req.substr(start, req.find("\r\n", start) - start);
    }
    Route r;
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(first.substr(0, first.rfind(' ')) + "|" + accept);
      auto it = routes_.find(path);
      if (it == routes_.end()) {
        r = Route{404, "Not Found", "no such file"};
      } else {
        r = it->second;
      }
    }
    std::string head = "HTTP/1.1 " + std::to_string(r.status) + " " + r.reason + "\r\nConnection: close\r\n";
    if (r.declared_length) {
      head += "Content-Length: " + std::to_string(*r.declared_length) + "\r\n";
    } else if (r.content_length && r.mode == Route::Mode::Normal) {
      head += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
    }
    if (!r.location.empty()) head += "Location: " + r.location + "\r\n";
    head += "\r\n";
    switch (r.mode) {
      case Route::Mode::Stall:
        // Until the client gives up (or the server stops).
        while (!stop_ && open(c)) {
        }
        return;
      case Route::Mode::Endless:
        send_all(c, head);
        while (!stop_ && send_all(c, r.body)) {
        }
        return;
      case Route::Mode::Trickle:
        send_all(c, head);
        for (char byte : r.body) {
          if (!send_all(c, std::string(1, byte))) return;
          for (auto until = std::chrono::steady_clock::now() + r.gap; std::chrono::steady_clock::now() < until;)
            if (stop_ || !open(c)) return;
        }
        return;
      case Route::Mode::Normal: break;
    }
    send_all(c, head);
    if (r.status == 204) return;
    if (r.piece == 0) {
      send_all(c, r.body);
      return;
    }
    for (std::size_t at = 0; at < r.body.size(); at += r.piece) {
      send_all(c, r.body.substr(at, r.piece));
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  // Waits up to 20 ms; false once the client has closed its end.
  static bool open(int c) {
    pollfd p{c, POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0) return true;
    char buf[256];
    return ::recv(c, buf, sizeof buf, MSG_DONTWAIT) > 0;
  }

  // False when the client is gone.
  static bool send_all(int c, const std::string& s) {
    std::size_t done = 0;
    while (done < s.size()) {
      ssize_t n = ::send(c, s.data() + done, s.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }

  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::map<std::string, Route> routes_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

}  // namespace testsupport

namespace testsupport {
// The tests talk to 127.0.0.1 only; a proxy from the developer's shell must not take them elsewhere.
inline void clear_proxy_env() {
  for (const char* v : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
    ::unsetenv(v);
  ::setenv("NO_PROXY", "*", 1);
}
}  // namespace testsupport
