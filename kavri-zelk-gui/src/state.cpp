#include "state.hpp"

#include <fmt/format.h>
#include <glib.h>

namespace zelk::gui {

std::pair<std::string, std::string> JobState::chip() const {
  switch (kind_) {
    case Kind::Analyzing: return {"analyzing", fmt::format("Analyzing {}/{}", done_, total_)};
    case Kind::Ready: return {"ready", "Ready"};
    case Kind::Processing: return {"processing", fmt::format("Processing {}/{}", done_, total_)};
    case Kind::Done: return {"done", "Done"};
    case Kind::RolledBack: return {"rolledback", "Rolled back"};
    case Kind::RollbackFound: return {"analyzing", "Rollback file found"};
    case Kind::Failed: return {"failed", "Failed"};
  }
  return {"", ""};
}

std::string Job::title() const {
  if (folders.empty()) return "Job";
  auto name = folders.front().filename();
  if (name.empty() || name == "..") return "Job";
  // Invalid UTF-8 shows as U+FFFD rather than breaking the page.
  const std::string raw = name.string();
  gchar* valid = g_utf8_make_valid(raw.data(), static_cast<gssize>(raw.size()));
  std::string out(valid);
  g_free(valid);
  return out;
}

std::string project_label(const std::optional<std::string>& name) {
  if (!name || *name == "_default") return "Default";
  return *name;
}

}  // namespace zelk::gui
