#include "state.hpp"

#include <fmt/format.h>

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
  std::string raw = name.string(), out;
  for (std::size_t i = 0; i < raw.size();) {
    auto c = static_cast<unsigned char>(raw[i]);
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    bool ok = n > 0 && i + n <= raw.size();
    for (std::size_t k = 1; ok && k < n; ++k) ok = (static_cast<unsigned char>(raw[i + k]) >> 6) == 2;
    if (ok) {
      out.append(raw, i, n);
      i += n;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

std::string project_label(const std::optional<std::string>& name) {
  if (!name || *name == "_default") return "Default";
  return *name;
}

}  // namespace zelk::gui
