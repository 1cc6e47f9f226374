#include "state.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "worker.hpp"
#include "zelk/paths.hpp"
#include "zelk/text.hpp"

namespace zelk::gui {

void Settings::apply_memory(const ProjectSettings& stored) {
  mode = stored.mode;
  pattern = stored.pattern;
  prefix = stored.prefix;
  res_marker = stored.res_marker;
  in_place = stored.in_place;
  operation = stored.operation;
  slash_mode = stored.slash_mode;
  slash_separator = stored.slash_separator;
  slash_remembered = stored.slash_remembered;
  convention = stored.convention;
  audio_channel_labels = stored.audio_channel_labels;
  audio_camera_keys = stored.audio_camera_keys;
  use_audio_labels = stored.use_audio_labels;
}

ProjectSettings Settings::to_project_settings() const {
  ProjectSettings out = ProjectSettings::defaults();
  out.mode = mode;
  out.pattern = pattern;
  out.prefix = prefix;
  out.res_marker = res_marker;
  out.in_place = in_place;
  out.operation = operation;
  out.slash_mode = slash_mode;
  out.slash_separator = slash_separator;
  out.slash_remembered = slash_remembered;
  out.convention = convention;
  out.audio_channel_labels = audio_channel_labels;
  out.audio_camera_keys = audio_camera_keys;
  out.use_audio_labels = use_audio_labels;
  return out;
}

Chip JobState::chip() const {
  struct Visitor {
    Chip operator()(const Analyzing& s) const {
      return {"analyzing", fmt::format("Analyzing {}/{}", s.done, s.total)};
    }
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
  auto name = paths::file_name(path);
  return name ? text::decode_lossy(*name) : std::string();
}

std::string Job::title() const {
  if (folders.empty()) return "Job";
  std::string name = file_name_text(folders.front());
  return name.empty() ? "Job" : name;
}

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

AppState initial_state() {
  AppState state;
  auto store = MemoryStore::open();
  if (!store.ok()) return state;
  if (auto stored = store->get(kDefaultProject); stored.ok() && stored->has_value()) {
    state.settings.apply_memory(**stored);
  }
  restore_last_project(state, *store);
  return state;
}

void persist_settings(const AppState& state) { persist_settings_as(state, state.project_key()); }

void persist_settings_as(const AppState& state, const std::string& project) {
  auto store = MemoryStore::open();
  if (!store.ok()) return;
  (void)store->save(project, state.settings.to_project_settings());
}

}  // namespace zelk::gui
