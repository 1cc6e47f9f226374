// The interface state: everything the window shows and every choice made since start.
// Only the UI thread touches it, through the one signal the root component owns.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <zelk/convention.hpp>
#include <zelk/pipeline.hpp>

namespace zelk::gui {

// Records that their own operations fill in; here they only hold a dialog's place.
struct SlashDialog {};
struct RollbackDialog {};
struct EssenceDialog {};
struct ProjectDialog {};
struct SetupDialog {};
struct WizardDialog {};
struct LearnDialog {};
struct ProjectHistory {};

class JobState {
 public:
  enum class Kind { Analyzing, Ready, Processing, Done, RolledBack, RollbackFound, Failed };

  static JobState analyzing(std::uint64_t done, std::uint64_t total) { return {Kind::Analyzing, done, total, {}}; }
  static JobState ready() { return {Kind::Ready, 0, 0, {}}; }
  static JobState processing(std::uint64_t done, std::uint64_t total) { return {Kind::Processing, done, total, {}}; }
  static JobState done_state() { return {Kind::Done, 0, 0, {}}; }
  static JobState rolled_back() { return {Kind::RolledBack, 0, 0, {}}; }
  static JobState rollback_found() { return {Kind::RollbackFound, 0, 0, {}}; }
  static JobState failed(std::string error) { return {Kind::Failed, 0, 0, std::move(error)}; }

  Kind kind() const { return kind_; }
  std::uint64_t done() const { return done_; }
  std::uint64_t total() const { return total_; }
  const std::string& error() const { return error_; }
  // The status chip: (style class, label).
  std::pair<std::string, std::string> chip() const;

 private:
  JobState(Kind k, std::uint64_t d, std::uint64_t t, std::string e)
      : kind_(k), done_(d), total_(t), error_(std::move(e)) {}
  Kind kind_;
  std::uint64_t done_;
  std::uint64_t total_;
  std::string error_;
};

struct Job {
  std::uint64_t id = 0;
  std::vector<std::filesystem::path> folders;
  JobState state = JobState::analyzing(0, 0);
  std::optional<pipeline::Analysis> analysis;

  std::string title() const;
};

struct Settings {
  std::string mode = "package_name";
  std::string operation = "copy";
  std::optional<std::filesystem::path> destination;
  std::string pattern = "{prefix}_{date}_{camera}_{resolution}_{track}";
  std::string prefix;
  bool res_marker = true;
  bool in_place = true;
  std::string slash_mode = "combine";
  std::string slash_separator = " - ";
  bool slash_remembered = false;
  std::optional<convention::NameConvention> convention;
  std::map<std::string, std::map<std::string, std::string>> audio_channel_labels;
  std::map<std::string, std::string> audio_camera_keys;
  bool use_audio_labels = false;
};

struct AppState {
  std::optional<std::uint64_t> selected_job;
  std::vector<Job> jobs;
  Settings settings;
  std::optional<std::string> current_project;
  std::optional<SlashDialog> slash_dialog;
  std::optional<RollbackDialog> rollback_dialog;
  std::optional<EssenceDialog> essence_dialog;
  std::optional<ProjectDialog> project_dialog;
  std::optional<SetupDialog> setup_dialog;
  std::optional<WizardDialog> wizard_dialog;
  std::optional<LearnDialog> learn_dialog;
  std::optional<std::string> variables_help;
  std::optional<ProjectHistory> history;
  std::uint64_t next_job_id = 0;
  bool history_loading = false;
  bool offer_project_dialog = false;
};

// "Default" for no project and for "_default"; any other name as it is.
std::string project_label(const std::optional<std::string>& name);

}  // namespace zelk::gui
