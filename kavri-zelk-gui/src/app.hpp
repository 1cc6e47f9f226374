// The root component: the page layout, the state signal, the job-event channel.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "state.hpp"
#include "vantle/update_manager.hpp"
#include "webui/element.hpp"
#include "webui/reactive.hpp"

namespace zelk::gui {

using Clock = std::function<std::chrono::system_clock::time_point()>;

struct AppConfig {
  Clock now = [] { return std::chrono::system_clock::now(); };
  std::string website;  // the maker's website, shown in the footer
  // Tests hand in the state signal; otherwise App makes it from initial_state.
  std::optional<webui::Signal<AppState>> state;
  // Tests hand in the update manager; otherwise App makes one with the build's update settings.
  std::optional<webui::Signal<vantle::GuiUpdateManager>> update_manager;
};

// The build's configuration: the system clock and the build's website.
AppConfig default_app_config();

// Which dialogs the page mounts, by precedence: a set slash or rollback dialog holds back
// the others; a set wizard or learn dialog holds back the project dialog; a set project
// dialog also holds back the missing-essence dialog.
struct DialogMounts {
  bool slash = true;
  bool rollback = true;
  bool wizard = false;
  bool learn = false;
  bool variables_help = false;
  bool setup = false;
  bool project = false;
  bool essence = false;
  bool operator==(const DialogMounts&) const = default;
};
DialogMounts dialog_mounts(const AppState& s);

struct HeaderButtons {
  bool wizard_enabled = false;
  bool learn_enabled = false;
};
HeaderButtons header_buttons(const AppState& s);

// The UTC year of t; a clock before 1970 counts as 1970.
int footer_year(std::chrono::system_clock::time_point t);
std::string status_notice(int year, const std::string& website);
// "kavrion.example" of "https://kavrion.example/".
std::string website_host(const std::string& url);

std::string logo_data_url();
std::string icon_stylesheet();  // @font-face for 'Material Icons' and the .material-icons class
std::string app_stylesheet();   // the Outfit @font-face rules, then the application sheet

webui::El App(const AppConfig& config);
webui::El AppStyle();

}  // namespace zelk::gui
