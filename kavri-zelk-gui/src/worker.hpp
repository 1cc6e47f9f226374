#pragma once
// The detached worker threads that run analysis, processing, rollback and history loading; they
// answer only through job events.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine.hpp"
#include "events.hpp"
#include "state.hpp"

namespace zelk::gui {

void start_analysis(JobSender sender, JobId job_id, std::vector<fs::path> folders);
void start_processing(JobSender sender, JobId job_id, std::vector<PlanItem> plan, std::string operation,
                      fs::path folder);
void start_rollback(JobSender sender, JobId job_id, fs::path history_file);
void load_project_history(JobSender sender, std::string project);

// Runs `body` on a detached thread; stops the program when no thread can be started.
void spawn_worker(std::function<void()> body);

// Thread bodies, run synchronously by the launchers' threads (and by tests).
void analysis_worker(const JobSender& sender, JobId job_id, const std::vector<fs::path>& folders);
void processing_worker(const JobSender& sender, JobId job_id, const std::vector<PlanItem>& plan,
                       const std::string& operation, const fs::path& folder);
void rollback_worker(const JobSender& sender, JobId job_id, const fs::path& history_file);
void history_worker(const std::string& project, const JobSender& sender);

// One entry per recorded run of the folders, newest first.
std::vector<ProcessedHistoryEntry> build_history_entries(const std::vector<fs::path>& folders);

// What an undo restored and what it could not, for the job's rollback outcome.
struct UndoTally {
  std::uint64_t restored = 0;
  std::uint64_t failed = 0;
  std::vector<std::pair<std::string, std::string>> failures;  // (new path, error text)
  void add(const std::vector<rollback::UndoOutcome>& outcomes);
};

}  // namespace zelk::gui
