// The plan view cache: a job's plan and plan view kept between renders, brought up to date with
// as little work as the change asks for. UI thread only.

#include "plan_view_cache.hpp"

#include <map>
#include <memory>
#include <span>

#include "naming_setup.hpp"
#include "plan_view.hpp"
#include "webui/element.hpp"

namespace zelk::gui {
namespace {

std::uint64_t g_first_namings = 0;  // UI thread only

// Cards [first, second) of a long job, the ones in the page.
using CardRange = std::optional<std::pair<std::size_t, std::size_t>>;

// The settings that reach the plan: all of them but the operation and slash_remembered.
bool same_plan_settings(const Settings& a, const Settings& b) {
  if (a == b) return true;
  Settings aligned = b;
  aligned.operation = a.operation;
  aligned.slash_remembered = a.slash_remembered;
  return a == aligned;
}

// Whether two analyses hold the same records. Paths compare as texts here: a text that differs
// but names the same path only costs one more computation.
bool same_analysis(const Analysis& a, const Analysis& b) {
  if (a.files.size() != b.files.size() || a.failures.size() != b.failures.size()) return false;
  for (std::size_t i = 0; i < a.files.size(); ++i) {
    const mxf::MxfFile& x = a.files[i];
    const mxf::MxfFile& y = b.files[i];
    if (x.path.native() != y.path.native() || x.file_name != y.file_name || !(x.track == y.track) ||
        !(x.metadata == y.metadata)) {
      return false;
    }
  }
  for (std::size_t i = 0; i < a.failures.size(); ++i) {
    if (a.failures[i].first.native() != b.failures[i].first.native() || a.failures[i].second != b.failures[i].second) {
      return false;
    }
  }
  return true;
}

// Names the files of cards [first, last) of a kept view under the settings, into their rows, and
// gives each card that now reads differently a new token. Their marks stay those of the kept
// plan until the whole plan is checked. False when naming failed (the whole planning says why).
bool name_cards(Grouped& grouped, PlanView& view, std::vector<std::uint64_t>& tokens, const Settings& settings,
                const std::map<std::string, SlashChoice>& slash_choices, std::size_t first, std::size_t last) {
  const auto some = std::span<const FileGroup>(grouped.groups).subspan(first, last - first);
  auto planned = plan_by_rule<fs::path>(
      some, settings, slash_choices, [&](std::span<const FileGroup> part, const NamingEngine& engine) {
        return pipeline::plan_targets(part, engine, settings.destination, settings.in_place);
      });
  if (!planned.ok()) return false;
  const std::vector<fs::path>* targets = &*planned;
  std::size_t index = 0;
  for (std::size_t g = first; g < last; ++g) {
    bool changed = false;
    for (PlanItemView& row : view.groups[g].items) {
      if (index >= targets->size()) return false;
      std::string name = file_name_text((*targets)[index++]);
      if (row.new_name != name) {
        row.new_name = std::move(name);
        changed = true;
      }
    }
    if (changed) tokens[g] = webui::next_reuse_token();
  }
  return true;
}

}  // namespace

struct PlanViewCache::Entry {
  Analysis analysis;
  std::optional<Grouped> grouped;  // of `analysis`
  Settings settings;
  std::map<std::string, SlashChoice> slash_choices;
  bool ready = false;
  std::optional<PlanView> view;
  bool planned = false;  // grouped->plan is the plan behind the view
  // Only the cards asked for first are named under the settings; the other cards and the check
  // still read as the kept plan does.
  bool partial = false;
  Settings partial_settings;  // what they were named under
  std::map<std::string, SlashChoice> partial_slash_choices;
  std::vector<std::uint64_t> tokens;

  // Compared last of all, being the longest; `same_files` tells whether it matched.
  bool current(const Job& job, const Settings& s, bool& same_files) const {
    same_files = false;
    if (!view) return false;
    // A view with only some cards named under newer settings is never current.
    const bool rest = !partial && ready == job.state.is<JobState::Ready>() && same_plan_settings(settings, s) &&
                      slash_choices == job.slash_choices;
    same_files = same_analysis(analysis, *job.analysis);
    return rest && same_files;
  }

  // What brings the entry up to date with the job and the settings, cheapest first.
  enum class Step {
    Keep,        // the view is current
    DropMarks,   // the job stopped being ready (it is being processed): the names stay, unchecked
    FirstCards,  // a long job's cards in the page are named first
    Plan,        // planned again, and checked when the job is ready
  };
  Step next_step(const Job& job, const Settings& s, const CardRange& first, bool plan, bool& same_files) const;
  void refresh(const Job& job, const Settings& s, const CardRange& first, bool plan);
  void drop_marks();
  bool name_first_cards(const Job& job, const Settings& s, std::pair<std::size_t, std::size_t> first);
  void plan_again(const Job& job, const Settings& s, bool same_files);
};

// With `plan`, a plan a run took counts as gone: it is planned again, to the same names.
PlanViewCache::Entry::Step PlanViewCache::Entry::next_step(const Job& job, const Settings& s, const CardRange& first,
                                                           bool plan, bool& same_files) const {
  const bool plan_gone = plan && grouped && grouped->taken;
  if (current(job, s, same_files) && !plan_gone) return Step::Keep;
  if (same_files && planned && !partial && !plan_gone && ready && !job.state.is<JobState::Ready>() &&
      same_plan_settings(settings, s) && slash_choices == job.slash_choices) {
    return Step::DropMarks;
  }
  // The cards on show are this grouping's after a planning that went well: only rows change.
  const bool kept = same_files && planned;
  // Naming those cards first is done once per change: the rest follow at the next call that
  // brings no newer change (`again`).
  const bool again = partial && same_plan_settings(partial_settings, s) && partial_slash_choices == job.slash_choices;
  if (kept && !again && first && first->first < first->second && first->second <= view->groups.size() &&
      first->second - first->first < view->groups.size() && tokens.size() == view->groups.size()) {
    return Step::FirstCards;
  }
  return Step::Plan;
}

void PlanViewCache::Entry::refresh(const Job& job, const Settings& s, const CardRange& first, bool plan) {
  bool same_files = false;
  switch (next_step(job, s, first, plan, same_files)) {
    case Step::Keep: break;
    case Step::DropMarks: drop_marks(); break;
    case Step::FirstCards:
      if (name_first_cards(job, s, *first)) break;
      [[fallthrough]];  // naming failed: the whole planning says why
    case Step::Plan: plan_again(job, s, same_files); break;
  }
}

// Only a card that had a marked row reads differently and needs a new token.
void PlanViewCache::Entry::drop_marks() {
  view->conflicts.clear();
  for (std::size_t i = 0; i < view->groups.size(); ++i) {
    bool marked = false;
    for (PlanItemView& row : view->groups[i].items) marked = std::exchange(row.conflict, false) || marked;
    if (marked && i < tokens.size()) tokens[i] = webui::next_reuse_token();
  }
  ready = false;
}

// A long job's cards in the page are named first, so that they show their names without waiting
// for the whole job's naming and check.
bool PlanViewCache::Entry::name_first_cards(const Job& job, const Settings& s,
                                            std::pair<std::size_t, std::size_t> first) {
  if (!name_cards(*grouped, *view, tokens, s, job.slash_choices, first.first, first.second)) return false;
  ++g_first_namings;
  partial = true;
  partial_settings = s;
  partial_slash_choices = job.slash_choices;
  return true;
}

void PlanViewCache::Entry::plan_again(const Job& job, const Settings& s, bool same_files) {
  if (!same_files || !grouped) {
    analysis = *job.analysis;
    grouped.emplace(analysis);
  }
  const bool kept = same_files && planned;
  const bool now_ready = job.state.is<JobState::Ready>();
  partial = false;
  if (!view) view.emplace();
  std::vector<char> changed;
  planned = plan_into_view(*grouped, s, job.slash_choices, now_ready, kept, *view, changed);
  settings = s;
  slash_choices = job.slash_choices;
  ready = now_ready;
  // A card keeps its token while it reads the same, so that the page keeps its rows.
  tokens.resize(changed.size());
  for (std::size_t i = 0; i < changed.size(); ++i) {
    if (changed[i]) tokens[i] = webui::next_reuse_token();
  }
}

PlanViewCache::PlanViewCache() = default;
PlanViewCache::~PlanViewCache() = default;

PlanViewCache::Entry* PlanViewCache::entry(const AppState& state, CardRange first, bool plan) {
  std::erase_if(entries_, [&](const auto& kv) { return state.find_job(kv.first) == nullptr; });
  last_ = nullptr;
  const Job* job = state.selected();
  if (!job || !job->analysis) return nullptr;
  auto& slot = entries_[job->id];
  if (!slot) slot = std::make_unique<Entry>();
  slot->refresh(*job, state.settings, first, plan);
  return slot.get();
}

const std::optional<PlanView>& PlanViewCache::view(const AppState& state,
                                                   std::optional<std::pair<std::size_t, std::size_t>> first) {
  static const std::optional<PlanView> none;
  last_ = entry(state, first);
  return last_ ? last_->view : none;
}

bool PlanViewCache::names_only() const { return last_ && last_->partial; }

const std::vector<std::uint64_t>& PlanViewCache::group_tokens() const {
  static const std::vector<std::uint64_t> none;
  return last_ ? last_->tokens : none;
}

std::optional<JobPlan> PlanViewCache::plan_to_run(const AppState& state) {
  Entry* e = entry(state, std::nullopt, true);
  if (!e || !e->planned) return std::nullopt;
  // The names are those on screen; the targets are checked again now, right before the run. The
  // run takes the kept files rather than a copy: at card scale copying them would hold up the
  // click that shows Processing.
  JobPlan out;
  out.conflicts = pipeline::check_conflicts(e->grouped->plan);
  out.plan = std::move(e->grouped->plan);
  e->grouped->plan.clear();
  e->grouped->taken = true;
  return out;
}

std::uint64_t plan_view_first_namings() { return g_first_namings; }

}  // namespace zelk::gui
