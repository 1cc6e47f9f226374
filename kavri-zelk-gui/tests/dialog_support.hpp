#pragma once
// Helpers of the dialog tests: an analysed job, what the project database holds, control properties.

#include <optional>
#include <string>
#include <vector>

#include "support.hpp"

namespace zelk::gui::test {

// Job 0, selected and analysed with these files.
inline AppState analysed(std::vector<MxfFile> files, Settings settings = {}) {
  AppState s;
  s.settings = std::move(settings);
  Job job = make_job(0, JobState::Ready{});
  job.analysis = Analysis{};
  job.analysis->files = std::move(files);
  s.jobs.push_back(std::move(job));
  s.selected_job = 0;
  s.next_job_id = 1;
  return s;
}

// The settings row of a project in the database ZELK_MEMORY_DB names.
inline std::optional<ProjectSettings> stored(const std::string& project) {
  auto store = MemoryStore::open();
  EXPECT_TRUE(store.ok());
  if (!store.ok()) return std::nullopt;
  auto got = store->get(project);
  EXPECT_TRUE(got.ok());
  return got.ok() ? *got : std::nullopt;
}

inline bool flag_prop(const webui::El& el, const std::string& name) {
  auto it = el.props().find(name);
  return it != el.props().end() && it->second.flag;
}

inline std::string text_prop(const webui::El& el, const std::string& name) {
  auto it = el.props().find(name);
  return it == el.props().end() ? std::string() : it->second.text;
}

}  // namespace zelk::gui::test
