#pragma once
// The build's update settings, the records of the self-update and the check and install threads.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "appimage_update/self_update.hpp"
#include "vantle/channel.hpp"

namespace vantle {

struct UpdaterConfig {
  std::vector<std::string> endpoints;  // manifest URLs, tried in order
  std::string public_key;              // Base64 of the minisign public-key file
  std::string current_version;
  // The build keeps the defaults; tests allow loopback http and shorten the time limits.
  appimage_update::RequestSettings request;
  friend bool operator==(const UpdaterConfig&, const UpdaterConfig&) = default;
};

// The settings this build was configured with (endpoint, public key, version).
UpdaterConfig build_updater_config();

struct UpdateInfo {
  appimage_update::Release update;  // handed back whole to the install
  std::string version;
  std::optional<std::string> published;
  std::optional<std::string> notes;

  static UpdateInfo from_update(appimage_update::Release release);
  friend bool operator==(const UpdateInfo&, const UpdateInfo&) = default;
};

struct UpdateProgress {
  std::uint64_t downloaded = 0;
  std::uint8_t phase = 0;  // 0 preparing, 1 downloading, 2 verifying, 3 installing
  std::optional<std::uint64_t> total;
  std::optional<std::chrono::nanoseconds> elapsed;

  // downloaded / total in 0..1; none without a non-zero total.
  std::optional<float> fraction() const;
  // Time left at the average rate so far; none while it cannot be estimated.
  std::optional<std::chrono::nanoseconds> estimated_remaining() const;
  friend bool operator==(const UpdateProgress&, const UpdateProgress&) = default;
};

struct UpdateInstallEvent {
  struct Progress {
    UpdateProgress progress;
    friend bool operator==(const Progress&, const Progress&) = default;
  };
  struct Finished {
    std::optional<std::string> error;  // none on success
    friend bool operator==(const Finished&, const Finished&) = default;
  };
  std::variant<Progress, Finished> value;
  friend bool operator==(const UpdateInstallEvent&, const UpdateInstallEvent&) = default;
};

// The one message of a check thread.
struct CheckResult {
  struct Failed {
    std::string error;
    friend bool operator==(const Failed&, const Failed&) = default;
  };
  struct NothingNewer {
    friend bool operator==(const NothingNewer&, const NothingNewer&) = default;
  };
  std::variant<Failed, NothingNewer, UpdateInfo> value;
  friend bool operator==(const CheckResult&, const CheckResult&) = default;
};

struct Updater {
  // Each starts one detached thread; the program stops with "failed to spawn thread" if it cannot.
  static Receiver<CheckResult> spawn_check(const UpdaterConfig& config);
  static Receiver<UpdateInstallEvent> spawn_install(const UpdaterConfig& config, const UpdateInfo& info);

  // The thread bodies, run on the calling thread (used by the spawns and by tests).
  static CheckResult run_check(const UpdaterConfig& config);
  static void run_install(const appimage_update::Release& release, const Sender<UpdateInstallEvent>& tx);
};

}  // namespace vantle
