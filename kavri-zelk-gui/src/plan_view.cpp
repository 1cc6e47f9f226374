// Naming set-up and the plan view: from Settings to a naming engine, a plan and what the analysis
// column draws. Runs on the UI thread; only PlanViewCache keeps anything between calls.

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <memory>
#include <span>

#include <webui/element.hpp>

#include "worker.hpp"
#include "zelk/paths.hpp"
#include "zelk/text.hpp"

namespace zelk::gui {
namespace {

std::uint64_t g_plan_views = 0;     // UI thread only
std::uint64_t g_first_namings = 0;  // UI thread only

const char* res_class(Resolution r) {
  switch (r) {
    case Resolution::HiRes: return "hires";
    case Resolution::LoRes: return "lores";
    case Resolution::UnknownRes: break;
  }
  return "unknown";
}

std::vector<FileGroup> group_analysis(const Analysis& analysis) {
  return grouping::group_files(analysis.files, resolution::kDefaultThresholdMbps);
}

}  // namespace

std::variant<NamingEngine, ErrorText> make_naming_engine(const Settings& settings) {
  NamingConfig config;
  config.mode = settings.mode;
  if (settings.mode == "variables") config.pattern = settings.pattern;
  if (!settings.prefix.empty()) config.prefix = settings.prefix;
  config.date_format = "YYMMDD";
  config.slash_mode = settings.slash_mode;
  config.slash_separator = settings.slash_separator;
  config.package_regex.reset();
  config.convention = settings.convention;
  config.audio_channel_labels = settings.audio_channel_labels;
  config.audio_camera_keys = settings.audio_camera_keys;
  config.original_8_head = 0;
  config.original_8_tail = 0;
  config.include_resolution = true;
  config.res_marker = settings.res_marker;
  config.use_audio_labels = settings.use_audio_labels;
  auto engine = NamingEngine::create(std::move(config));
  if (!engine.ok()) return ErrorText{engine.error().display()};
  return std::move(engine).value();
}

std::string preview_name(const FileGroup& group, const Settings& settings, const std::string& fallback) {
  if (group.files.empty()) return fallback;
  auto engine = make_naming_engine(settings);
  auto* built = std::get_if<NamingEngine>(&engine);
  if (!built) return fallback;
  auto name = built->generate_filename(group.files.front(), group.resolution);
  return name.ok() ? *name : fallback;
}

namespace {

// Plans the groups with `plan` (build_plan, or plan_targets for the targets alone). A group's
// engine differs from the next one's only by a slash choice: one engine per distinct choice, not
// per group (building an engine costs far more than naming a file).
template <class Item, class Plan>
std::variant<std::vector<Item>, ErrorText> plan_by_rule(std::span<const FileGroup> groups, const Settings& settings,
                                                        const std::map<std::string, SlashChoice>& slash_choices,
                                                        Plan plan) {
  std::map<std::pair<std::string, std::string>, std::variant<NamingEngine, ErrorText>> engines;
  auto engine_for = [&](const std::pair<std::string, std::string>& rule) -> auto& {
    auto found = engines.find(rule);
    if (found == engines.end()) {
      Settings own = settings;
      own.slash_mode = rule.first;
      own.slash_separator = rule.second;
      found = engines.emplace(rule, make_naming_engine(own)).first;
    }
    return found->second;
  };
  const std::pair<std::string, std::string> common{settings.slash_mode, settings.slash_separator};
  const bool one_rule = std::none_of(groups.begin(), groups.end(), [&](const FileGroup& g) {
    return slash_choices.count(g.name) > 0;
  });
  if (one_rule) {
    // Every group under the same engine: planned in one pass, as group by group would.
    auto& engine = engine_for(common);
    if (auto* error = std::get_if<ErrorText>(&engine)) {
      if (groups.empty()) return std::vector<Item>{};
      return *error;
    }
    auto items = plan(std::span<const FileGroup>(groups), std::get<NamingEngine>(engine));
    if (!items.ok()) return ErrorText{items.error().display()};
    return std::move(items).value();
  }
  std::vector<Item> all;
  for (const FileGroup& group : groups) {
    auto rule = common;
    if (auto it = slash_choices.find(group.name); it != slash_choices.end()) {
      rule = {it->second.mode, it->second.separator};
    }
    auto& engine = engine_for(rule);
    if (auto* error = std::get_if<ErrorText>(&engine)) return *error;
    auto items = plan(std::span<const FileGroup>(&group, 1), std::get<NamingEngine>(engine));
    if (!items.ok()) return ErrorText{items.error().display()};
    for (auto& item : *items) all.push_back(std::move(item));
  }
  return all;
}

}  // namespace

std::variant<std::vector<PlanItem>, ErrorText> plan_for_groups(
    const std::vector<FileGroup>& groups, const Settings& settings,
    const std::map<std::string, SlashChoice>& slash_choices) {
  return plan_by_rule<PlanItem>(groups, settings, slash_choices,
                                [&](std::span<const FileGroup> some, const NamingEngine& engine) {
                                  return pipeline::build_plan(some, engine, settings.destination, settings.in_place);
                                });
}

std::variant<JobPlan, ErrorText> build_job_plan(const Analysis& analysis, const Settings& settings,
                                                const std::map<std::string, SlashChoice>& slash_choices) {
  auto plan = plan_for_groups(group_analysis(analysis), settings, slash_choices);
  if (auto* error = std::get_if<ErrorText>(&plan)) return *error;
  JobPlan out;
  out.plan = std::move(std::get<std::vector<PlanItem>>(plan));
  out.conflicts = pipeline::check_conflicts(out.plan);
  return out;
}

namespace {

// What the plan view takes from the analysis alone: kept while the analysis stays the same, so
// that a change of the settings does not group again.
struct Grouped {
  std::vector<std::string> failures;
  std::vector<FileGroup> groups;
  // One card per group, its rows without new names and conflicts.
  std::vector<GroupView> cards;
  // The files in plan order, copied once; their targets are those of the last planning. A run
  // takes them along (`taken`) and they are copied again when planning needs them next.
  std::vector<PlanItem> plan;
  bool taken = false;

  void put_plan_back() {
    if (!taken) return;
    plan.clear();
    for (const FileGroup& group : groups) {
      for (const mxf::MxfFile& file : group.files) plan.push_back({file, {}});
    }
    taken = false;
  }

  explicit Grouped(const Analysis& analysis) : groups(group_analysis(analysis)) {
    for (const auto& [path, error] : analysis.failures) {
      failures.push_back(fmt::format("{}: {}", text::decode_lossy(path.native()), error));
    }
    const std::vector<EssenceGap> gaps = grouping::missing_essences(groups, analysis.files);
    // The first gap of each (name, class) is the one a card shows.
    std::map<std::pair<std::string_view, Resolution>, const EssenceGap*> first_gap;
    for (const EssenceGap& gap : gaps) first_gap.try_emplace({gap.group, gap.resolution}, &gap);
    cards.reserve(groups.size());
    for (const FileGroup& group : groups) {
      GroupView& gv = cards.emplace_back();
      gv.name = group.name;
      gv.resolution = std::string(resolution::display(group.resolution));
      gv.res_class = res_class(group.resolution);
      if (auto video = group.video_file(); video && video->metadata.codec) gv.codec = *video->metadata.codec;
      if (auto gap = first_gap.find({group.name, group.resolution}); gap != first_gap.end()) {
        gv.essence_warning = fmt::format("{} of {} essences missing", gap->second->missing.size(), gap->second->expected);
      }
      gv.items.reserve(group.files.size());
      for (const mxf::MxfFile& file : group.files) {
        PlanItemView& row = gv.items.emplace_back();
        row.track = file.track.track_identifier();
        row.old_name = file.file_name;
        plan.push_back({file, {}});
      }
    }
  }
};

// Plans the files again into `view`; `changed[i]` tells whether card i reads differently now.
// With `kept`, the view's cards are this grouping's from an earlier planning and only their rows
// are updated; else they start over from the grouping. Returns whether the kept plan holds this
// planning's targets (false when planning failed).
bool compute(Grouped& grouped, const Settings& settings, const std::map<std::string, SlashChoice>& slash_choices,
             bool check, bool kept, PlanView& view, std::vector<char>& changed) {
  ++g_plan_views;
  grouped.put_plan_back();
  view.failures = grouped.failures;
  view.conflicts.clear();
  // The kept files get their new targets in place, in plan order: all under one engine, named and
  // checked in one pass; else group by group under each one's engine, and checked after.
  std::vector<PlanItem>& plan = grouped.plan;
  pipeline::TargetCheck found;
  bool checked = false;
  std::size_t offset = 0;
  auto planned = plan_by_rule<char>(
      grouped.groups, settings, slash_choices,
      [&](std::span<const FileGroup> some, const NamingEngine& engine) -> Result<std::vector<char>> {
        std::size_t files = 0;
        for (const FileGroup& g : some) files += g.files.size();
        if (offset + files > plan.size()) return Error::message("the plan does not hold the files of its groups");
        const bool whole = check && offset == 0 && files == plan.size();
        auto result = pipeline::retarget(some, engine, settings.destination, settings.in_place,
                                         std::span<PlanItem>(plan).subspan(offset, files), whole);
        if (!result) return std::move(result).error();
        if (whole) {
          found = std::move(*result);
          checked = true;
        }
        offset += files;
        return std::vector<char>{};
      });
  if (auto* error = std::get_if<ErrorText>(&planned)) {
    view.conflicts.push_back(error->text);
    view.groups.clear();
    changed.clear();
    return false;
  }
  if (check && !checked) found = pipeline::check_targets(plan);
  if (check) view.conflicts = std::move(found.conflicts);

  std::vector<GroupView> before;
  if (!kept) {
    before = std::exchange(view.groups, grouped.cards);
  }
  changed.assign(view.groups.size(), 0);
  // One running index into the plan: build_plan gives one item per file, in group order, and a
  // file without an item gets no row.
  std::size_t index = 0;
  for (std::size_t g = 0; g < view.groups.size(); ++g) {
    GroupView& gv = view.groups[g];
    const std::size_t left = plan.size() - std::min(index, plan.size());
    if (gv.items.size() > left) {
      gv.items.resize(left);
      changed[g] = 1;
    }
    for (PlanItemView& row : gv.items) {
      const PlanItem& item = plan[index];
      std::string name = file_name_text(item.target);
      const bool conflict = check && (found.alike[index] >= 2 || found.taken[index]);
      if (row.new_name != name || row.conflict != conflict) {
        row.new_name = std::move(name);
        row.conflict = conflict;
        changed[g] = 1;
      }
      ++index;
    }
    if (!kept) changed[g] = g >= before.size() || !(before[g] == gv);
  }
  return true;
}

// The settings that reach the plan; operation and slash_remembered do not.
bool same_plan_settings(const Settings& a, const Settings& b) {
  return a.mode == b.mode && a.pattern == b.pattern && a.prefix == b.prefix && a.res_marker == b.res_marker &&
         a.in_place == b.in_place && a.destination == b.destination && a.slash_mode == b.slash_mode &&
         a.slash_separator == b.slash_separator && a.convention == b.convention &&
         a.audio_channel_labels == b.audio_channel_labels && a.audio_camera_keys == b.audio_camera_keys &&
         a.use_audio_labels == b.use_audio_labels;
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

}  // namespace

PlanView compute_plan_view(const Analysis& analysis, const Settings& settings,
                           const std::map<std::string, SlashChoice>& slash_choices, bool check) {
  Grouped grouped(analysis);
  PlanView view;
  std::vector<char> changed;
  compute(grouped, settings, slash_choices, check, false, view, changed);
  return view;
}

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
};

PlanViewCache::PlanViewCache() = default;
PlanViewCache::~PlanViewCache() = default;

namespace {

// Names the files of cards [first, last) of a kept view under the settings, into their rows, and
// gives each card that now reads differently a new token. Their marks stay those of the kept
// plan until the whole plan is checked. False when naming failed (the whole planning says why).
bool name_cards(Grouped& grouped, PlanView& view, std::vector<std::uint64_t>& tokens, const Settings& settings,
                const std::map<std::string, SlashChoice>& slash_choices, std::size_t first, std::size_t last) {
  const auto some = std::span<const FileGroup>(grouped.groups).subspan(first, last - first);
  auto planned = plan_by_rule<fs::path>(some, settings, slash_choices,
                                        [&](std::span<const FileGroup> part, const NamingEngine& engine) {
                                          return pipeline::plan_targets(part, engine, settings.destination,
                                                                        settings.in_place);
                                        });
  auto* targets = std::get_if<std::vector<fs::path>>(&planned);
  if (!targets) return false;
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

PlanViewCache::Entry* PlanViewCache::entry(const AppState& state,
                                           std::optional<std::pair<std::size_t, std::size_t>> first, bool plan) {
  std::erase_if(entries_, [&](const auto& kv) { return state.find_job(kv.first) == nullptr; });
  last_ = nullptr;
  const Job* job = state.selected();
  if (!job || !job->analysis) return nullptr;
  auto& slot = entries_[job->id];
  if (!slot) slot = std::make_unique<Entry>();
  Entry& e = *slot;
  bool same_files = false;
  // Asked for the plan after a run took it: planned again, to the same names.
  const bool plan_gone = plan && e.grouped && e.grouped->taken;
  if (e.current(*job, state.settings, same_files) && !plan_gone) return &e;
  const bool ready = job->state.is<JobState::Ready>();
  if (same_files && e.planned && !e.partial && !plan_gone && e.ready && !ready &&
      same_plan_settings(e.settings, state.settings) &&
      e.slash_choices == job->slash_choices) {
    // The job stopped being ready (it is being processed): the names stay, without the check.
    // Only a card that had a marked row reads differently and needs a new token.
    e.view->conflicts.clear();
    for (std::size_t i = 0; i < e.view->groups.size(); ++i) {
      bool marked = false;
      for (PlanItemView& row : e.view->groups[i].items) marked = std::exchange(row.conflict, false) || marked;
      if (marked && i < e.tokens.size()) e.tokens[i] = webui::next_reuse_token();
    }
    e.ready = false;
    return &e;
  }
  if (!same_files || !e.grouped) {
    e.analysis = *job->analysis;
    e.grouped.emplace(e.analysis);
  }
  // The cards on show are this grouping's after a planning that went well: only rows change.
  const bool kept = same_files && e.planned;
  // A long job's cards in the page are named first, so that they show their names without
  // waiting for the whole job's naming and check. Those follow at the next call that brings no
  // newer change (`again`).
  const bool again = e.partial && same_plan_settings(e.partial_settings, state.settings) &&
                     e.partial_slash_choices == job->slash_choices;
  if (kept && !again && first && first->first < first->second && first->second <= e.view->groups.size() &&
      first->second - first->first < e.view->groups.size() && e.tokens.size() == e.view->groups.size() &&
      name_cards(*e.grouped, *e.view, e.tokens, state.settings, job->slash_choices, first->first, first->second)) {
    ++g_first_namings;
    e.partial = true;
    e.partial_settings = state.settings;
    e.partial_slash_choices = job->slash_choices;
    return &e;
  }
  e.partial = false;
  if (!e.view) e.view.emplace();
  std::vector<char> changed;
  e.planned = compute(*e.grouped, state.settings, job->slash_choices, ready, kept, *e.view, changed);
  e.settings = state.settings;
  e.slash_choices = job->slash_choices;
  e.ready = ready;
  // A card keeps its token while it reads the same, so that the page keeps its rows.
  e.tokens.resize(changed.size());
  for (std::size_t i = 0; i < changed.size(); ++i) {
    if (changed[i]) e.tokens[i] = webui::next_reuse_token();
  }
  return &e;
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

std::uint64_t plan_view_computations() { return g_plan_views; }
std::uint64_t plan_view_first_namings() { return g_first_namings; }

std::optional<PlanView> selected_plan_view(const AppState& state) {
  const Job* job = state.selected();
  if (!job || !job->analysis) return std::nullopt;
  return compute_plan_view(*job->analysis, state.settings, job->slash_choices, job->state.is<JobState::Ready>());
}

}  // namespace zelk::gui
