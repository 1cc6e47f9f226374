/*
 * Records which sources a function reads and later tells whether they changed. with_tracker()
 * installs the tracker for this thread, and track_read() reports to it.
 */
#include "webui/reactive.hpp"

#include "webui/runtime.hpp"

namespace webui::detail {

namespace {
thread_local Tracker* g_tracker = nullptr;
}

void Tracker::record(const std::shared_ptr<Source>& s) {
  for (auto& d : deps_) {
    // The first read fixes the version, so a write later in the same run counts as a change.
    if (d.source.lock() == s) return;
  }
  deps_.push_back(Dependency{s, s->version});
}

void with_tracker(Tracker* t, const std::function<void()>& fn) {
  Tracker* saved = g_tracker;
  g_tracker = t;
  try {
    fn();
  } catch (...) {
    g_tracker = saved;
    throw;
  }
  g_tracker = saved;
}

void track_read(const std::shared_ptr<Source>& s) {
  if (g_tracker) g_tracker->record(s);
}

bool deps_changed(const std::vector<Dependency>& deps) {
  for (const auto& d : deps) {
    auto s = d.source.lock();
    // A source that no longer exists counts as changed.
    if (!s) return true;
    s->refresh();
    if (s->version != d.version) return true;
  }
  return false;
}

void notify_write() {
  if (Runtime* rt = Runtime::current()) rt->request_render();
}

}  // namespace webui::detail
