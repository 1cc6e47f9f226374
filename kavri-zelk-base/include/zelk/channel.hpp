#pragma once
// An unbounded channel from worker threads to the UI thread. A send never blocks; a send after
// the receiving end is gone is dropped. Values arrive in the order they were sent. The receiver
// can tell an empty channel from one whose senders have all gone, so a thread that died without
// its last message is noticed.

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace zelk {

namespace detail {
template <class T>
struct ChannelState {
  std::mutex mutex;
  std::deque<T> queue;
  int senders = 0;
  bool receiver_alive = true;
  bool wake_pending = false;
  std::function<void()> wake;  // set while a listener drains the channel on the UI thread
};
}  // namespace detail

template <class T>
class Receiver;

// The sending end: copy it into as many threads as you like; every copy counts as a sender.
template <class T>
class Sender {
 public:
  Sender(const Sender& o) : state_(o.state_) { add(); }
  Sender(Sender&& o) noexcept : state_(std::move(o.state_)) {}
  Sender& operator=(Sender o) noexcept {
    std::swap(state_, o.state_);
    return *this;
  }
  ~Sender() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    --state_->senders;
  }

  // False when the receiving end is gone and the value was dropped.
  bool send(T value) const {
    std::lock_guard lock(state_->mutex);
    if (!state_->receiver_alive) return false;
    state_->queue.push_back(std::move(value));
    // Under the lock, so the receiver cannot go away between the check and the wake.
    if (state_->wake && !state_->wake_pending) {
      state_->wake_pending = true;
      state_->wake();
    }
    return true;
  }

 private:
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> channel();
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> s) : state_(std::move(s)) { add(); }
  void add() {
    std::lock_guard lock(state_->mutex);
    ++state_->senders;
  }
  std::shared_ptr<detail::ChannelState<T>> state_;
};

// The receiving end: one owner, on the UI thread. Dropping it closes the channel.
template <class T>
class Receiver {
 public:
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& o) noexcept {
    close();
    state_ = std::move(o.state_);
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() { close(); }

  // Takes the next value without waiting; nothing when the channel is empty.
  std::optional<T> try_recv() {
    std::lock_guard lock(state_->mutex);
    if (state_->queue.empty()) return std::nullopt;
    T v = std::move(state_->queue.front());
    state_->queue.pop_front();
    return v;
  }

  // True when nothing is queued and no sender is left: nothing more can arrive.
  bool disconnected() const {
    std::lock_guard lock(state_->mutex);
    return state_->queue.empty() && state_->senders == 0;
  }

  // Used by the UI runtime's listener: `wake` is called (from the sending thread) when a value
  // arrives and no wake is pending; the listener calls rearm() before it drains.
  // Taken by value and moved in; the check misses the move through the dependent `state_`.
  void set_wake(std::function<void()> wake) {  // NOLINT(performance-unnecessary-value-param)
    std::lock_guard lock(state_->mutex);
    state_->wake = std::move(wake);
    state_->wake_pending = false;
  }
  void rearm() {
    std::lock_guard lock(state_->mutex);
    state_->wake_pending = false;
  }

 private:
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> channel();
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> s) : state_(std::move(s)) {}
  void close() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    state_->receiver_alive = false;
    state_->queue.clear();
    state_->wake = nullptr;
  }
  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> channel() {
  auto s = std::make_shared<detail::ChannelState<T>>();
  return {Sender<T>(s), Receiver<T>(s)};
}

}  // namespace zelk
