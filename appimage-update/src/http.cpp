#include "http.hpp"

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string_view>

#include <curl/curl.h>
#include <fmt/format.h>

namespace appimage_update {

namespace {

constexpr const char* kDefaultCertFile = "/etc/ssl/certs/ca-certificates.crt";
constexpr const char* kDefaultCertDir = "/etc/ssl/certs";

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool is_loopback_host(std::string_view host) {
  return host == "127.0.0.1" || host == "localhost" || host == "[::1]" || host == "::1";
}

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct CurlPartDeleter {
  void operator()(char* p) const { curl_free(p); }
};

}  // namespace

zelk::Result<void> check_url(const std::string& url, const RequestSettings& settings) {
  std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
  if (!u) return zelk::Error::message("out of memory");
  if (CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME); rc != CURLUE_OK)
    return zelk::Error::message(curl_url_strerror(rc));
  char* scheme_raw = nullptr;
  char* host_raw = nullptr;
  if (curl_url_get(u.get(), CURLUPART_SCHEME, &scheme_raw, 0) != CURLUE_OK)
    return zelk::Error::message("URL without a scheme");
  std::unique_ptr<char, CurlPartDeleter> scheme(scheme_raw);
  std::string_view s = scheme.get();
  const bool loopback_http = s == "http" && settings.allow_loopback_http;
  if (s != "https" && !loopback_http)
    return zelk::Error::message(fmt::format("refusing the '{}' scheme: updates are fetched over https only", s));
  if (curl_url_get(u.get(), CURLUPART_HOST, &host_raw, 0) != CURLUE_OK)
    return zelk::Error::message("URL without a host");
  std::unique_ptr<char, CurlPartDeleter> host(host_raw);
  if (loopback_http && !is_loopback_host(host.get()))
    return zelk::Error::message("refusing the 'http' scheme: updates are fetched over https only");
  return zelk::ok();
}

namespace http {

namespace {

struct Transfer {
  const Request* request = nullptr;
  CURL* curl = nullptr;
  Response response;
};

size_t on_header(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * n);
  // A status line starts every response, also each one of a redirect chain; keep the last.
  if (line.starts_with("HTTP/")) {
    t->response.reason.clear();
    auto sp = line.find(' ');
    if (sp != std::string_view::npos) {
      auto sp2 = line.find(' ', sp + 1);
      if (sp2 != std::string_view::npos) {
        std::string_view reason = line.substr(sp2 + 1);
        while (!reason.empty() && (reason.back() == '\r' || reason.back() == '\n')) reason.remove_suffix(1);
        t->response.reason = std::string(reason);
      }
    }
  }
  return size * n;
}

size_t on_body(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t len = size * n;
  long status = 0;
  curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status > 299) return len;  // an error page: not read
  if (t->request->on_data) {
    curl_off_t cl = -1;
    curl_easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &cl);
    std::optional<std::uint64_t> total;
    if (cl >= 0) total = static_cast<std::uint64_t>(cl);
    t->request->on_data(data, len, total);
  } else {
    t->response.body.append(data, len);
  }
  return len;
}

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

zelk::Result<Response> get(const Request& request) {
  global_init();
  ZELK_TRY(check_url(request.url, request.settings));
  std::unique_ptr<CURL, EasyDeleter> curl(curl_easy_init());
  if (!curl) return zelk::Error::message("failed to start the HTTP client");
  Transfer t;
  t.request = &request;
  t.curl = curl.get();
  char errbuf[CURL_ERROR_SIZE] = {0};
  std::unique_ptr<curl_slist, ListDeleter> headers(
      curl_slist_append(nullptr, ("Accept: " + request.accept).c_str()));
  const char* protocols = request.settings.allow_loopback_http ? "http,https" : "https";

  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, protocols);
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);  // we run on worker threads
  curl_easy_setopt(c, CURLOPT_USERAGENT, "kavri-zelk-updater");
  // No overall limit (a package may be large on a slow line), but a dead connection ends.
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
  // Trusted certificates: the environment's choice, else the system store. Read, never set:
  // changing the environment of a running multi-threaded program is not safe.
  const char* cert_file = std::getenv("SSL_CERT_FILE");
  const char* cert_dir = std::getenv("SSL_CERT_DIR");
  curl_easy_setopt(c, CURLOPT_CAINFO, cert_file && *cert_file ? cert_file : kDefaultCertFile);
  curl_easy_setopt(c, CURLOPT_CAPATH, cert_dir && *cert_dir ? cert_dir : kDefaultCertDir);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);

  CURLcode rc = curl_easy_perform(c);
  if (rc != CURLE_OK) {
    std::string detail = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
    return zelk::Error::message(fmt::format("error sending request for url ({}): {}", request.url, detail));
  }
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &t.response.status);
  curl_off_t cl = -1;
  curl_easy_getinfo(c, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &cl);
  if (cl >= 0) t.response.content_length = static_cast<std::uint64_t>(cl);
  return std::move(t.response);
}

std::string status_text(const Response& r) {
  std::string_view reason = r.reason;
  if (reason.empty()) {
    switch (r.status) {
      case 400: reason = "Bad Request"; break;
      case 401: reason = "Unauthorized"; break;
      case 403: reason = "Forbidden"; break;
      case 404: reason = "Not Found"; break;
      case 410: reason = "Gone"; break;
      case 429: reason = "Too Many Requests"; break;
      case 500: reason = "Internal Server Error"; break;
      case 502: reason = "Bad Gateway"; break;
      case 503: reason = "Service Unavailable"; break;
      case 504: reason = "Gateway Timeout"; break;
      default: break;
    }
  }
  return reason.empty() ? std::to_string(r.status) : fmt::format("{} {}", r.status, reason);
}

}  // namespace http
}  // namespace appimage_update
