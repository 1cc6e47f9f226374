// Naming set-up: from Settings to a naming engine, a dialog's preview and a job's plan.

#include "naming_setup.hpp"
#include "events.hpp"

namespace zelk::gui {

std::vector<FileGroup> group_analysis(const Analysis& analysis) {
  return grouping::group_files(analysis.files, resolution::kDefaultThresholdMbps);
}

Result<NamingEngine, ErrorText> make_naming_engine(const Settings& settings) {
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
  if (!engine.ok()) return fallback;
  auto name = engine->generate_filename(group.files.front(), group.resolution);
  return name.ok() ? *name : fallback;
}

Result<std::vector<PlanItem>, ErrorText> plan_for_groups(const std::vector<FileGroup>& groups, const Settings& settings,
                                                         const std::map<std::string, SlashChoice>& slash_choices) {
  return plan_by_rule<PlanItem>(groups, settings, slash_choices,
                                [&](std::span<const FileGroup> some, const NamingEngine& engine) {
                                  return pipeline::build_plan(some, engine, settings.destination, settings.in_place);
                                });
}

Result<JobPlan, ErrorText> build_job_plan(const Analysis& analysis, const Settings& settings,
                                          const std::map<std::string, SlashChoice>& slash_choices) {
  auto plan = plan_for_groups(group_analysis(analysis), settings, slash_choices);
  ZELK_TRY(plan);
  JobPlan out;
  out.plan = std::move(plan).value();
  out.conflicts = pipeline::check_conflicts(out.plan);
  return out;
}

}  // namespace zelk::gui
