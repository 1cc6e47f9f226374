#pragma once
// An unbounded channel from one short-lived worker thread to the UI thread. Sends never wait and
// are dropped once the receiving end is gone; the receiver can tell an empty channel from one
// whose senders have all gone, so a thread that died without its last message is noticed.

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace vantle {

namespace detail {
template <class T>
struct MailboxState {
  std::mutex mutex;
  std::deque<T> queue;
  int senders = 0;
  bool receiver_alive = true;
};
}  // namespace detail

template <class T>
class Receiver;

template <class T>
class Sender {
 public:
  Sender(const Sender& o) : s_(o.s_) { add(); }
  Sender(Sender&& o) noexcept : s_(std::move(o.s_)) {}
  Sender& operator=(Sender o) noexcept {
    std::swap(s_, o.s_);
    return *this;
  }
  ~Sender() {
    if (!s_) return;
    std::lock_guard lock(s_->mutex);
    --s_->senders;
  }
  // False when the receiving end is gone and the value was dropped.
  bool send(T value) const {
    std::lock_guard lock(s_->mutex);
    if (!s_->receiver_alive) return false;
    s_->queue.push_back(std::move(value));
    return true;
  }

 private:
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> channel();
  explicit Sender(std::shared_ptr<detail::MailboxState<T>> s) : s_(std::move(s)) { add(); }
  void add() {
    std::lock_guard lock(s_->mutex);
    ++s_->senders;
  }
  std::shared_ptr<detail::MailboxState<T>> s_;
};

template <class T>
class Receiver {
 public:
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& o) noexcept {
    close();
    s_ = std::move(o.s_);
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() { close(); }

  // Takes the next value without waiting.
  std::optional<T> try_recv() {
    std::lock_guard lock(s_->mutex);
    if (s_->queue.empty()) return std::nullopt;
    T v = std::move(s_->queue.front());
    s_->queue.pop_front();
    return v;
  }
  // True when nothing is queued and no sender is left: nothing more can arrive.
  bool disconnected() const {
    std::lock_guard lock(s_->mutex);
    return s_->queue.empty() && s_->senders == 0;
  }

 private:
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> channel();
  explicit Receiver(std::shared_ptr<detail::MailboxState<T>> s) : s_(std::move(s)) {}
  void close() {
    if (!s_) return;
    std::lock_guard lock(s_->mutex);
    s_->receiver_alive = false;
    s_->queue.clear();
  }
  std::shared_ptr<detail::MailboxState<T>> s_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> channel() {
  auto s = std::make_shared<detail::MailboxState<T>>();
  return {Sender<T>(s), Receiver<T>(s)};
}

}  // namespace vantle
