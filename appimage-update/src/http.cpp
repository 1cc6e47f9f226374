/*
 * Performs a blocking GET on one libcurl easy handle and turns the outcome into a Response or an
 * error text. The scheme rule runs on the first URL and again on each redirect target, because get
 * follows redirects in its own loop. During a transfer libcurl calls the header and body
 * callbacks, which share one Transfer per hop: they fill the response, count bytes and record why
 * they stopped. get reads that record before libcurl's result code, since a stop by a callback
 * reaches libcurl only as a write error.
 */
#include "http.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <string_view>

#include <curl/curl.h>
#include <fmt/format.h>

namespace appimage_update {

namespace {

constexpr const char* kDefaultCertFile = "/etc/ssl/certs/ca-certificates.crt";
constexpr const char* kDefaultCertDir = "/etc/ssl/certs";

// libcurl wants its global state set up before the first easy handle; the once flag lets several
// threads enter get together while a single one does the setup and the others wait for it.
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
  // The flag lets the parser accept schemes libcurl cannot fetch, so such a URL gets the message
  // of the scheme rule below instead of a parser error.
  if (CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME); rc != CURLUE_OK)
    return zelk::Error::message(curl_url_strerror(rc));
  char* scheme_raw = nullptr;
  char* host_raw = nullptr;
  if (curl_url_get(u.get(), CURLUPART_SCHEME, &scheme_raw, 0) != CURLUE_OK)
    return zelk::Error::message("URL without a scheme");
  // curl_url_get allocates each part for the caller. Owning it at once frees it on every return
  // below, and the view taken from it stays valid until the function ends.
  std::unique_ptr<char, CurlPartDeleter> scheme(scheme_raw);
  std::string_view s = scheme.get();
  const bool loopback_http = s == "http" && settings.allow_loopback_http;
  if (s != "https" && !loopback_http)
    return zelk::Error::message(fmt::format("refusing the '{}' scheme: updates are fetched over https only", s));
  if (curl_url_get(u.get(), CURLUPART_HOST, &host_raw, 0) != CURLUE_OK)
    return zelk::Error::message("URL without a host");
  std::unique_ptr<char, CurlPartDeleter> host(host_raw);
  // The host matters only for http, so an https URL is accepted here whatever its host.
  if (loopback_http && !is_loopback_host(host.get()))
    return zelk::Error::message("refusing the 'http' scheme: updates are fetched over https only");
  return zelk::ok();
}

std::string url_file_name(const std::string& url) {
  std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
  char* path_raw = nullptr;
  if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK ||
      curl_url_get(u.get(), CURLUPART_PATH, &path_raw, 0) != CURLUE_OK)
    return {};
  std::unique_ptr<char, CurlPartDeleter> path(path_raw);
  std::string_view p = path.get();
  // The segment is cut out before decoding, so an encoded '/' stays part of the name.
  std::string_view segment = p.substr(p.rfind('/') + 1);
  int len = 0;
  std::unique_ptr<char, CurlPartDeleter> decoded(
      curl_easy_unescape(nullptr, segment.data(), static_cast<int>(segment.size()), &len));
  if (!decoded) return {};
  // The decoded length is used instead of the terminator, because %00 decodes to a zero byte
  // inside the name.
  return std::string(decoded.get(), static_cast<std::size_t>(len));
}

namespace http {

namespace {

constexpr long kMaxRedirects = 10;
constexpr std::chrono::milliseconds kConnectTimeout{30'000};

// Why a callback ended the transfer early (a short count makes libcurl stop).
enum class Stop { None, SkippedBody, TooLarge, OverLength, Failed };

// State of one hop, living on get's stack while libcurl runs. The callbacks receive its address as
// their user pointer; request and curl are borrowed, not owned.
struct Transfer {
  const Request* request = nullptr;
  CURL* curl = nullptr;
  Response response;
  std::uint64_t received = 0;
  Stop stop = Stop::None;
  std::exception_ptr failure;  // what a hook threw; never let through libcurl's C frames
};

bool success(long status) { return status >= 200 && status <= 299; }

// libcurl reports -1 when the response announced no length, which becomes nullopt here so that it
// cannot be mistaken for a length of 0.
std::optional<std::uint64_t> content_length(CURL* c) {
  curl_off_t cl = -1;
  curl_easy_getinfo(c, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &cl);
  if (cl < 0) return std::nullopt;
  return static_cast<std::uint64_t>(cl);
}

// False (and the reason noted) when `more` bytes would take the body past what it may be.
bool body_fits(Transfer& t, std::uint64_t more) {
  const auto total = content_length(t.curl);
  if (total && *total > t.request->max_body) return t.stop = Stop::TooLarge, false;
  // received never exceeds max_body, because bytes are added only after this check has passed, so
  // the subtraction cannot wrap. A body of exactly max_body bytes still fits.
  if (more > t.request->max_body - t.received) return t.stop = Stop::TooLarge, false;
  // The min keeps the unsigned subtraction from going below zero. With a Content-Length of 100 and
  // 80 bytes received, 20 more pass and 30 more stop the transfer.
  if (total && more > *total - std::min(*total, t.received)) return t.stop = Stop::OverLength, false;
  return true;
}

size_t on_header(char* data, size_t size, size_t n, void* user) noexcept {
  auto* t = static_cast<Transfer*>(user);
  try {
    std::string_view line(data, size * n);
    // A status line starts every response, also each interim one; keep the last.
    if (line.starts_with("HTTP/")) {
      // Cleared first, so that a status line without a phrase does not keep the phrase of an
      // interim response before it.
      t->response.reason.clear();
      auto sp = line.find(' ');
      if (sp != std::string_view::npos) {
        auto sp2 = line.find(' ', sp + 1);
        if (sp2 != std::string_view::npos) {
          // For "HTTP/1.1 404 Not Found" the phrase begins after the second space; the line still
          // carries its line ending, which is trimmed off.
          std::string_view reason = line.substr(sp2 + 1);
          while (!reason.empty() && (reason.back() == '\r' || reason.back() == '\n')) reason.remove_suffix(1);
          t->response.reason = std::string(reason);
        }
      }
    } else if (line == "\r\n" || line == "\n") {
      // End of the headers: an announced length over the limit is refused before any body.
      long status = 0;
      curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
      if (success(status) && !body_fits(*t, 0)) return 0;
    }
    return size * n;
  } catch (...) {
    // The callback is called from C code, so an exception is stored here and turned into text by
    // get once libcurl has returned.
    t->stop = Stop::Failed;
    t->failure = std::current_exception();
    return 0;
  }
}

size_t on_body(char* data, size_t size, size_t n, void* user) noexcept {
  auto* t = static_cast<Transfer*>(user);
  const size_t len = size * n;
  long status = 0;
  curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
  // An error page or a redirect's body is not read at all: it may be endless.
  if (!success(status)) return t->stop = Stop::SkippedBody, 0;
  if (!body_fits(*t, len)) return 0;
  try {
    // Counted before the hook runs, so the next size check includes this piece.
    t->received += len;
    if (t->request->on_data) {
      t->request->on_data(data, len, content_length(t->curl));
    } else {
      t->response.body.append(data, len);
    }
    return len;
  } catch (...) {
    t->stop = Stop::Failed;
    t->failure = std::current_exception();
    return 0;
  }
}

// bad_alloc is caught ahead of std::exception, its base, to give a readable text instead of the
// library's own what().
std::string failure_text(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::bad_alloc&) {
    return "not enough memory";
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown failure";
  }
}

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

// Picks the largest unit that divides the count exactly, so no rounding occurs: 1048576 gives "1
// MiB", 1572864 gives "1536 KiB" and 1500 gives "1500 bytes".
std::string size_text(std::uint64_t bytes) {
  constexpr std::uint64_t kMiB = 1ull << 20, kGiB = 1ull << 30, kKiB = 1ull << 10;
  if (bytes >= kGiB && bytes % kGiB == 0) return fmt::format("{} GiB", bytes / kGiB);
  if (bytes >= kMiB && bytes % kMiB == 0) return fmt::format("{} MiB", bytes / kMiB);
  if (bytes >= kKiB && bytes % kKiB == 0) return fmt::format("{} KiB", bytes / kKiB);
  return fmt::format("{} bytes", bytes);
}

zelk::Result<Response> get(const Request& request) {
  global_init();
  ZELK_TRY(check_url(request.url, request.settings));
  std::unique_ptr<CURL, EasyDeleter> curl(curl_easy_init());
  if (!curl) return zelk::Error::message("failed to start the HTTP client");
  char errbuf[CURL_ERROR_SIZE] = {0};
  std::unique_ptr<curl_slist, ListDeleter> headers(curl_slist_append(nullptr, ("Accept: " + request.accept).c_str()));
  const char* protocols = request.settings.allow_loopback_http ? "http,https" : "https";
  using Clock = std::chrono::steady_clock;
  const bool limited = request.timeout.has_value();
  // Fixed once before the loop, so all redirects draw on the same time budget. The value means
  // nothing unless limited is true.
  const Clock::time_point deadline = Clock::now() + request.timeout.value_or(std::chrono::milliseconds(0));
  const RequestSettings& settings = request.settings;

  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, protocols);
  // Redirects are followed here, one by one, so that each target passes the scheme rule.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);  // we run on worker threads
  curl_easy_setopt(c, CURLOPT_USERAGENT, "kavri-zelk-updater");
  // Trusted certificates: the environment's choice, else the system store. Read, never set:
  // changing the environment of a running multi-threaded program is not safe.
  const char* cert_file = std::getenv("SSL_CERT_FILE");
  const char* cert_dir = std::getenv("SSL_CERT_DIR");
  curl_easy_setopt(c, CURLOPT_CAINFO, cert_file && *cert_file ? cert_file : kDefaultCertFile);
  curl_easy_setopt(c, CURLOPT_CAPATH, cert_dir && *cert_dir ? cert_dir : kDefaultCertDir);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_body);
  if (!limited) {
    // No overall limit (a package may be large on a slow line), but a crawl or a stall ends.
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(kConnectTimeout.count()));
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, settings.low_speed_limit);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(settings.low_speed_time.count()));
  }

  std::string url = request.url;
  for (long hop = 0;; ++hop) {
    // Fresh for each hop, so the byte count, stop reason and reason phrase of a redirect do not
    // carry over into the next response.
    Transfer t;
    t.request = &request;
    t.curl = c;
    errbuf[0] = 0;
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    if (limited) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      // Must return here at zero: libcurl reads a timeout of 0 as no timeout at all, which would
      // lift the limit just as the time runs out.
      if (left.count() <= 0) return zelk::Error::message(request.timeout_message);
      curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
      curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::min(left, kConnectTimeout).count()));
    }

    CURLcode rc = curl_easy_perform(c);
    switch (t.stop) {
      case Stop::None:
      case Stop::SkippedBody: break;
      case Stop::TooLarge:
        return zelk::Error::message(fmt::format("the {} is larger than {}", request.what, size_text(request.max_body)));
      case Stop::OverLength:
        return zelk::Error::message(fmt::format("the server sent more of the {} than its Content-Length of {} bytes",
                                                request.what, content_length(c).value_or(0)));
      case Stop::Failed:
        return zelk::Error::message(fmt::format("reading the {} failed: {}", request.what, failure_text(t.failure)));
    }
    if (rc == CURLE_OPERATION_TIMEDOUT) {
      curl_off_t connected = 0;
      curl_easy_getinfo(c, CURLINFO_CONNECT_TIME_T, &connected);
      // Without an overall limit, a nonzero connect time means the connection stood and the
      // low-speed rule ended it. A failure to connect in time has a connect time of 0 and falls
      // through to the general error.
      if (limited || connected > 0) return zelk::Error::message(request.timeout_message);
    }
    // A write error after SkippedBody is the stop on_body asked for on a status outside 2xx. The
    // headers did arrive, so it counts as a response and not as a failure.
    if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && t.stop == Stop::SkippedBody)) {
      std::string detail = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
      return zelk::Error::message(fmt::format("error sending request for url ({}): {}", url, detail));
    }
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &t.response.status);
    t.response.content_length = content_length(c);

    char* next = nullptr;
    if (t.response.status >= 300 && t.response.status <= 399 &&
        curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &next) == CURLE_OK && next) {
      // hop starts at 0, so ten redirects are followed (hops 0 to 9) and an eleventh, seen at hop
      // 10, is an error.
      if (hop + 1 > kMaxRedirects)
        return zelk::Error::message(
            fmt::format("error sending request for url ({}): more than {} redirects", request.url, kMaxRedirects));
      // Copied because libcurl owns the text behind next and may release it when the handle is
      // used again.
      std::string target = next;
      if (auto ok = check_url(target, settings); !ok)
        return zelk::Error::message(fmt::format("error sending request for url ({}): redirect to '{}' refused: {}",
                                                request.url, target, ok.error().display()));
      url = std::move(target);
      continue;
    }
    return std::move(t.response);
  }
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
  // A code outside the table with no phrase from the server prints as the bare number, for example
  // "418".
  return reason.empty() ? std::to_string(r.status) : fmt::format("{} {}", r.status, reason);
}

}  // namespace http
}  // namespace appimage_update
