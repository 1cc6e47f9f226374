/*
 * Turns parts of the interface state into text for the views and looks jobs up by id. A chip
 * follows from whichever alternative the job's state variant holds, and a title from the job's
 * first folder. The selection is kept as an id and resolved on each call, so an id without a
 * listed job reads as no selection.
 */
#include "state.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string_view>

#include "zelk/paths.hpp"
#include "zelk/text.hpp"

namespace zelk::gui {

Chip JobState::chip() const {
  struct Visitor {
    Chip operator()(const Analyzing& s) const { return {"analyzing", fmt::format("Analyzing {}/{}", s.done, s.total)}; }
    Chip operator()(const Ready&) const { return {"ready", "Ready"}; }
    Chip operator()(const Processing& s) const {
      return {"processing", fmt::format("Processing {}/{}", s.done, s.total)};
    }
    Chip operator()(const Done&) const { return {"done", "Done"}; }
    Chip operator()(const RolledBack&) const { return {"rolledback", "Rolled back"}; }
    // Shares the colours of a job being analysed.
    Chip operator()(const RollbackFound&) const { return {"analyzing", "Rollback file found"}; }
    Chip operator()(const Failed&) const { return {"failed", "Failed"}; }
  };
  return std::visit(Visitor{}, v);
}

std::string file_name_text(const fs::path& path) {
  // Mostly a plain name after the last separator: that is the last component as it stands.
  const std::string_view text = path.native();
  // Without a separator rfind returns npos, and npos + 1 wraps to 0, so a bare name is taken
  // whole. "/cards/A001" gives "A001"; "/cards/A001/" gives an empty part and is left to
  // paths::file_name below.
  const std::string_view last = text.substr(text.rfind('/') + 1);
  if (!last.empty() && last != "." && last != "..") return text::decode_lossy(last);
  auto name = paths::file_name(path);
  return name ? text::decode_lossy(*name) : std::string();
}

std::string Job::title() const {
  if (folders.empty()) return "Job";
  std::string name = file_name_text(folders.front());
  return name.empty() ? "Job" : name;
}

// The pointer leads into the jobs vector, so adding or removing jobs can leave it dangling; keep
// the id and look it up again.
Job* AppState::find_job(JobId id) {
  auto it = std::find_if(jobs.begin(), jobs.end(), [id](const Job& j) { return j.id == id; });
  return it == jobs.end() ? nullptr : &*it;
}

const Job* AppState::find_job(JobId id) const { return const_cast<AppState*>(this)->find_job(id); }

const Job* AppState::selected() const { return selected_job ? find_job(*selected_job) : nullptr; }

std::string AppState::project_key() const { return current_project.value_or(std::string(kDefaultProject)); }

std::string project_label(const std::optional<std::string>& name) {
  if (!name || *name == kDefaultProject) return "Default";
  return *name;
}

}  // namespace zelk::gui
