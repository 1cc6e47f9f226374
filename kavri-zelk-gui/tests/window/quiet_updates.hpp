#pragma once
// An update manager whose checks start no thread, so that window tests make no network request.

#include "vantle/update_manager.hpp"
#include "webui/reactive.hpp"

namespace zelk::gui::test {

inline vantle::Receiver<vantle::CheckResult> no_check(const vantle::UpdaterConfig&) {
  return std::move(vantle::channel<vantle::CheckResult>().second);
}

inline webui::Signal<vantle::GuiUpdateManager> quiet_update_manager() {
  vantle::UpdateSpawner spawner;
  spawner.check = &no_check;
  return webui::Signal<vantle::GuiUpdateManager>(vantle::GuiUpdateManager(vantle::build_updater_config(), spawner));
}

}  // namespace zelk::gui::test
