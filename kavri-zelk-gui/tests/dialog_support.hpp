#pragma once
// Element-tree helpers of the dialog tests.

#include <initializer_list>
#include <string>
#include <vector>

#include "events.hpp"
#include "state.hpp"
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

}  // namespace zelk::gui::test
