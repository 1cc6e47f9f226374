// The UI thread's task queue, as the runtime sees it: the GTK main loop in the window, a
// hand-driven queue with a fake clock in tests.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>

namespace webui {

using TimerId = std::uint64_t;

class Loop {
 public:
  virtual ~Loop() = default;
  // Runs fn soon on the UI thread. Safe to call from any thread.
  virtual void post(std::function<void()> fn) = 0;
  // Calls fn every `period` on the UI thread until cancelled. UI thread only.
  virtual TimerId add_timer(std::chrono::milliseconds period, std::function<void()> fn) = 0;
  virtual void cancel_timer(TimerId id) = 0;
};

// A loop driven by the test: posted tasks run in run_pending(), timers fire in advance().
class ManualLoop : public Loop {
 public:
  void post(std::function<void()> fn) override;
  TimerId add_timer(std::chrono::milliseconds period, std::function<void()> fn) override;
  void cancel_timer(TimerId id) override;

  // Runs posted tasks, including those they post, until none is left. Returns how many ran.
  std::size_t run_pending();
  // Moves the fake clock forward, firing due timers in time order (running tasks in between).
  void advance(std::chrono::milliseconds by);
  std::chrono::milliseconds now() const { return now_; }

 private:
  struct Timer {
    std::chrono::milliseconds period;
    std::chrono::milliseconds due;
    std::function<void()> fn;
  };
  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  std::map<TimerId, Timer> timers_;
  TimerId next_timer_ = 1;
  std::chrono::milliseconds now_{0};
};

}  // namespace webui
