/*
 * Runs tasks and timers only when the caller asks, on a clock that advance() moves by hand. Tasks
 * run in posting order, and the queue is drained after each timer firing. The mutex covers the
 * task queue but not the timers.
 */
#include "webui/loop.hpp"

#include <vector>

namespace webui {

void ManualLoop::post(std::function<void()> fn) {
  std::lock_guard lock(mutex_);
  tasks_.push_back(std::move(fn));
}

TimerId ManualLoop::add_timer(std::chrono::milliseconds period, std::function<void()> fn) {
  TimerId id = next_timer_++;
  timers_[id] = Timer{period, now_ + period, std::move(fn)};
  return id;
}

void ManualLoop::cancel_timer(TimerId id) { timers_.erase(id); }

std::size_t ManualLoop::run_pending() {
  std::size_t ran = 0;
  for (;;) {
    std::function<void()> fn;
    {
      std::lock_guard lock(mutex_);
      if (tasks_.empty()) return ran;
      fn = std::move(tasks_.front());
      tasks_.pop_front();
    }
    // Called without the lock, so a task may post more; those run in this same call.
    fn();
    ++ran;
  }
}

void ManualLoop::advance(std::chrono::milliseconds by) {
  const auto end = now_ + by;
  run_pending();
  for (;;) {
    TimerId next = 0;
    for (auto& [id, t] : timers_) {
      if (t.due <= end && (next == 0 || t.due < timers_[next].due)) next = id;
    }
    if (next == 0) break;
    auto& t = timers_[next];
    now_ = t.due;
    // Rescheduled before the call. A 100 ms timer advanced by 250 ms fires at 100 and 200.
    t.due += t.period;
    auto fn = t.fn;  // the timer may cancel itself
    fn();
    run_pending();
  }
  now_ = end;
}

}  // namespace webui
