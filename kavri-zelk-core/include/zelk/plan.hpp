#pragma once
// The rename plan of a job, its conflict check, and its execution with progress and a rollback
// history in the receiving folder.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zelk/fsops.hpp"
#include "zelk/grouping.hpp"
#include "zelk/mxf/types.hpp"
#include "zelk/result.hpp"

namespace zelk::naming {
class NamingEngine;
}

namespace zelk::pipeline {

namespace fs = std::filesystem;

struct PlanItem {
  mxf::MxfFile file;  // its path is the source
  fs::path target;

  friend bool operator==(const PlanItem&, const PlanItem&) = default;
};

struct FileProgress {
  fs::path source;
  fs::path target;
  std::optional<std::string> error;
  std::uint64_t done = 0;  // this file included
  std::uint64_t total = 0;
};

struct ExecutionReport {
  fs::path rollback_file;
  std::string operation;
  std::vector<std::pair<fs::path, fs::path>> completed;    // (source, target)
  std::vector<std::pair<fs::path, std::string>> failures;  // (source, error text)
  std::vector<std::string> warnings;
};

// One item per file, in group order; the target folder is the file's own folder in place, else the
// destination.
Result<std::vector<PlanItem>> build_plan(std::span<const grouping::FileGroup> groups,
                                         const naming::NamingEngine& engine, const std::optional<fs::path>& destination,
                                         bool in_place);
// The targets of build_plan alone, one per file in the same order, with the same errors: for a
// caller that keeps the files of a plan and only names them again.
Result<std::vector<fs::path>> plan_targets(std::span<const grouping::FileGroup> groups,
                                           const naming::NamingEngine& engine,
                                           const std::optional<fs::path>& destination, bool in_place);

// The longest file name the file systems media lives on accept.
inline constexpr std::size_t kMaxNameBytes = 255;

// "target exists: {}", "duplicate target: {}" and "target name longer than 255 bytes: {}" texts, in
// plan order, after one "destination folder does not exist: {}" per target folder that is not there.
std::vector<std::string> check_conflicts(const std::vector<PlanItem>& plan);

// The conflicts of check_conflicts, with what was found item by item: how many targets of the
// plan equal the item's own (its own included), and whether another file holds it already.
struct TargetCheck {
  std::vector<std::string> conflicts;
  std::vector<std::size_t> alike;
  std::vector<bool> taken;
};
TargetCheck check_targets(const std::vector<PlanItem>& plan);

// Names the files of the groups again into `plan`, whose item i holds file i of the groups in
// order (as build_plan made it): each item gets the target plan_targets gives, with the same
// errors, and with `check` the plan so named is checked as check_targets checks it (an empty
// check without). A file is named and its target asked for on the same thread. After an error
// the targets are partly new.
Result<TargetCheck> retarget(std::span<const grouping::FileGroup> groups, const naming::NamingEngine& engine,
                             const std::optional<fs::path>& destination, bool in_place, std::span<PlanItem> plan,
                             bool check);

struct ExecuteOptions {
  // How much work may go by between saves of the history while a run goes on, so that a run cut
  // off by a crash or power loss leaves its finished files recorded as done. A save that itself
  // takes long (a large history) spaces the next ones further apart, so that saving stays a small
  // share of the run. Zero saves after every file.
  std::chrono::milliseconds save_interval{1000};
  fsops::Sys* sys = nullptr;  // the real system calls when null
  // The clock the saves are spaced by; the steady clock when empty.
  std::function<std::chrono::steady_clock::time_point()> clock;
};

// Records the run as planned in `folder`'s history, copies or moves every item (a failed item does
// not stop the run), saves the outcomes and verifies them. Holds the folder's lock throughout.
Result<ExecutionReport> execute_plan(const std::vector<PlanItem>& plan, std::string_view operation,
                                     const fs::path& folder, const std::function<void(const FileProgress&)>& progress,
                                     const ExecuteOptions& options = {});

// One copy or move that never replaces an existing target. The error is a bare text.
Result<void> execute_file_operation(const fs::path& source, const fs::path& target, std::string_view operation,
                                    fsops::Sys& sys = fsops::system_calls());

}  // namespace zelk::pipeline
