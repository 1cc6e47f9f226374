// The runtime: expands components, keeps their hook state, diffs each render against the last
// one, sends patches to the page and routes the page's events to the handlers.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "webui/channel.hpp"
#include "webui/element.hpp"
#include "webui/loop.hpp"
#include "webui/reactive.hpp"

namespace webui {

// Version of the message schema between the runtime and the page script.
inline constexpr int kSchemaVersion = 1;

struct FileFilter {
  std::string name;                   // "Zelk profile"
  std::vector<std::string> patterns;  // "*.zelkprofile.json"
};

struct ChooserRequest {
  enum class Kind { Folder, Folders, OpenFile, SaveFile };
  Kind kind = Kind::Folder;
  std::string title;                        // empty: the platform's default
  std::optional<std::string> start_folder;  // none: the platform's default
  std::string suggested_name;               // SaveFile only
  std::optional<FileFilter> filter;
};

// Native services of the window shell. Called on the UI thread.
class Platform {
 public:
  virtual ~Platform() = default;
  // Blocks until the user confirms (the chosen paths) or cancels (nothing).
  virtual std::optional<std::vector<std::string>> choose(const ChooserRequest& request) = 0;
  // Opens a link that leaves the application in the user's default browser.
  virtual void open_uri(const std::string& uri) = 0;
};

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

namespace detail {

struct Slot {
  virtual ~Slot() = default;
};
template <class T>
struct ValueSlot : Slot {
  template <class... A>
  explicit ValueSlot(A&&... a) : value(std::forward<A>(a)...) {}
  T value;
};

struct EffectState {
  std::function<void()> fn;
  std::vector<Dependency> deps;
  bool ran = false;
  std::uint64_t runs = 0;
};

struct Instance {
  std::string path;
  Instance* parent = nullptr;
  std::uint64_t seen_in_pass = 0;
  std::vector<std::unique_ptr<Slot>> slots;
  std::vector<const std::type_info*> slot_types;
  std::size_t cursor = 0;
  std::vector<std::pair<std::type_index, void*>> provided;
  ~Instance();
};

Instance& hook_instance(const char* hook);
[[noreturn]] void hook_mismatch(const char* hook);

// The state of the hook at the instance's cursor, made by `make` on the first render.
template <class T, class Make>
T& hook_slot(const char* hook, Make&& make) {
  Instance& in = hook_instance(hook);
  if (in.cursor == in.slots.size()) {
    in.slots.push_back(std::make_unique<ValueSlot<T>>(make()));
    in.slot_types.push_back(&typeid(T));
  } else if (*in.slot_types[in.cursor] != typeid(T)) {
    hook_mismatch(hook);
  }
  return static_cast<ValueSlot<T>*>(in.slots[in.cursor++].get())->value;
}

void* find_context(const Instance& from, std::type_index type);
void register_effect(std::shared_ptr<EffectState> e);

struct TimerSlot {
  Runtime* rt = nullptr;
  TimerId id = 0;
  std::shared_ptr<std::function<void()>> fn;
  TimerSlot() = default;
  TimerSlot(TimerSlot&& o) noexcept : rt(o.rt), id(o.id), fn(std::move(o.fn)) { o.id = 0; }
  TimerSlot& operator=(TimerSlot&&) = delete;
  ~TimerSlot();
};

}  // namespace detail

// ---- Hooks: call them in the same order on every render of a component. ----

// A value made once, on the component's first render, and kept for its lifetime.
template <class T, class Make>
T& use_once(Make&& make) {
  return detail::hook_slot<T>("use_once", std::forward<Make>(make));
}

// A signal owned by the component, initialised on its first render.
template <class T>
Signal<T> use_signal(T initial) {
  return detail::hook_slot<Signal<T>>("use_signal", [&] { return Signal<T>(std::move(initial)); });
}

// A memo owned by the component: computed again only when what it read changed.
template <class T>
Memo<T> use_memo(std::function<T()> compute) {
  return detail::hook_slot<Memo<T>>("use_memo", [&] { return Memo<T>(std::move(compute)); });
}

// Runs after the first render and after every render in which a signal or memo that its
// last run read has changed. Returns how often it ran (for tests).
std::uint64_t use_effect(std::function<void()> fn);

// Makes a copy of `value` (taken on the first render) a context value for this component and
// every component below it. Returns the kept copy.
template <class T>
T& provide_context(T value) {
  detail::Instance& in = detail::hook_instance("provide_context");
  bool first = in.cursor == in.slots.size();
  T& kept = detail::hook_slot<T>("provide_context", [&] { return std::move(value); });
  if (first) in.provided.emplace_back(std::type_index(typeid(T)), &kept);
  return kept;
}

class MissingContext : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// The nearest context value of type T above (or in) this component; throws MissingContext.
template <class T>
T& use_context() {
  detail::Instance& in = detail::hook_instance("use_context");
  void* p = detail::find_context(in, std::type_index(typeid(T)));
  if (!p) throw MissingContext(std::string("webui: no context value of type ") + typeid(T).name());
  return *static_cast<T*>(p);
}

// Calls fn every `period` on the UI thread while the component lives; the first call is at
// once (on the loop, after this render).
void use_interval(std::chrono::milliseconds period, std::function<void()> fn);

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
// Choosers; nothing when the user cancels or when another chooser is already open.
std::optional<std::string> choose_folder(std::string title = {});
std::vector<std::string> choose_folders(std::string title = {});
std::optional<std::string> choose_file(FileFilter filter, std::string title = {});
std::optional<std::string> choose_save_path(FileFilter filter, std::string suggested_name,
                                            std::string title = {});
void open_uri(const std::string& uri);

// The tree as the page dump reports it: {"t","a","p","c"} for elements, {"x"} for texts.
nlohmann::json to_dom_json(const std::vector<El>& nodes);

}  // namespace webui
