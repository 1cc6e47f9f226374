#pragma once
// A blocking HTTP(S) GET over libcurl: system CA certificates (or SSL_CERT_FILE / SSL_CERT_DIR),
// proxies from the environment, https only unless loopback http is allowed for tests.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "appimage_update/self_update.hpp"

namespace appimage_update::http {

struct Response {
  long status = 0;
  std::string reason;  // reason phrase of the status line; may be empty (HTTP/2)
  std::string body;    // empty when the request streamed into on_data
  std::optional<std::uint64_t> content_length;
};

struct Request {
  std::string url;
  std::string accept;
  RequestSettings settings;
  // When set, receives every piece of a 2xx body as it is read, with the Content-Length.
  std::function<void(const char*, std::size_t, std::optional<std::uint64_t>)> on_data;
};

// Fails only when no response was received; any status is a response.
zelk::Result<Response> get(const Request& request);

// "404 Not Found": the code and the reason phrase (a standard one when the server sent none).
std::string status_text(const Response& response);

}  // namespace appimage_update::http
