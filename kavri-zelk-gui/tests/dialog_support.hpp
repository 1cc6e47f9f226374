#pragma once
// Helpers of the dialog tests: element trees, analysed jobs, what the project database holds.

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "events.hpp"
#include "state.hpp"
#include "support.hpp"
#include "webui/element.hpp"

namespace zelk::gui::test {

// The reducer's road: the job's analysis arrives.
inline void finish_analysis(AppState& s, JobId id, Analysis analysis) {
  apply_event(s, JobEvent{JobEvent::AnalysisFinished{id, std::move(analysis)}});
}

// Listed jobs, still analysing.
inline AppState with_jobs(std::initializer_list<JobId> ids) {
  AppState s;
  for (JobId id : ids) {
    Job job;
    job.id = id;
    job.folders = {"/media/card" + std::to_string(id)};
    s.jobs.push_back(std::move(job));
  }
  return s;
}

// "tag.class.class" of an element, with "#key" when it carries a list key.
inline std::string outline(const webui::El& el) {
  std::string out = el.tag();
  std::string classes = el.attr_value("class");
  for (char& c : classes) {
    if (c == ' ') c = '.';
  }
  if (!classes.empty()) out += "." + classes;
  if (el.list_key()) out += "#" + *el.list_key();
  return out;
}

// The outlines of an element's child elements, in order; text children are left out.
inline std::vector<std::string> child_outlines(const webui::El& el) {
  std::vector<std::string> out;
  for (const webui::El& kid : el.kids()) {
    if (kid.kind() == webui::El::Kind::Element) out.push_back(outline(kid));
  }
  return out;
}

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
