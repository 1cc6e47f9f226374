// Naming set-up and the plan view: from Settings to a naming engine, a plan and what the analysis
// column draws. Runs on the UI thread and keeps nothing between calls.

#include <fmt/format.h>

#include <map>
#include <system_error>

#include "worker.hpp"
#include "zelk/paths.hpp"
#include "zelk/text.hpp"

namespace zelk::gui {
namespace {

std::uint64_t g_plan_views = 0;  // UI thread only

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

// Exists on disk as a different file than the source: the target would be overwritten.
bool occupied_by_other(const PlanItem& item) {
  std::error_code ec;
  auto status = fs::status(item.target, ec);
  if (ec || !fs::exists(status)) return false;
  return !paths::equal(item.target, item.file.path);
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

std::variant<std::vector<PlanItem>, ErrorText> plan_for_groups(
    const std::vector<FileGroup>& groups, const Settings& settings,
    const std::map<std::string, SlashChoice>& slash_choices) {
  std::vector<PlanItem> plan;
  for (const FileGroup& group : groups) {
    Settings own = settings;
    if (auto it = slash_choices.find(group.name); it != slash_choices.end()) {
      own.slash_mode = it->second.mode;
      own.slash_separator = it->second.separator;
    }
    auto engine = make_naming_engine(own);
    if (auto* error = std::get_if<ErrorText>(&engine)) return *error;
    auto items = pipeline::build_plan({group}, std::get<NamingEngine>(engine), settings.destination,
                                      settings.in_place);
    if (!items.ok()) return ErrorText{items.error().display()};
    for (auto& item : *items) plan.push_back(std::move(item));
  }
  return plan;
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

PlanView compute_plan_view(const Analysis& analysis, const Settings& settings,
                           const std::map<std::string, SlashChoice>& slash_choices, bool check) {
  ++g_plan_views;
  PlanView view;
  for (const auto& [path, error] : analysis.failures) {
    view.failures.push_back(fmt::format("{}: {}", text::decode_lossy(path.native()), error));
  }
  std::vector<FileGroup> groups = group_analysis(analysis);
  auto planned = plan_for_groups(groups, settings, slash_choices);
  if (auto* error = std::get_if<ErrorText>(&planned)) {
    view.conflicts.push_back(error->text);
    return view;
  }
  const auto& plan = std::get<std::vector<PlanItem>>(planned);
  if (check) view.conflicts = pipeline::check_conflicts(plan);

  std::map<fs::path, std::size_t, paths::Less> target_count;
  for (const PlanItem& item : plan) ++target_count[item.target];

  const std::vector<EssenceGap> gaps = grouping::missing_essences(groups, analysis.files);

  std::size_t index = 0;
  for (const FileGroup& group : groups) {
    GroupView gv;
    gv.name = group.name;
    gv.resolution = std::string(resolution::display(group.resolution));
    gv.res_class = res_class(group.resolution);
    if (auto video = group.video_file(); video && video->metadata.codec) gv.codec = *video->metadata.codec;
    for (const EssenceGap& gap : gaps) {
      if (gap.group == group.name && gap.resolution == group.resolution) {
        gv.essence_warning = fmt::format("{} of {} essences missing", gap.missing.size(), gap.expected);
        break;
      }
    }
    for (std::size_t f = 0; f < group.files.size(); ++f, ++index) {
      if (index >= plan.size()) continue;
      const PlanItem& item = plan[index];
      PlanItemView row;
      row.track = item.file.track.track_identifier();
      row.old_name = item.file.file_name;
      row.new_name = file_name_text(item.target);
      row.conflict = check && (target_count[item.target] >= 2 || occupied_by_other(item));
      gv.items.push_back(std::move(row));
    }
    view.groups.push_back(std::move(gv));
  }
  return view;
}

std::uint64_t plan_view_computations() { return g_plan_views; }

std::optional<PlanView> selected_plan_view(const AppState& state) {
  const Job* job = state.selected();
  if (!job || !job->analysis) return std::nullopt;
  return compute_plan_view(*job->analysis, state.settings, job->slash_choices, job->state.is<JobState::Ready>());
}

}  // namespace zelk::gui
