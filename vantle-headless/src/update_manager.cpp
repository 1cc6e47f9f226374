/*
 * Takes a self-update from check to install by moving status along. check_now and
 * maybe_startup_check enter Checking and keep the receiver of the spawned check; poll turns its
 * result into Available, UpToDate or CheckFailed. start_install works from Available alone, and
 * poll follows its events to Installed or InstallFailed. Results wait in their channels until poll
 * is called again.
 */
#include "vantle/update_manager.hpp"

namespace vantle {

namespace {

bool busy(const UpdateStatus& s) { return s.is<UpdateStatus::Checking>() || s.is<UpdateStatus::Installing>(); }

}  // namespace

void UpdateManager::check_now() {
  if (busy(status)) return;
  status = {UpdateStatus::Checking{}};
  manual_check = true;
  check_rx = spawner.check(config);
  window_visible = true;
}

void UpdateManager::maybe_startup_check() {
  if (!startup_check_pending) return;
  if (busy(status)) return;  // stays armed; a later tick tries again
  startup_check_pending = false;
  status = {UpdateStatus::Checking{}};
  manual_check = false;
  check_rx = spawner.check(config);
}

void UpdateManager::start_install() {
  const auto* available = status.get<UpdateStatus::Available>();
  if (!available) return;
  // A copy, because available points into status and the next assignment destroys what it points
  // to.
  UpdateInfo info = available->info;
  status = {UpdateStatus::Installing{UpdateProgress{0, 0, std::nullopt, std::nullopt}}};
  install_rx = spawner.install(config, info);
}

void UpdateManager::poll() {
  if (check_rx) {
    // Receiving comes before the disconnect test, so a result sent just before the thread ended
    // still counts.
    if (auto result = check_rx->try_recv()) {
      check_rx.reset();
      std::visit(
          [&](auto& r) {
            using T = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<T, CheckResult::Failed>) {
              status = {UpdateStatus::CheckFailed{std::move(r.error)}};
            } else if constexpr (std::is_same_v<T, CheckResult::NothingNewer>) {
              status = {UpdateStatus::UpToDate{}};
            } else {
              status = {UpdateStatus::Available{std::move(r)}};
              // A startup check runs without opening the window; it appears once there is an
              // update to offer.
              if (!manual_check) window_visible = true;
            }
          },
          result->value);
    } else if (check_rx->disconnected()) {
      // The thread ended without its result; say so instead of checking for ever.
      check_rx.reset();
      if (status.is<UpdateStatus::Checking>()) status = {UpdateStatus::CheckFailed{kCheckLostText}};
    }
  }

  if (install_rx) {
    std::optional<std::optional<std::string>> finished;  // outer: seen; inner: error text
    // Drains all waiting events, so the latest progress wins and a Finished behind it is seen in
    // the same call.
    while (auto event = install_rx->try_recv()) {
      if (auto* p = std::get_if<UpdateInstallEvent::Progress>(&event->value)) {
        status = {UpdateStatus::Installing{p->progress}};
      } else {
        finished = std::get<UpdateInstallEvent::Finished>(event->value).error;
      }
    }
    if (!finished && install_rx->disconnected()) finished = std::optional<std::string>(kInstallLostText);
    if (finished) {
      install_rx.reset();
      if (*finished) {
        status = {UpdateStatus::InstallFailed{std::move(**finished)}};
      } else {
        status = {UpdateStatus::Installed{}};
      }
    }
  }
}

}  // namespace vantle
