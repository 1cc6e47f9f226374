// Signals and memos. Everything here is for the UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace webui {

namespace detail {

// Anything whose reads are tracked: a signal or a memo. `version` grows on every change.
struct Source {
  std::uint64_t version = 0;
  virtual ~Source() = default;
  // Brings a lazily computed source up to date before its version is compared.
  virtual void refresh() {}
};

struct Dependency {
  std::weak_ptr<Source> source;
  std::uint64_t version = 0;
};

// Collects the sources read while it is the current tracker.
class Tracker {
 public:
  void record(const std::shared_ptr<Source>& s);
  std::vector<Dependency> take() { return std::move(deps_); }

 private:
  std::vector<Dependency> deps_;
};

// Runs fn with `t` as the current tracker (nullptr: reads are not tracked).
void with_tracker(Tracker* t, const std::function<void()>& fn);
void track_read(const std::shared_ptr<Source>& s);
// True when a recorded source changed (or is gone) since it was read.
bool deps_changed(const std::vector<Dependency>& deps);
// A signal was written: the runtime of this thread schedules one coalesced re-render.
void notify_write();

template <class T>
struct SignalState : Source {
  explicit SignalState(T v) : value(std::move(v)) {}
  T value;
};

}  // namespace detail

// A reactive value. Copies are handles on the same value; reads inside a render, memo or
// effect are tracked, every write schedules a re-render.
template <class T>
class Signal {
 public:
  Signal() : state_(std::make_shared<detail::SignalState<T>>(T{})) {}
  explicit Signal(T v) : state_(std::make_shared<detail::SignalState<T>>(std::move(v))) {}

  const T& get() const {
    detail::track_read(state_);
    return state_->value;
  }
  // Reads without making the reader depend on it.
  const T& peek() const { return state_->value; }
  void set(T v) {
    state_->value = std::move(v);
    changed();
  }
  // Changes the value in place; the closure must not write this signal again.
  template <class F>
  void update(F&& f) {
    std::forward<F>(f)(state_->value);
    changed();
  }
  std::uint64_t version() const { return state_->version; }
  bool operator==(const Signal& o) const { return state_ == o.state_; }

 private:
  void changed() {
    ++state_->version;
    detail::notify_write();
  }
  std::shared_ptr<detail::SignalState<T>> state_;
};

namespace detail {
template <class T>
struct MemoState : Source {
  std::function<T()> compute;
  std::optional<T> value;
  std::vector<Dependency> deps;
  std::uint64_t runs = 0;

  void refresh() override {
    if (value && !deps_changed(deps)) return;
    Tracker t;
    with_tracker(&t, [&] { value.emplace(compute()); });
    deps = t.take();
    ++runs;
    ++version;
  }
};
}  // namespace detail

// A derived value, computed again only when a signal or memo it read has changed.
template <class T>
class Memo {
 public:
  explicit Memo(std::function<T()> compute) : state_(std::make_shared<detail::MemoState<T>>()) {
    state_->compute = std::move(compute);
  }
  const T& get() const {
    state_->refresh();
    detail::track_read(state_);
    return *state_->value;
  }
  // How often the value was computed (for tests and diagnostics).
  std::uint64_t runs() const { return state_->runs; }

 private:
  std::shared_ptr<detail::MemoState<T>> state_;
};

}  // namespace webui
