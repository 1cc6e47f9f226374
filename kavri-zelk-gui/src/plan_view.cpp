// The plan view model: from an analysis and the settings to the cards the analysis column draws.
// Runs on the UI thread.

#include "plan_view.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <span>

#include "events.hpp"
#include "naming_setup.hpp"
#include "zelk/text.hpp"

namespace zelk::gui {
namespace {

// Counted at the start of plan_into_view, so a planning that fails counts as well. It is a plain
// integer without a lock.
std::uint64_t g_plan_views = 0;  // UI thread only

// There is no default case, so UnknownRes and a value outside the enumerators both end at the last
// return.
const char* res_class(Resolution r) {
  switch (r) {
    case Resolution::HiRes: return "hires";
    case Resolution::LoRes: return "lores";
    case Resolution::UnknownRes: break;
  }
  return "unknown";
}

}  // namespace

// Keeps three lists in step: cards[i] belongs to groups[i], and `plan` holds the files of all
// groups one after another. With groups of 2 and 3 files, plan has 5 items and the second group
// starts at item 2. plan_into_view walks them by position, so the order must stay the same in all
// three.
Grouped::Grouped(const Analysis& analysis) : groups(group_analysis(analysis)) {
  for (const auto& [path, error] : analysis.failures) {
    failures.push_back(fmt::format("{}: {}", text::decode_lossy(path.native()), error));
  }
  const std::vector<EssenceGap> gaps = grouping::missing_essences(groups, analysis.files);
  // The first gap of each (name, class) is the one a card shows.
  std::map<std::pair<std::string_view, Resolution>, const EssenceGap*> first_gap;
  // try_emplace leaves an existing key alone, which keeps the first gap. The map points into
  // `gaps`, so that vector must not change while the map is in use.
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
      // The target stays empty until a planning fills it in place.
      plan.push_back({file, {}});
    }
  }
}

// Rebuilds the plan in the constructor's order, but only after a run moved it out. Otherwise the
// items stay and just get new targets.
void Grouped::put_plan_back() {
  if (!taken) return;
  plan.clear();
  for (const FileGroup& group : groups) {
    for (const mxf::MxfFile& file : group.files) plan.push_back({file, {}});
  }
  taken = false;
}

bool plan_into_view(Grouped& grouped, const Settings& settings, const std::map<std::string, SlashChoice>& slash_choices,
                    bool check, bool kept, PlanView& view, std::vector<char>& changed) {
  ++g_plan_views;
  // Must come before anything reads the plan's size: a taken plan is empty, and the size test
  // below would refuse its groups.
  grouped.put_plan_back();
  view.failures = grouped.failures;
  view.conflicts.clear();
  // The kept files get their new targets in place, in plan order: all under one engine, named and
  // checked in one pass; else group by group under each one's engine, and checked after.
  std::vector<PlanItem>& plan = grouped.plan;
  pipeline::TargetCheck found;
  bool checked = false;
  // Files already planned by earlier calls. For groups of 2 and 3 files planned one by one, the
  // calls write items [0, 2) and [2, 5).
  std::size_t offset = 0;
  auto planned =
      plan_by_rule<char>(grouped.groups, settings, slash_choices,
                         [&](std::span<const FileGroup> some, const NamingEngine& engine) -> Result<std::vector<char>> {
                           std::size_t files = 0;
                           for (const FileGroup& g : some) files += g.files.size();
                           if (offset + files > plan.size())
                             return Error::message("the plan does not hold the files of its groups");
                           // True when this one call covers the entire plan. A first group of 2
                           // files in a plan of 5 gives false, since targets can only be compared
                           // once all are set.
                           const bool whole = check && offset == 0 && files == plan.size();
                           auto result = pipeline::retarget(some, engine, settings.destination, settings.in_place,
                                                            std::span<PlanItem>(plan).subspan(offset, files), whole);
                           if (!result) return std::move(result).error();
                           if (whole) {
                             found = std::move(*result);
                             checked = true;
                           }
                           offset += files;
                           // The results already sit in the plan, so there are no items to hand
                           // back to plan_by_rule.
                           return std::vector<char>{};
                         });
  // Groups before the failing one may already have new targets, so false tells the caller not to
  // use the plan. The error text takes the place of the conflicts.
  if (!planned.ok()) {
    view.conflicts.push_back(planned.error().text);
    view.groups.clear();
    changed.clear();
    return false;
  }
  // Reached when the groups were planned one by one, or when there were none to plan.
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
    // The min keeps the unsigned subtraction from wrapping below zero.
    const std::size_t left = plan.size() - std::min(index, plan.size());
    if (gv.items.size() > left) {
      gv.items.resize(left);
      changed[g] = 1;
    }
    for (PlanItemView& row : gv.items) {
      const PlanItem& item = plan[index];
      std::string name = file_name_text(item.target);
      // `check` is tested first because `found` is empty without it and must not be indexed.
      const bool conflict = check && (found.alike[index] >= 2 || found.taken[index]);
      if (row.new_name != name || row.conflict != conflict) {
        row.new_name = std::move(name);
        row.conflict = conflict;
        changed[g] = 1;
      }
      ++index;
    }
    // Fresh cards start without names, so the row test above would flag nearly all of them.
    // Comparing with the card formerly at this position decides instead: going from 3 cards to 5,
    // cards 3 and 4 are always changed.
    if (!kept) changed[g] = g >= before.size() || !(before[g] == gv) ? 1 : 0;
  }
  return true;
}

PlanView compute_plan_view(const Analysis& analysis, const Settings& settings,
                           const std::map<std::string, SlashChoice>& slash_choices, bool check) {
  Grouped grouped(analysis);
  PlanView view;
  std::vector<char> changed;
  plan_into_view(grouped, settings, slash_choices, check, false, view, changed);
  return view;
}

std::optional<PlanView> selected_plan_view(const AppState& state) {
  const Job* job = state.selected();
  if (!job || !job->analysis) return std::nullopt;
  // Conflicts are looked for only while the job is ready.
  return compute_plan_view(*job->analysis, state.settings, job->slash_choices, job->state.is<JobState::Ready>());
}

std::uint64_t plan_view_computations() { return g_plan_views; }

}  // namespace zelk::gui
