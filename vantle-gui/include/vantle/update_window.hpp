// The update window: the update manager's status in words, the available release, the install
// progress, and the Check Now / Install Update / Close buttons.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "webui/element.hpp"
#include "webui/reactive.hpp"

#include "vantle/theme.hpp"
#include "vantle/update_manager.hpp"

namespace vantle {

struct UpdateManagerWindowProps {
  webui::Signal<GuiUpdateManager> manager;
  bool operator==(const UpdateManagerWindowProps&) const = default;
};

struct UpdateManagerUiProps {
  webui::Signal<GuiUpdateManager> manager;
  bool operator==(const UpdateManagerUiProps&) const = default;
};

struct UpdateProgressUiProps {
  UpdateProgress progress;
  bool operator==(const UpdateProgressUiProps&) const = default;
};

// Renders nothing unless the manager's window_visible is set. A click beside the panel does
// nothing: only Close hides the window.
webui::El UpdateManagerWindow(const UpdateManagerWindowProps& props);
webui::El UpdateManagerUi(const UpdateManagerUiProps& props);
webui::El UpdateProgressUi(const UpdateProgressUiProps& props);

// "512 B", "1.5 KB", "3.2 MB", "1.00 GB" (units of 1024).
std::string format_bytes(std::uint64_t n);
// "59s", "1m 0s", "25h 1m" from the whole seconds of `left`.
std::string format_time_left(std::chrono::nanoseconds left);

// What the progress view shows for one report.
struct ProgressTexts {
  std::string title;
  std::string bar_label;
  std::string detail;
  std::uint32_t fill_percent = 0;
  bool operator==(const ProgressTexts&) const = default;
};
ProgressTexts progress_texts(const UpdateProgress& p);

}  // namespace vantle
