/*
 * Supplies the root component with the texts and links of the About page, built anew from the
 * configuration on each call, and with the update-manager signal, which is created once and then
 * shared by later calls.
 */
#include "update_about.hpp"

#include <fmt/format.h>

#include "app.hpp"

namespace zelk::gui {

vantle::AboutPageConfig about_page_config(const AppConfig& config) {
  // A copy, because trailing slashes are cut off before the page paths are appended: a site ending
  // in "//" still yields a single slash before "privacy".
  std::string site = config.website;
  while (!site.empty() && site.back() == '/') site.pop_back();
  vantle::AboutPageConfig c;
  c.title = "About Kavri | Zelk";
  c.app_name = "Kavri | Zelk";
  c.version = ZELK_VERSION;
  c.tagline = "MXF renaming for Avid OP-Atom workflows";
  c.description =
      "Kavri | Zelk renames Avid OP-Atom MXF media into package-based, human-readable names so camera cards, "
      "reels and edited material line up cleanly in the Avid environment.";
  c.features_title = "Key Features:";
  c.features = {"Package-name renaming from MXF metadata",
                "Resolution & codec recognition (DNxHD/HR, AVC-Intra, ProRes)", "Per-show project memory",
                "Rollback for every rename run"};
  if (!site.empty()) c.links.push_back({website_host(site), site});
  c.rights_notice = fmt::format("© {} Kavrion. All rights reserved.", footer_year(config.now()));
  c.buttons = vantle::AboutButtons::defaults();
  c.privacy_url = site + "/privacy";
  c.eula_url = site + "/eula";
  return c;
}

webui::Signal<vantle::GuiUpdateManager>& update_manager_init(const AppConfig& config) {
  return webui::use_once<webui::Signal<vantle::GuiUpdateManager>>([&] {
    // The configuration is consulted only while the signal is being made; a manager put there
    // later is not picked up.
    if (config.update_manager) return *config.update_manager;
    return webui::Signal<vantle::GuiUpdateManager>(vantle::GuiUpdateManager(vantle::build_updater_config()));
  });
}

}  // namespace zelk::gui
