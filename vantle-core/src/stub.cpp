/*
 * Defines the update functions with fixed results and starts no thread: a check finds nothing
 * newer, an install does nothing, and progress has no estimate. It defines the same functions as
 * update.cpp, so a program can link only one of the two.
 */
#include "vantle/update.hpp"
namespace vantle {
UpdaterConfig build_updater_config() { return {{ZELK_UPDATE_ENDPOINT}, ZELK_UPDATE_PUBLIC_KEY, ZELK_VERSION, false}; }
UpdateInfo UpdateInfo::from_update(appimage_update::Release r) { return {std::move(r), {}, {}, {}}; }
std::optional<float> UpdateProgress::fraction() const { return std::nullopt; }
std::optional<std::chrono::nanoseconds> UpdateProgress::estimated_remaining() const { return std::nullopt; }
// The sender dies with the temporary pair, so the receiver reports disconnected at once.
Receiver<CheckResult> Updater::spawn_check(const UpdaterConfig&) { return channel<CheckResult>().second; }
Receiver<UpdateInstallEvent> Updater::spawn_install(const UpdaterConfig&, const UpdateInfo&) {
  return channel<UpdateInstallEvent>().second;
}
CheckResult Updater::run_check(const UpdaterConfig&) { return {CheckResult::NothingNewer{}}; }
void Updater::run_install(const appimage_update::Release&, const Sender<UpdateInstallEvent>&) {}
}  // namespace vantle
