// Messages from worker threads to the UI thread, and the reducer that applies them.
#pragma once

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "state.hpp"
#include "webui/channel.hpp"
#include "webui/reactive.hpp"
#include "zelk/result.hpp"

namespace zelk::gui {

// The display text of a failure, as the app's operations and events carry it in a Result.
struct ErrorText {
  std::string text;
};
struct SuccessText {
  std::string text;
};

struct JobEvent {
  struct AnalysisProgress {
    JobId job_id = 0;
    std::uint64_t done = 0, total = 0;
  };
  struct AnalysisFinished {
    JobId job_id = 0;
    Result<Analysis, ErrorText> result;
  };
  struct ProcessingProgress {
    JobId job_id = 0;
    std::uint64_t done = 0, total = 0;
  };
  struct ProcessingFinished {
    JobId job_id = 0;
    Result<ExecutionReport, ErrorText> result;
  };
  struct RollbackFinished {
    JobId job_id = 0;
    Result<SuccessText, ErrorText> result;
    // (path, error text) of every file the undo could not restore.
    std::vector<std::pair<std::string, std::string>> failures = {};
  };
  struct HistoryLoaded {
    std::string project;
    std::vector<ProcessedHistoryEntry> entries;
  };
  using Variant = std::variant<AnalysisProgress, AnalysisFinished, ProcessingProgress, ProcessingFinished,
                               RollbackFinished, HistoryLoaded>;

  Variant v;

  template <class T>
  requires std::is_constructible_v<Variant, T> JobEvent(T e)
      : v(std::move(e)) {}  // NOLINT: an event is built from its variant
};

using JobSender = webui::Sender<JobEvent>;
using JobReceiver = webui::Receiver<JobEvent>;

// Applies one worker result to the state, on the UI thread. Events of jobs no longer listed change no job.
void apply_event(AppState& state, JobEvent event);
// The same through the state signal: one write for the whole event.
void apply_event(webui::Signal<AppState>& state, JobEvent event);
// Receives every event on the UI thread, in arrival order, and applies it; lives as long as the runtime.
void job_event_task(JobReceiver receiver, const webui::Signal<AppState>& state);

// "{names}|{track letters}" of the analysis's essence groups.
std::string media_signature(const Analysis& analysis);
// True when a "_default" signature is stored and differs from the analysis's.
bool default_media_mismatch(const Analysis& analysis);

}  // namespace zelk::gui
