// The GTK side of the runtime's seams: the main loop as a task queue, and the native services.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "webui/runtime.hpp"

namespace webui::gtk {

// Runs fn at a boundary where no exception may pass (a GLib callback). A broken program
// invariant stops the program with its message; other failures are logged.
void guarded(const std::function<void()>& fn);

class GtkLoop : public Loop {
 public:
  void post(std::function<void()> fn) override;
  TimerId add_timer(std::chrono::milliseconds period, std::function<void()> fn) override;
  void cancel_timer(TimerId id) override;
};

class GtkPlatform : public Platform {
 public:
  // Opened without a parent window; blocks in a nested main loop until it closes.
  std::optional<std::vector<std::string>> choose(const ChooserRequest& request) override;
  void open_uri(const std::string& uri) override;
  std::vector<std::string> opened;
  bool launch = true;
};

}  // namespace webui::gtk
