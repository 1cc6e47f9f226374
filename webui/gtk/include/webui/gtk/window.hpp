// The window shell: one GTK 3 window holding one WebKitGTK web view that shows the page of a
// root component. Everything here runs on the GTK main thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "webui/runtime.hpp"

// GTK's and WebKit's own struct tags, declared as their headers do so that this one needs neither.
// NOLINTBEGIN(bugprone-reserved-identifier)
typedef struct _GdkPixbuf GdkPixbuf;
typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;
// NOLINTEND(bugprone-reserved-identifier)

namespace webui::gtk {

// A decoded image (the window icon).
class Icon {
 public:
  // Nothing when the bytes are not an image GdkPixbuf can read.
  static std::optional<Icon> decode(std::span<const unsigned char> bytes);
  int width() const;
  int height() const;
  GdkPixbuf* pixbuf() const { return pixbuf_.get(); }

 private:
  std::shared_ptr<GdkPixbuf> pixbuf_;
};

struct WindowOptions {
  std::string title;
  int width = 1440;  // inner size, logical pixels
  int height = 900;
  int min_width = 1100;
  int min_height = 700;
  std::optional<Icon> icon;
  // Tests turn this off: links are then only recorded, no browser starts.
  bool launch_links = true;
};

// Forces the X11 backend (and, under Wayland, WebKit's non-DMA-BUF renderer). Must run before
// GTK is initialised; run() does it.
void prepare_environment();

class Window {
 public:
  // GTK must be initialised. The root renders once the page script reports ready.
  Window(WindowOptions options, RootFn root);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  void show();
  Runtime& runtime();

  // ---- For tests and benchmarks. ----
  GtkWidget* gtk_window() const;
  WebKitWebView* web_view() const;
  bool page_ready() const;
  // The last patch batch the page reported applied, and how long applying it took there.
  std::uint64_t applied_batch() const;
  double last_apply_ms() const;
  // Iterates the main loop until the page has applied every patch the runtime sent.
  bool settle(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Iterates the main loop until pred holds or the timeout passes; returns pred().
  bool wait_until(const std::function<bool()>& pred, std::chrono::milliseconds timeout);
  // The page's DOM below its root, as to_dom_json writes trees (through the bridge).
  std::optional<nlohmann::json> dump_dom(std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // Runs a script of the test's own and returns its result as JSON text.
  std::optional<std::string> eval_for_test(const std::string& script,
                                           std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // The path GTK's drag data takes into the runtime (a text/uri-list).
  void deliver_uri_list(const std::vector<std::string>& uris);
  // Navigations refused since the page loaded, and links handed to the default browser.
  const std::vector<std::string>& refused_navigations() const;
  const std::vector<std::string>& opened_links() const;
  // Saves the window's contents as a PNG; false when it could not.
  bool snapshot_png(const std::string& path);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// Prepares the environment, initialises GTK, opens the window with the root component and runs
// the main loop until the window closes. Returns the process exit status.
int run(WindowOptions options, RootFn root);

}  // namespace webui::gtk
