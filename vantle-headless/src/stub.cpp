/*
 * Empty bodies for the four UpdateManager methods: calls change nothing.
 */
#include "vantle/update_manager.hpp"
namespace vantle {
void UpdateManager::check_now() {}
void UpdateManager::maybe_startup_check() {}
void UpdateManager::start_install() {}
void UpdateManager::poll() {}
}  // namespace vantle
