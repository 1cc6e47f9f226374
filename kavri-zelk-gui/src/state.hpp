#pragma once
// The whole interface state: the settings as edited, jobs, dialog records and the view models the views draw.
// AppState lives on the UI thread only; worker threads get copies and answer with JobEvents.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "engine.hpp"

namespace zelk::gui {

namespace fs = std::filesystem;

using JobId = std::uint64_t;

// ---- dialog records (filled in by the dialogs' own operations) ----

struct SlashChoice {
  std::string mode;       // "left", "right" or "combine"
  std::string separator;  // between the parts under "combine"
  friend bool operator==(const SlashChoice&, const SlashChoice&) = default;
};

struct SlashDialog {
  std::string package_name;
  std::vector<std::string> remaining;
  SlashChoice choice;
  std::string preview_left;
  std::string preview_right;
  std::string preview_combine;
  JobId job_id = 0;
};

struct RenamePointView {
  std::string created_utc;
  std::string operation;
  std::string sample_original;
  std::string sample_current;
  std::uint64_t files = 0;
  std::uint64_t undoable = 0;
};

struct RollbackFolderView {
  std::optional<std::uint64_t> selected;
  fs::path folder;
  std::vector<RenamePointView> points;
};

struct RollbackDialog {
  std::vector<RollbackFolderView> folders;
  std::vector<JobId> queue;
  JobId job_id = 0;
};

struct EssenceGapView {
  std::string group;
  std::string resolution;
  std::uint64_t missing = 0;
  std::uint64_t expected = 0;
};

struct EssenceDialog {
  JobId current = 0;
  std::vector<JobId> queue;
};

// A loaded profile whose project already exists, awaiting overwrite, copy or cancel.
struct ImportCollision {
  profile::ProjectProfile profile;
  std::string copy_name;  // had no settings row when the profile was read
};

struct ProjectDialog {
  std::vector<std::string> projects;  // as the store lists them
  std::string new_name;               // exactly as typed
  std::string rename_value;           // exactly as typed
  std::optional<std::string> renaming;
  std::optional<std::string> deleting;
  std::optional<std::string> resetting;
  std::optional<ImportCollision> import_collision;
  std::optional<std::string> notice;  // the last export or import outcome
  bool media_mismatch = false;        // opened after an analysis of media unlike Default's
};

// The set-up prompt after a project was created while a job had an analysis.
struct SetupDialog {
  std::string project;  // the new project's name, as created
  JobId job_id = 0;
  bool wizard = true;
  bool learn = false;
};

// The naming-convention wizard: one sample package name at a time, or first the angle picker.
struct WizardSegment {
  std::string text;
  convention::SegmentRole role = convention::SegmentRole::Ignore;
  friend bool operator==(const WizardSegment&, const WizardSegment&) = default;
};

struct WizardAngle {
  std::string camera;              // "A" for video track 1, "B" for 2, ...
  std::vector<std::string> names;  // resolved package names of the angle's clips, first seen first
  bool selected = false;
  friend bool operator==(const WizardAngle&, const WizardAngle&) = default;
};

struct WizardDialog {
  std::string sample;                  // empty in the angle-picker step
  std::vector<std::string> remaining;  // the names after sample; in the picker, every delimited name
  std::vector<WizardSegment> segments;
  std::string preview;
  std::optional<std::vector<WizardAngle>> angles;  // present only in the angle-picker step
  JobId job_id = 0;
  bool remember = true;
  bool learn_after = false;  // open the learn dialog when the wizard ends
};

// The learn dialog: a key per camera and a label per audio channel.
struct LearnChannel {
  std::string id;  // track identifier such as A01
  std::string label;
  friend bool operator==(const LearnChannel&, const LearnChannel&) = default;
};

struct LearnCamera {
  std::string camera;  // as found in the package names, before the learned key mapping
  std::string key;
  std::vector<LearnChannel> channels;
  friend bool operator==(const LearnCamera&, const LearnCamera&) = default;
};

struct LearnDialog {
  std::vector<LearnCamera> cameras;  // never empty
  std::size_t current = 0;
  bool use_labels = false;
};

// ---- processed history ----

struct ProcessedHistoryEntry {
  fs::path folder;
  std::string created_utc;
  std::string operation;
  std::string status;  // "RolledBack", "Failed" or "Done"
  std::uint64_t files = 0;
  std::uint64_t succeeded = 0;
  std::uint64_t failed = 0;
  friend bool operator==(const ProcessedHistoryEntry&, const ProcessedHistoryEntry&) = default;
};

struct ProjectHistory {
  std::string project;
  std::vector<ProcessedHistoryEntry> entries;  // newest run first
};

// ---- settings ----

// The stored settings as the controls edit them, plus what only this window keeps. A new stored
// setting is declared in ProjectSettings alone; the controls read and write it here as `settings.field`.
struct Settings : ProjectSettings {
  std::optional<fs::path> destination;  // never stored

  // Overwrites the stored fields; the chosen destination stays.
  void apply_memory(const ProjectSettings& stored) { static_cast<ProjectSettings&>(*this) = stored; }
  ProjectSettings to_project_settings() const { return *this; }

  friend bool operator==(const Settings&, const Settings&) = default;
};

// ---- jobs ----

struct Chip {
  std::string cls;
  std::string label;
  friend bool operator==(const Chip&, const Chip&) = default;
};

struct JobState {
  struct Analyzing {
    std::uint64_t done = 0, total = 0;
  };
  struct Ready {};
  struct Processing {
    std::uint64_t done = 0, total = 0;
  };
  struct Done {};
  struct RolledBack {};
  struct RollbackFound {};
  struct Failed {
    std::string error;
  };
  using Variant = std::variant<Analyzing, Ready, Processing, Done, RolledBack, RollbackFound, Failed>;

  Variant v;

  JobState() : v(Analyzing{}) {}
  template <class T>
  requires std::is_constructible_v<Variant, T> JobState(T s)
      : v(std::move(s)) {}  // NOLINT: a state is built from its variant

  template <class T>
  bool is() const {
    return std::holds_alternative<T>(v);
  }
  template <class T>
  const T* get() const {
    return std::get_if<T>(&v);
  }

  // The status chip views show: style class and label.
  Chip chip() const;
};

struct Job {
  JobId id = 0;
  std::vector<fs::path> folders;
  JobState state;
  std::optional<Analysis> analysis;
  std::vector<EssenceGapView> essence_gaps;
  std::optional<ExecutionReport> report;
  std::optional<std::string> rollback_message;
  // The files the last rollback could not restore: (path, error text).
  std::vector<std::pair<std::string, std::string>> rollback_failures;
  std::map<std::string, SlashChoice> slash_choices;

  // Last component of the first folder; "Job" when there is none.
  std::string title() const;
};

// ---- the whole state ----

struct AppState {
  std::optional<JobId> selected_job;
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
  JobId next_job_id = 0;
  bool history_loading = false;
  bool offer_project_dialog = false;

  Job* find_job(JobId id);
  const Job* find_job(JobId id) const;
  const Job* selected() const;
  // current_project, or "_default" when none.
  std::string project_key() const;
};

// "Default" for none and for "_default"; any other name unchanged.
std::string project_label(const std::optional<std::string>& name);

// Last component of a path as text with invalid UTF-8 replaced; empty when the path has none.
std::string file_name_text(const fs::path& path);

// ---- plan view models ----

struct PlanItemView {
  std::string track;
  std::string old_name;
  std::string new_name;
  bool conflict = false;
  friend bool operator==(const PlanItemView&, const PlanItemView&) = default;
};

struct GroupView {
  std::string name;
  std::string resolution;
  std::optional<std::string> codec;
  std::optional<std::string> essence_warning;
  std::vector<PlanItemView> items;
  std::string res_class;
  friend bool operator==(const GroupView&, const GroupView&) = default;
};

struct PlanView {
  std::vector<GroupView> groups;
  std::vector<std::string> conflicts;
  std::vector<std::string> failures;
  friend bool operator==(const PlanView&, const PlanView&) = default;
};

}  // namespace zelk::gui
