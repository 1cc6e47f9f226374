// The framework's log: one line per event on standard output, INFO and above by default;
// WEBUI_LOG=debug|info|warn|error|off sets the threshold.
#pragma once

#include <string_view>

namespace webui {

enum class LogLevel { Debug = 0, Info = 1, Warn = 2, Error = 3, Off = 4 };

void log(LogLevel level, std::string_view message);
bool log_enabled(LogLevel level);

}  // namespace webui
