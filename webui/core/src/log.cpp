/*
 * Prints timestamped messages to standard output when their level reaches a threshold taken from
 * the WEBUI_LOG environment variable. log() checks log_enabled() itself, before any formatting.
 */
#include "webui/log.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace webui {

namespace {
LogLevel threshold() {
  // Read once, on first use; later changes to the variable have no effect.
  static const LogLevel level = [] {
    const char* v = std::getenv("WEBUI_LOG");
    if (!v) return LogLevel::Info;
    if (!std::strcmp(v, "debug")) return LogLevel::Debug;
    if (!std::strcmp(v, "warn")) return LogLevel::Warn;
    if (!std::strcmp(v, "error")) return LogLevel::Error;
    if (!std::strcmp(v, "off")) return LogLevel::Off;
    // Matching is case-sensitive, so "DEBUG" lands here too.
    return LogLevel::Info;
  }();
  return level;
}

const char* name(LogLevel l) {
  switch (l) {
    case LogLevel::Debug: return "DEBUG";
    case LogLevel::Info: return "INFO";
    case LogLevel::Warn: return "WARN";
    case LogLevel::Error: return "ERROR";
    case LogLevel::Off: break;
  }
  return "";
}
}  // namespace

bool log_enabled(LogLevel level) { return level != LogLevel::Off && level >= threshold(); }

void log(LogLevel level, std::string_view message) {
  if (!log_enabled(level)) return;
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &tm);
  // A string_view need not end in a null byte, so its length is passed along.
  std::printf("%s %s webui: %.*s\n", stamp, name(level), static_cast<int>(message.size()), message.data());
  std::fflush(stdout);
}

}  // namespace webui
