// Opens the one window and runs the interface until it closes.
#include <cstdio>
#include <cstdlib>

#include "app.hpp"
#include "webui/gtk/window.hpp"
#include "zelk/ui_assets.hpp"

int main() {
  // Decoded before any window exists, so a bad icon ends the program with a message and a failure
  // code.
  auto icon = webui::gtk::Icon::decode(zelk::assets::icon_png());
  if (!icon) {
    std::fputs("embedded zelk_icon.png must decode\n", stderr);
    return EXIT_FAILURE;
  }
  webui::gtk::WindowOptions options;
  options.title = "Kavri | Zelk";
  options.width = 1440;
  options.height = 900;
  options.min_width = 1100;
  options.min_height = 700;
  options.icon = std::move(icon);
  const auto config = zelk::gui::default_app_config();
  // The callback holds its own copy of the configuration and builds the root component from it
  // when the window asks.
  return webui::gtk::run(std::move(options), [config] { return webui::component(zelk::gui::App, config); });
}
