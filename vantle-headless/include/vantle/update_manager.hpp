#pragma once
// The self-update state machine. Lives on the UI thread; every result of the check and install
// threads arrives over a channel that poll() drains without waiting.

#include <optional>
#include <string>
#include <variant>

#include "vantle/update.hpp"

namespace vantle {

struct UpdateStatus {
  struct Idle {
    friend bool operator==(const Idle&, const Idle&) = default;
  };
  struct Checking {
    friend bool operator==(const Checking&, const Checking&) = default;
  };
  struct Available {
    UpdateInfo info;
    friend bool operator==(const Available&, const Available&) = default;
  };
  struct UpToDate {
    friend bool operator==(const UpToDate&, const UpToDate&) = default;
  };
  struct CheckFailed {
    std::string error;
    friend bool operator==(const CheckFailed&, const CheckFailed&) = default;
  };
  struct Installing {
    UpdateProgress progress;
    friend bool operator==(const Installing&, const Installing&) = default;
  };
  struct Installed {
    friend bool operator==(const Installed&, const Installed&) = default;
  };
  struct InstallFailed {
    std::string error;
    friend bool operator==(const InstallFailed&, const InstallFailed&) = default;
  };

  // Same order as the variant's alternatives.
  enum class Kind { Idle, Checking, Available, UpToDate, CheckFailed, Installing, Installed, InstallFailed };

  std::variant<Idle, Checking, Available, UpToDate, CheckFailed, Installing, Installed, InstallFailed> value;

  Kind kind() const { return static_cast<Kind>(value.index()); }
  template <class T>
  bool is() const {
    return std::holds_alternative<T>(value);
  }
  template <class T>
  const T* get() const {
    return std::get_if<T>(&value);
  }
  friend bool operator==(const UpdateStatus&, const UpdateStatus&) = default;
};

// How the manager starts its threads; tests pass fakes that hand back channels they feed.
struct UpdateSpawner {
  Receiver<CheckResult> (*check)(const UpdaterConfig&) = &Updater::spawn_check;
  Receiver<UpdateInstallEvent> (*install)(const UpdaterConfig&, const UpdateInfo&) = &Updater::spawn_install;
};

struct UpdateManager {
  std::optional<Receiver<CheckResult>> check_rx;
  std::optional<Receiver<UpdateInstallEvent>> install_rx;
  UpdateStatus status;
  UpdaterConfig config;
  bool manual_check = true;
  bool window_visible = false;
  bool startup_check_pending = false;
  UpdateSpawner spawner;

  UpdateManager() = default;
  explicit UpdateManager(UpdaterConfig cfg, UpdateSpawner spawn = {}) : config(std::move(cfg)), spawner(spawn) {}

  void check_now();
  void maybe_startup_check();
  void start_install();
  void poll();
};

// The value the root component keeps in its signal.
struct GuiUpdateManager {
  UpdateManager manager;

  GuiUpdateManager() = default;
  explicit GuiUpdateManager(UpdaterConfig cfg, UpdateSpawner spawn = {}) : manager(std::move(cfg), spawn) {}

  void poll() { manager.poll(); }
  void maybe_startup_check() { manager.maybe_startup_check(); }
};

// Texts given when a thread ended without its last message (its channel closed empty).
inline constexpr const char* kCheckLostText = "the update check ended without a result";
inline constexpr const char* kInstallLostText = "the update install ended without a result";

}  // namespace vantle
