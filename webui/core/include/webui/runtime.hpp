// The runtime: expands components, keeps their hook state, diffs each render against the last
// one, sends patches to the page and routes the page's events to the handlers. The hooks are in
// hooks.hpp, the choosers in choosers.hpp; both come with this header.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "webui/channel.hpp"
#include "webui/choosers.hpp"
#include "webui/element.hpp"
#include "webui/hooks.hpp"  // what components call, with the runtime
#include "webui/loop.hpp"
#include "webui/reactive.hpp"

namespace webui {

// Version of the message schema between the runtime and the page script.
inline constexpr int kSchemaVersion = 1;

// Where patch messages go: the page bridge, or the in-memory document of the test host.
class PageSink {
 public:
  virtual ~PageSink() = default;
  // A message with its JSON text, dumped once by the runtime (invalid UTF-8 replaced): the page
  // takes the text, the in-memory document the message.
  virtual void send(const nlohmann::json& message, const std::string& text) = 0;
};

using RootFn = std::function<El()>;

namespace detail {
struct Instance;
struct EffectState;
}  // namespace detail

class Runtime {
 public:
  Runtime(Loop& loop, PageSink& sink, Platform& platform, RootFn root);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // The runtime whose signals, hooks and tasks belong to this thread (the UI thread).
  static Runtime* current();

  // Renders now and sends the page everything that changed since the last render (the
  // whole tree the first time); then runs the effects whose inputs changed.
  void render();
  // Sends the whole current tree again into an emptied page root, with fresh ids: the way
  // back after the page failed to apply a patch or was loaded anew.
  void resync();
  // Called by signal writes: one coalesced render on the loop.
  void request_render();
  bool render_pending() const { return render_pending_; }

  // A message from the page script ({"v":1,"kind":"event",...}); other kinds are ignored.
  void handle_message(const nlohmann::json& message);
  // Runs the closure of node `id`'s handler for ev.type (the page already stopped or
  // prevented the event as the tree declared). Unknown nodes are ignored: they are gone. So is
  // an event whose ev.layer is not the node's layer now: the dialog moved on before the page
  // showed it.
  void dispatch(std::uint64_t id, const Event& ev);

  // Native drops: the page reports a drop on a node, the shell knows the paths. The next drop
  // event takes them; the shell empties them when a new drag begins.
  void set_drop_paths(std::vector<std::string> paths) { drop_paths_ = std::move(paths); }

  // Opens a chooser while no other is open. While it is open the page's events are dropped
  // and the loop's tasks wait, so a second click cannot open a second chooser.
  std::optional<std::vector<std::string>> choose(const ChooserRequest& request);
  bool in_modal() const { return in_modal_; }

  // Runs fn on the UI thread after the current task (deferred while a chooser is open).
  void spawn_local(std::function<void()> fn);
  Loop& loop() { return loop_; }
  Platform& platform() { return platform_; }

  // The expanded tree now in the page (children of the page's root element).
  const std::vector<El>& tree() const { return tree_; }
  std::uint64_t patches_sent() const { return batches_; }
  std::size_t last_patch_ops() const { return last_ops_; }
  std::size_t last_patch_bytes() const { return last_bytes_; }

  // Internal, for the hooks.
  detail::Instance* rendering_instance() const { return rendering_; }
  void add_effect(std::shared_ptr<detail::EffectState> e);
  TimerId add_timer(std::chrono::milliseconds period, std::function<void()> fn);
  // Thread-safe: runs fn on the UI thread, deferred while a chooser is open.
  void post_task(std::function<void()> fn);
  // Keeps a long-lived task (a channel listener) until the runtime ends.
  void keep(std::shared_ptr<void> task) { kept_.push_back(std::move(task)); }

 private:
  void run_task(const std::function<void()>& fn);
  // Sends the ops as the next patch; returns the size of its text.
  std::size_t send_patch(nlohmann::json ops);
  void expand(El&& node, std::vector<El>& out, detail::Instance* parent,
              std::unordered_map<std::string, int>& counters);
  void expand_in_place(El& node, detail::Instance* parent, std::unordered_map<std::string, int>& counters);
  void run_effects();

  Loop& loop_;
  PageSink& sink_;
  Platform& platform_;
  RootFn root_;
  std::shared_ptr<int> alive_;
  Runtime* previous_ = nullptr;

  std::unordered_map<std::string, std::unique_ptr<detail::Instance>> instances_;
  std::uint64_t pass_ = 0;
  detail::Instance* rendering_ = nullptr;
  std::unique_ptr<detail::Instance> root_instance_;
  std::vector<std::shared_ptr<detail::EffectState>> effects_;

  std::vector<El> tree_;
  bool rendered_once_ = false;
  std::uint64_t next_id_ = 1;
  struct Indexed {
    const El* el = nullptr;
    const std::string* layer = nullptr;  // the value of the nearest enclosing layer, if any
  };
  std::unordered_map<std::uint64_t, Indexed> by_id_;
  bool indexed_ = false;
  // Controls the user changed since the last render: their properties are sent again, so the
  // page shows the state's value even where a handler kept the old one.
  std::unordered_set<std::uint64_t> touched_;
  bool render_pending_ = false;
  bool rendering_now_ = false;
  bool rerender_after_ = false;
  std::uint64_t batches_ = 0;
  std::size_t last_ops_ = 0;
  std::size_t last_bytes_ = 0;
  std::uint64_t last_event_seq_ = 0;
  std::vector<std::string> drop_paths_;

  bool in_modal_ = false;
  std::vector<std::function<void()>> deferred_;
  std::vector<std::shared_ptr<void>> kept_;
};

// Receives each value of the channel on the UI thread, in arrival order, for as long as the
// runtime lives. Call it once, e.g. inside use_once on the root component's first render.
template <class T>
void spawn_receiver(Receiver<T> rx, std::function<void(T)> on_value) {
  Runtime* rt = Runtime::current();
  if (!rt) throw std::logic_error("webui: spawn_receiver outside a runtime");
  struct Task {
    Receiver<T> rx;
    std::function<void(T)> fn;
  };
  auto task = std::make_shared<Task>(Task{std::move(rx), std::move(on_value)});
  std::weak_ptr<Task> weak = task;
  auto drain = [weak] {
    auto t = weak.lock();
    if (!t) return;
    t->rx.rearm();
    while (auto v = t->rx.try_recv()) t->fn(std::move(*v));
  };
  task->rx.set_wake([rt, drain] { rt->post_task(drain); });
  rt->spawn_local(drain);  // values sent before the wake was set
  rt->keep(std::move(task));
}

// Runs fn on the UI thread soon (after the current task).
void spawn_local(std::function<void()> fn);

// The tree as the page dump reports it: {"t","a","p","c"} for elements, {"x"} for texts.
nlohmann::json to_dom_json(const std::vector<El>& nodes);

}  // namespace webui
