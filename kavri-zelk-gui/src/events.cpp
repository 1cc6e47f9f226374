// The reducer: every worker result reaches AppState here, one event at a time, on the UI thread.

#include "events.hpp"

#include <algorithm>
#include <chrono>
#include <memory>

#include "essence_ops.hpp"
#include "project_ops.hpp"
#include "slash_ops.hpp"
#include "webui/runtime.hpp"
#include "wizard_ops.hpp"

namespace zelk::gui {
namespace {

// Joins several lambdas into one callable, so that std::visit picks the handler by the type of the
// event.
template <class... F>
struct Overload : F... {
  using F::operator()...;
};
// Deduces the base classes from the lambdas given in braces.
template <class... F>
Overload(F...) -> Overload<F...>;

// A finished run or a rollback makes the shown history stale.
void drop_history_of_current_project(AppState& state) {
  if (state.history && state.history->project == state.project_key()) state.history.reset();
}

void on_analysis_finished(AppState& state, JobEvent::AnalysisFinished& event) {
  Job* job = state.find_job(event.job_id);
  if (!event.result.ok()) {
    if (job) job->state = JobState::Failed{event.result.error().text};
    return;
  }
  auto& analysis = *event.result;
  if (job) {
    job->analysis = analysis;
    job->state = JobState::Ready{};
  }
  // The order decides which dialog shows first; the project dialog only when none of the others opened.
  offer_slash_dialog(state, event.job_id, analysis);
  offer_missing_essences(state, event.job_id, analysis);
  offer_wizard(state, event.job_id, analysis);
  offer_project_dialog_after_analysis(state, event.job_id, analysis);
}

void on_processing_finished(AppState& state, JobEvent::ProcessingFinished& event) {
  Job* job = state.find_job(event.job_id);
  if (!event.result.ok()) {
    if (job) job->state = JobState::Failed{event.result.error().text};
    return;
  }
  auto& report = *event.result;
  const std::string key = state.project_key();
  if (job && !job->folders.empty() && report.rollback_file.has_parent_path()) {
    // The folder that holds the history: the job's folder in place, else the destination.
    if (auto store = MemoryStore::open(); store.ok()) {
      (void)store->record_folder(key, report.rollback_file.parent_path());
    }
    if (state.current_project) state.history.reset();
  }
  if (job && job->analysis) {
    if (auto store = MemoryStore::open(); store.ok()) {
      (void)store->set_media_signature(key, media_signature(*job->analysis));
    }
  }
  if (job) {
    job->report = std::move(report);
    job->state = JobState::Done{};
  }
}

void on_rollback_finished(AppState& state, JobEvent::RollbackFinished& event) {
  if (Job* job = state.find_job(event.job_id)) {
    job->rollback_failures = std::move(event.failures);
    if (event.result.ok()) {
      job->state = JobState::RolledBack{};
      job->rollback_message = event.result->text;
    } else {
      // A failed rollback keeps the job's state: its files are where the run left them.
      job->rollback_message = "Rollback failed: " + event.result.error().text;
    }
  }
  drop_history_of_current_project(state);
}

void on_history_loaded(AppState& state, JobEvent::HistoryLoaded& event) {
  // A load for a project the user has since left is discarded.
  if (state.current_project && *state.current_project == event.project) {
    state.history = ProjectHistory{std::move(event.project), std::move(event.entries)};
  }
  // Cleared for a discarded load as well, or the flag would stay set after the user changed
  // project.
  state.history_loading = false;
}

// Track 1 gives "A"; numbers above 63 give characters beyond ASCII, written in UTF-8.
std::string code_point_utf8(unsigned code) {
  // Below 0x80 one byte is enough. Track 64 gives code 128, written as 0xC2 0x80; the two-byte
  // form reaches 0x7FF, which is track 1983.
  if (code < 0x80) return std::string(1, static_cast<char>(code));
  return {static_cast<char>(0xC0 | (code >> 6)), static_cast<char>(0x80 | (code & 0x3F))};
}

}  // namespace

void apply_event(AppState& state, JobEvent event) {
  // The visit works on the event's own variant, so handlers get mutable references and can move
  // large results out. A new event type needs a lambda here, or this does not compile.
  std::visit(Overload{
                 [&](JobEvent::AnalysisProgress& e) {
                   if (Job* job = state.find_job(e.job_id)) job->state = JobState::Analyzing{e.done, e.total};
                 },
                 [&](JobEvent::ProcessingProgress& e) {
                   if (Job* job = state.find_job(e.job_id)) job->state = JobState::Processing{e.done, e.total};
                 },
                 [&](JobEvent::AnalysisFinished& e) { on_analysis_finished(state, e); },
                 [&](JobEvent::ProcessingFinished& e) { on_processing_finished(state, e); },
                 [&](JobEvent::RollbackFinished& e) { on_rollback_finished(state, e); },
                 [&](JobEvent::HistoryLoaded& e) { on_history_loaded(state, e); },
             },
             event.v);
}

void apply_event(webui::Signal<AppState>& state, JobEvent event) {
  // The event is moved inside the callback, so the callback may use it only once.
  state.update([&](AppState& s) { apply_event(s, std::move(event)); });
}

namespace {

// Progress comes after every file, far more often than a window can show it: between frames only
// the newest progress of each job is kept, and all of it is applied in one write per frame.
class ProgressCoalescer {
 public:
  static constexpr std::chrono::milliseconds kFrame{16};

  explicit ProgressCoalescer(webui::Signal<AppState> state) : state_(std::move(state)) {}
  ~ProgressCoalescer() { cancel(); }

  void receive(JobEvent event) {
    if (!is_progress(event)) {
      flush();  // a job's progress always lands before its result
      apply_event(state_, std::move(event));
      return;
    }
    hold(std::move(event));
    const auto now = std::chrono::steady_clock::now();
    if (!timer_ && now - last_ >= kFrame) {
      flush();
    } else if (!timer_) {
      webui::Runtime* rt = webui::Runtime::current();
      if (!rt) {
        flush();
        return;
      }
      runtime_ = rt;
      timer_ = rt->add_timer(kFrame, [this] {
        auto* self = this;  // the loop keeps this closure alive until it returns
        self->cancel();
        self->flush();
      });
    }
  }

 private:
  static bool is_progress(const JobEvent& e) {
    return std::holds_alternative<JobEvent::AnalysisProgress>(e.v) ||
           std::holds_alternative<JobEvent::ProcessingProgress>(e.v);
  }
  static JobId job_of(const JobEvent& e) {
    return std::visit(
        [](const auto& p) -> JobId {
          if constexpr (requires { p.job_id; }) {
            return p.job_id;
          } else {
            return 0;
          }
        },
        e.v);
  }

  void hold(JobEvent event) {
    for (JobEvent& h : held_) {
      if (job_of(h) == job_of(event) && h.v.index() == event.v.index()) {
        h = std::move(event);
        return;
      }
    }
    held_.push_back(std::move(event));
  }

  void flush() {
    last_ = std::chrono::steady_clock::now();
    if (held_.empty()) return;
    auto events = std::move(held_);
    held_.clear();
    state_.update([&](AppState& s) {
      for (JobEvent& e : events) apply_event(s, std::move(e));
    });
  }

  void cancel() {
    if (timer_ && runtime_) runtime_->loop().cancel_timer(timer_);
    timer_ = 0;
  }

  webui::Signal<AppState> state_;
  std::vector<JobEvent> held_;
  std::chrono::steady_clock::time_point last_{};
  webui::Runtime* runtime_ = nullptr;
  webui::TimerId timer_ = 0;
};

}  // namespace

void job_event_task(JobReceiver receiver, const webui::Signal<AppState>& state) {
  auto coalescer = std::make_shared<ProgressCoalescer>(state);
  webui::spawn_receiver<JobEvent>(std::move(receiver),
                                  [coalescer](JobEvent event) { coalescer->receive(std::move(event)); });
}

// Sorting and removing duplicates make the text independent of file order: groups S02, S01, S01
// with video tracks 2, 1, 1 give "S01,S02|A,B". A group without video, or with track number 0,
// adds only its name.
std::string media_signature(const Analysis& analysis) {
  std::vector<std::string> names;
  std::vector<std::string> tracks;
  for (const FileGroup& group : grouping::group_files(analysis.files, resolution::kDefaultThresholdMbps)) {
    names.push_back(group.name);
    auto video = group.video_file();
    if (video && video->track.number != 0) {
      tracks.push_back(code_point_utf8(64u + video->track.number));
    }
  }
  auto join_distinct = [](std::vector<std::string>& list) {
    // Must come before unique, which removes only neighbouring duplicates.
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
    std::string out;
    for (const auto& item : list) {
      if (!out.empty()) out += ',';
      out += item;
    }
    return out;
  };
  std::string left = join_distinct(names);
  return left + "|" + join_distinct(tracks);
}

bool default_media_mismatch(const Analysis& analysis) {
  // Media that were not found, or none of which could be read, look like nothing at all: there is
  // nothing to compare with what was processed before.
  if (analysis.files.empty()) return false;
  auto store = MemoryStore::open();
  if (!store.ok()) return false;
  auto stored = store->media_signature(kDefaultProject);
  if (!stored.ok() || !stored->has_value()) return false;
  return **stored != media_signature(analysis);
}

}  // namespace zelk::gui
