#pragma once
// A blocking HTTP(S) GET over libcurl: system CA certificates (or SSL_CERT_FILE / SSL_CERT_DIR),
// proxies from the environment, https only unless loopback http is allowed for tests. Every
// redirect is checked by the same scheme rule as the first URL; bodies are bounded in size.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "appimage_update/self_update.hpp"

namespace appimage_update::http {

struct Response {
  long status = 0;
  std::string reason;  // reason phrase of the status line; may be empty (HTTP/2)
  std::string body;    // empty when the request streamed into on_data, and for a status outside 2xx
  std::optional<std::uint64_t> content_length;
};

struct Request {
  std::string url;
  std::string accept;
  RequestSettings settings;
  // When set, receives every piece of a 2xx body as it is read, with the Content-Length.
  std::function<void(const char*, std::size_t, std::optional<std::uint64_t>)> on_data{};
  // A larger 2xx body (or Content-Length) ends the request; `what` names the body in the message.
  std::uint64_t max_body = 1ull << 20;
  const char* what = "response";
  // Time left for the whole request, redirects included. Without it the request ends only when
  // it stays below the settings' low-speed limit for their low-speed time.
  std::optional<std::chrono::milliseconds> timeout{};
  // The error text when the timeout or the low-speed limit ends the request.
  std::string timeout_message = "the server stopped answering";
};

// Fails only when no response was received; any status is a response.
zelk::Result<Response> get(const Request& request);

// "404 Not Found": the code and the reason phrase (a standard one when the server sent none).
std::string status_text(const Response& response);

// "1 MiB", "2 GiB", "1500 bytes": a limit for messages.
std::string size_text(std::uint64_t bytes);

}  // namespace appimage_update::http
