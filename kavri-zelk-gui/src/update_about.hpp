// The About page and the self-update in the root component: the About configuration, the update
// manager signal and the task that drives it.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "vantle/about_page.hpp"
#include "vantle/update_manager.hpp"
#include "webui/reactive.hpp"
#include "webui/runtime.hpp"

namespace zelk::gui {

struct AppConfig;

inline constexpr std::chrono::milliseconds kUpdatePollPeriod{500};

// The About page's texts, links and buttons for this build (website from the configuration).
vantle::AboutPageConfig about_page_config(const AppConfig& config);

// A hook: the update-manager signal, made once (the configuration's own signal when it has one,
// else a manager with the build's update settings).
webui::Signal<vantle::GuiUpdateManager>& update_manager_init(const AppConfig& config);

// A hook: every 500 ms on the UI thread, the first tick at once. The first tick arms the start-up
// check; every later one takes up what the threads sent, then starts the armed check when nothing
// runs, so the start-up check begins on the second tick. Each step is its own write of the signal.
template <class Manager>
void update_poll_task(webui::Signal<Manager> manager) {
  auto& first = webui::use_once<std::shared_ptr<bool>>([] { return std::make_shared<bool>(true); });
  webui::use_interval(kUpdatePollPeriod, [manager, first = first]() mutable {
    if (*first) {
      *first = false;
      manager.update([](Manager& m) { m.manager.startup_check_pending = true; });
      return;
    }
    manager.update([](Manager& m) { m.poll(); });
    manager.update([](Manager& m) { m.maybe_startup_check(); });
  });
}

}  // namespace zelk::gui
