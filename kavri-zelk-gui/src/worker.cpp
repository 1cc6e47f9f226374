// The detached worker threads. Each owns copies of what it works on, calls one engine operation and
// reports only through job events; no exception leaves a thread.

#include "worker.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <system_error>
#include <thread>

#include "events.hpp"
#include "zelk/text.hpp"

namespace zelk::gui {
namespace {

// Ends the whole process. The flush comes first because abort does not promise to write out
// buffered output.
[[noreturn]] void spawn_failed(const char* why) {
  std::fprintf(stderr, "failed to spawn thread: %s\n", why);
  std::fflush(stderr);
  std::abort();
}

// Nothing joins a detached thread, so the body must own whatever it uses; a reference to the
// caller's locals could outlive them.
template <class F>
void spawn_detached(F body) {
  try {
    std::thread(std::move(body)).detach();
  } catch (const std::system_error& e) {
    spawn_failed(e.what());
  }
}

// Runs a thread body; an unexpected exception becomes the operation's error text so the job is not
// left waiting for a result that never comes.
template <class Body, class OnError>
void guarded(Body body, OnError on_error) noexcept {
  // An exception leaving this noexcept function would terminate the process. The error handler has
  // its own try block because building the text or sending the event can throw as well; in that
  // case no event is reported.
  try {
    body();
  } catch (const std::exception& e) {
    try {
      on_error(std::string(e.what()));
    } catch (...) {
    }
  } catch (...) {
    try {
      on_error(std::string("unexpected error"));
    } catch (...) {
    }
  }
}

}  // namespace

void spawn_worker(std::function<void()> body) { spawn_detached(std::move(body)); }

// The references stay valid because start_analysis runs this inside a closure that owns the sender
// and the folders for the life of the thread.
void analysis_worker(const JobSender& sender, JobId job_id, const std::vector<fs::path>& folders) {
  guarded(
      [&] {
        // A folder that is not there (a card unplugged, a path mistyped) or that cannot be looked
        // into would read as a job of no files: the job fails and says why instead.
        std::string problems;
        // Each folder is checked before any analysis begins, so the user sees all the problems at
        // once. Two bad folders give two lines joined by one line break, and a single one gives no
        // stray break.
        for (const fs::path& folder : folders) {
          if (auto checked = pipeline::check_source_folder(folder); !checked) {
            problems += (problems.empty() ? "" : "\n") + checked.error().display();
          }
        }
        if (!problems.empty()) {
          sender.send(JobEvent::AnalysisFinished{job_id, ErrorText{std::move(problems)}});
          return;
        }
        // Progress events go out from inside this call and the finished event after it returns, so
        // the result follows the progress sent here.
        Analysis analysis = pipeline::analyze(folders, [&](std::uint64_t done, std::uint64_t total) {
          sender.send(JobEvent::AnalysisProgress{job_id, done, total});
        });
        sender.send(JobEvent::AnalysisFinished{job_id, std::move(analysis)});
      },
      [&](std::string why) {
        sender.send(JobEvent::AnalysisFinished{job_id, ErrorText{std::move(why)}});
      });
}

void processing_worker(const JobSender& sender, JobId job_id, const std::vector<PlanItem>& plan,
                       const std::string& operation, const fs::path& folder) {
  guarded(
      [&] {
        auto report = pipeline::execute_plan(plan, operation, folder, [&](const FileProgress& progress) {
          sender.send(JobEvent::ProcessingProgress{job_id, progress.done, progress.total});
        });
        // A failed plan arrives as a result value and not as an exception, so it is turned into
        // error text here; the handler below covers only what is thrown.
        if (report.ok()) {
          sender.send(JobEvent::ProcessingFinished{job_id, std::move(report).value()});
        } else {
          sender.send(JobEvent::ProcessingFinished{job_id, ErrorText{report.error().display()}});
        }
      },
      [&](std::string why) {
        sender.send(JobEvent::ProcessingFinished{job_id, ErrorText{std::move(why)}});
      });
}

void rollback_worker(const JobSender& sender, JobId job_id, const fs::path& history_file) {
  guarded(
      [&] {
        auto outcomes = rollback::execute(history_file);
        if (!outcomes.ok()) {
          sender.send(JobEvent::RollbackFinished{job_id, ErrorText{outcomes.error().display()}});
          return;
        }
        // Single files that could not be restored do not make the rollback an error. With three
        // restored and one failed, the event carries "Rollback complete: 3 restored, 1 failed" as
        // success text plus the one failure.
        UndoTally tally;
        tally.add(*outcomes);
        sender.send(JobEvent::RollbackFinished{
            job_id, SuccessText{fmt::format("Rollback complete: {} restored, {} failed", tally.restored, tally.failed)},
            std::move(tally.failures)});
      },
      [&](std::string why) {
        sender.send(JobEvent::RollbackFinished{job_id, ErrorText{std::move(why)}});
      });
}

// Adds to the existing counts without resetting them, so several lists can go into one tally. An
// outcome without an error counts as restored; the others also record the path and the error text.
void UndoTally::add(const std::vector<rollback::UndoOutcome>& outcomes) {
  for (const auto& [entry, error] : outcomes) {
    if (!error) {
      ++restored;
      continue;
    }
    ++failed;
    failures.emplace_back(text::decode_lossy(entry.new_path.native()), *error);
  }
}

void history_worker(const std::string& project, const JobSender& sender) {
  guarded(
      [&] {
        std::vector<fs::path> folders;
        // If the store does not open or the listing fails, the folder list stays empty and the
        // event is still sent, with no entries.
        if (auto store = MemoryStore::open(); store.ok()) {
          if (auto listed = store->list_folders(project); listed.ok()) folders = std::move(listed).value();
        }
        sender.send(JobEvent::HistoryLoaded{project, build_history_entries(folders)});
      },
      // Clears the loading flag even then; the column shows no runs.
      [&](const std::string&) {
        sender.send(JobEvent::HistoryLoaded{project, {}});
      });
}

// The arguments are taken by value and moved into the closure, so the thread shares no vector or
// path with the caller. The other start functions follow the same pattern.
void start_analysis(JobSender sender, JobId job_id, std::vector<fs::path> folders) {
  spawn_detached(
      [sender = std::move(sender), job_id, folders = std::move(folders)] { analysis_worker(sender, job_id, folders); });
}

void start_processing(JobSender sender, JobId job_id, std::vector<PlanItem> plan, std::string operation,
                      fs::path folder) {
  spawn_detached([sender = std::move(sender), job_id, plan = std::move(plan), operation = std::move(operation),
                  folder = std::move(folder)] { processing_worker(sender, job_id, plan, operation, folder); });
}

void start_rollback(JobSender sender, JobId job_id, fs::path history_file) {
  spawn_detached([sender = std::move(sender), job_id, history_file = std::move(history_file)] {
    rollback_worker(sender, job_id, history_file);
  });
}

void load_project_history(JobSender sender, std::string project) {
  spawn_detached([sender = std::move(sender), project = std::move(project)] { history_worker(project, sender); });
}

std::vector<ProcessedHistoryEntry> build_history_entries(const std::vector<fs::path>& folders) {
  std::vector<ProcessedHistoryEntry> entries;
  for (const fs::path& folder : folders) {
    auto history = rollback::load_history(folder);
    // A folder whose history cannot be loaded is skipped, so it does not hide the runs of the
    // others.
    if (!history.ok()) continue;
    for (const RollbackRecord& run : history->runs) {
      ProcessedHistoryEntry entry;
      entry.folder = folder;
      entry.created_utc = run.created_utc;
      entry.operation = run.operation;
      entry.succeeded = run.count_status(EntryStatus::Done);
      entry.failed = run.count_status(EntryStatus::Failed);
      entry.files = run.entries.size();
      // A run counts as rolled back only when every entry is, which also holds for a run without
      // entries (0 == 0). Of five entries, five rolled back give "RolledBack", four plus one
      // failed give "Failed", and four plus one done give "Done".
      const bool all_undone = entry.files == run.count_status(EntryStatus::RolledBack);
      entry.status = all_undone ? "RolledBack" : entry.failed > 0 ? "Failed" : "Done";
      entries.push_back(std::move(entry));
    }
  }
  // The times are compared as text, so newest first relies on a format that sorts like time, with
  // the year leading and fixed widths. Runs with equal times keep the order in which their folders
  // were given.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto& a, const auto& b) { return a.created_utc > b.created_utc; });
  return entries;
}

}  // namespace zelk::gui
