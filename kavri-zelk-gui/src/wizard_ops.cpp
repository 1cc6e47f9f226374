// The naming-convention wizard: learns from sample package names which segment means what, one name
// at a time, and puts the learned convention into the settings.

#include "wizard_ops.hpp"

#include <algorithm>
#include <string_view>

#include "events.hpp"
#include "learn_ops.hpp"
#include "naming_setup.hpp"
#include "settings_store.hpp"
#include "zelk/text.hpp"

namespace zelk::gui {

using convention::SegmentRole;

namespace {

// Splits at every delimiter, keeping empty parts (a doubled delimiter gives an empty part).
std::vector<std::string> split_at(std::string_view name, char32_t delimiter) {
  // The delimiter is one code point, so it is encoded first and matched as text; one outside ASCII
  // may take several bytes.
  const std::string delim = text::encode(delimiter);
  std::vector<std::string> parts;
  for (auto part : text::split(name, delim)) parts.emplace_back(part);
  return parts;
}

std::vector<SegmentRole> roles_of(const std::vector<WizardSegment>& segments) {
  std::vector<SegmentRole> roles;
  roles.reserve(segments.size());
  for (const auto& segment : segments) roles.push_back(segment.role);
  return roles;
}

// A convention can parse a name and still yield no component. wizard_after_analysis uses this to
// treat such a name as not yet readable.
bool has_any_member(const convention::ConventionComponents& c) {
  return c.project || c.series || c.date || c.camera || c.rx || c.timecode || c.take;
}

// The analysed files of a listed job, or nullptr when it is gone or has no analysis.
const std::vector<MxfFile>* job_files(const AppState& state, JobId id) {
  // The result points into the job's own analysis and is valid only while that job and its
  // analysis stay in place.
  const Job* job = state.find_job(id);
  return job && job->analysis ? &job->analysis->files : nullptr;
}

// resolved_name for many names with one engine.
class NameResolver {
 public:
  // The engine is built once from the settings as they are now, so a loop over many files does not
  // build it per name. Later changes to the settings do not reach it.
  explicit NameResolver(const Settings& settings) : engine_(make_naming_engine(settings)) {}
  std::string operator()(std::string_view name) const {
    if (engine_.ok()) return engine_->resolve_package_name(name);
    return std::string(name);
  }

 private:
  Result<NamingEngine, ErrorText> engine_;
};

}  // namespace

std::string resolved_name(const Settings& settings, std::string_view name) { return NameResolver(settings)(name); }

std::vector<WizardSegment> wizard_segment_roles(const std::vector<std::string>& parts, char32_t delimiter,
                                                const std::optional<NameConvention>& convention) {
  // Learned roles are assigned by position, so they fit only a name with the same delimiter and
  // the same number of parts. With a learned four-segment convention, "A_B_C" has three parts and
  // each role is guessed instead.
  const bool learned = convention && convention->delimiter == delimiter && convention->segments.size() == parts.size();
  std::vector<WizardSegment> segments;
  segments.reserve(parts.size());
  for (std::size_t i = 0; i < parts.size(); ++i) {
    segments.push_back({parts[i], learned ? convention->segments[i] : convention::guess(parts[i], i)});
  }
  return segments;
}

// Finds the first non-empty group whose resolved name equals the sample and names it as if the
// given roles were already learned. The sample must therefore be a resolved name, not a raw one;
// without a matching group the preview is empty.
std::string wizard_preview(const std::vector<MxfFile>& files, const Settings& settings, const std::string& sample,
                           const std::vector<WizardSegment>& segments) {
  const auto groups = grouping::group_files(files, resolution::kDefaultThresholdMbps);
  const NameResolver resolve(settings);
  auto group = std::find_if(groups.begin(), groups.end(),
                            [&](const FileGroup& g) { return !g.files.empty() && resolve(g.name) == sample; });
  if (group == groups.end()) return {};
  // The trial convention goes into a copy, so previewing leaves the real settings alone until the
  // user confirms.
  Settings own = settings;
  own.convention = NameConvention::from_sample(sample, roles_of(segments));
  return preview_name(*group, own, sample);
}

WizardDialog make_wizard_dialog(JobId job_id, const std::vector<MxfFile>& files, const Settings& settings,
                                std::vector<std::string> names) {
  WizardDialog w;
  w.job_id = job_id;
  if (names.empty()) return w;  // callers never pass none
  // The first name becomes the sample and the rest wait in their order: {"a", "b", "c"} gives
  // sample "a" and remaining {"b", "c"}. The front is moved from here, which is why the range
  // below starts at the second element.
  w.sample = std::move(names.front());
  w.remaining.assign(std::make_move_iterator(names.begin() + 1), std::make_move_iterator(names.end()));
  // A sample without a delimiter leaves the segments empty, so there are no roles to cycle.
  if (auto delimiter = convention::detect_delimiter(w.sample)) {
    w.segments = wizard_segment_roles(split_at(w.sample, *delimiter), *delimiter, settings.convention);
  }
  w.preview = wizard_preview(files, settings, w.sample, w.segments);
  return w;
}

std::optional<WizardDialog> wizard_after_analysis(const Settings& settings, JobId job_id,
                                                  const std::vector<MxfFile>& files) {
  if (settings.mode != "variables" || files.empty()) return std::nullopt;
  const NameResolver resolve(settings);
  std::vector<std::string> kept;
  for (const MxfFile& file : files) {
    std::string name = resolve(file.metadata.package_name);
    // Only names already kept are compared, which drops duplicates and preserves first-seen order.
    // A name rejected by a later test is simply tested again for its next file.
    if (std::find(kept.begin(), kept.end(), name) != kept.end()) continue;
    if (!convention::detect_delimiter(name)) continue;
    // A name that the built-in parser reads needs no teaching. The learned convention is asked
    // next, and its answer counts only if it found at least one component.
    if (mxf::parse_package_components_from(name)) continue;
    if (settings.convention) {
      auto read = convention::parse_with_convention(name, *settings.convention);
      if (read && has_any_member(*read)) continue;
    }
    kept.push_back(std::move(name));
  }
  if (kept.empty()) return std::nullopt;
  return make_wizard_dialog(job_id, files, settings, std::move(kept));
}

void offer_wizard(AppState& state, JobId job_id, const Analysis&) {
  // A wizard that is already open keeps its place, so an analysis finishing in the meantime cannot
  // discard the roles the user has set.
  if (state.wizard_dialog) return;
  // The stored analysis, not the event's: a job removed meanwhile gets no wizard.
  const auto* files = job_files(state, job_id);
  if (!files) return;
  state.wizard_dialog = wizard_after_analysis(state.settings, job_id, *files);
}

void open_wizard(webui::Signal<AppState>& state) {
  state.update([](AppState& s) {
    // The selected job goes first; without an analysis there, the first listed job that has one is
    // used. If there is none, the state stays as it is.
    const Job* job = s.selected();
    if (!job || !job->analysis) {
      auto it = std::find_if(s.jobs.begin(), s.jobs.end(), [](const Job& j) { return j.analysis.has_value(); });
      job = it == s.jobs.end() ? nullptr : &*it;
    }
    if (!job) return;
    const Settings settings = s.settings;
    const auto& files = job->analysis->files;

    const NameResolver resolve(settings);
    std::vector<std::string> names;
    for (const MxfFile& file : files) {
      std::string name = resolve(file.metadata.package_name);
      if (!convention::detect_delimiter(name)) continue;
      if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
    }
    // With no name to split there is nothing to ask, and a wizard still open from before is closed
    // too.
    if (names.empty()) {
      s.wizard_dialog.reset();
      return;
    }

    std::vector<WizardAngle> angles;
    for (const FileGroup& group : grouping::group_files(files, resolution::kDefaultThresholdMbps)) {
      const MxfFile* video = group.video_file();
      // Track numbers are turned into letters from 64 upwards, so track 0 would come out as "@";
      // groups without video or with that number belong to no angle.
      if (!video || video->track.number == 0) continue;
      // Track 1 gives 65, "A", and track 2 gives 66, "B".
      const std::string camera = text::encode(static_cast<char32_t>(64 + video->track.number));
      std::string name = resolve(group.name);
      auto angle = std::find_if(angles.begin(), angles.end(), [&](const WizardAngle& a) { return a.camera == camera; });
      if (angle == angles.end()) {
        angles.push_back({camera, {std::move(name)}, false});
      } else if (std::find(angle->names.begin(), angle->names.end(), name) == angle->names.end()) {
        angle->names.push_back(std::move(name));
      }
    }

    // A single angle leaves nothing to choose, so the picker appears only from two on; otherwise
    // the wizard starts directly with all delimited names.
    if (angles.size() >= 2) {
      std::stable_sort(angles.begin(), angles.end(),
                       [](const WizardAngle& a, const WizardAngle& b) { return a.camera < b.camera; });
      angles.front().selected = true;
      WizardDialog w;
      // The sample stays empty, which marks the picker step. wizard_confirm_selection builds its
      // list from the selected angles, not from these names.
      w.remaining = std::move(names);
      w.angles = std::move(angles);
      w.job_id = job->id;
      s.wizard_dialog = std::move(w);
    } else {
      s.wizard_dialog = make_wizard_dialog(job->id, files, settings, std::move(names));
    }
  });
}

void wizard_toggle_angle(webui::Signal<AppState>& state, std::size_t index) {
  state.update([&](AppState& s) {
    if (!s.wizard_dialog || !s.wizard_dialog->angles) return;
    auto& angles = *s.wizard_dialog->angles;
    if (index < angles.size()) angles[index].selected = !angles[index].selected;
  });
}

void wizard_confirm_selection(webui::Signal<AppState>& state) {
  state.update([](AppState& s) {
    if (!s.wizard_dialog || !s.wizard_dialog->angles) return;
    std::vector<std::string> names;
    for (const WizardAngle& angle : *s.wizard_dialog->angles) {
      if (!angle.selected) continue;
      for (const auto& name : angle.names) {
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
      }
    }
    // With no angle selected the picker stays open and waits for a choice.
    if (names.empty()) return;
    // Both values are read before the dialog is replaced: the new one starts from its defaults and
    // would lose learn_after.
    const bool learn_after = s.wizard_dialog->learn_after;
    const JobId id = s.wizard_dialog->job_id;
    if (const auto* files = job_files(s, id)) {
      s.wizard_dialog = make_wizard_dialog(id, *files, s.settings, std::move(names));
      s.wizard_dialog->learn_after = learn_after;
    } else {
      s.wizard_dialog.reset();
    }
  });
}

// The caller must already have taken the dialog out of the state, since the first return leaves
// state.wizard_dialog untouched. A convention stored before this call also prefills the next name
// when its delimiter and segment count match.
bool advance_wizard(AppState& state, WizardDialog finished) {
  if (finished.remaining.empty()) return true;
  const auto* files = job_files(state, finished.job_id);
  if (!files) {
    state.wizard_dialog.reset();
    return true;
  }
  state.wizard_dialog = make_wizard_dialog(finished.job_id, *files, state.settings, std::move(finished.remaining));
  // The flag is carried from name to name by hand, while remember starts as true again for each
  // one.
  state.wizard_dialog->learn_after = finished.learn_after;
  return false;
}

namespace {

// Takes the wizard out, lets `step` act on it (false: the wizard just ends), moves on to the next
// name, and once the wizard has ended opens the learn dialog when it was asked to.
template <class Step>
void finish_step(webui::Signal<AppState>& state, Step step) {
  // These outlive the update because the learn dialog is opened after it, when the wizard they
  // came from is gone.
  bool ended = false;
  bool learn_after = false;
  state.update([&](AppState& s) {
    if (!s.wizard_dialog) return;
    WizardDialog w = std::move(*s.wizard_dialog);
    s.wizard_dialog.reset();
    // Returning here leaves ended false, so the remaining names are dropped, nothing is saved and
    // no learn dialog follows.
    if (!step(s, w)) return;
    // Both flags are copied out first because the next call moves the whole dialog away.
    const bool remember = w.remember;
    learn_after = w.learn_after;
    ended = advance_wizard(s, std::move(w));
    if (remember) persist_settings(s);
  });
  // The learn dialog takes its own write access.
  if (ended && learn_after) open_learn_dialog(state);
}

}  // namespace

void wizard_dialog_ok(webui::Signal<AppState>& state) {
  finish_step(state, [](AppState& s, WizardDialog& w) {
    auto learned = NameConvention::from_sample(w.sample, roles_of(w.segments));
    // A sample without a delimiter teaches nothing: the wizard just ends.
    if (!learned) return false;
    s.settings.convention = std::move(learned);
    return true;
  });
}

void wizard_dialog_skip(webui::Signal<AppState>& state) {
  finish_step(state, [](AppState&, WizardDialog& w) {
    w.remember = false;  // nothing is learned, so nothing is saved
    return true;
  });
}

void wizard_cycle_role(webui::Signal<AppState>& state, std::size_t index) {
  state.update([&](AppState& s) {
    // The picker step has no segments, so this range check also turns away clicks that arrive
    // there.
    if (!s.wizard_dialog || index >= s.wizard_dialog->segments.size()) return;
    WizardDialog& w = *s.wizard_dialog;
    w.segments[index].role = convention::next(w.segments[index].role);
    // If the job or its analysis is gone, the role still changes and the old preview stays.
    if (const auto* files = job_files(s, w.job_id))
      w.preview = wizard_preview(*files, s.settings, w.sample, w.segments);
  });
}

void wizard_set_remember(webui::Signal<AppState>& state, bool value) {
  state.update([&](AppState& s) {
    if (s.wizard_dialog) s.wizard_dialog->remember = value;
  });
}

}  // namespace zelk::gui
