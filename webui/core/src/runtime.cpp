/*
 * Runs the cycle of rendering, diffing, patching and event handling for one root function. A
 * render expands components into a tree of elements and text, compares it with the previous tree
 * and sends the difference to the sink. Component state lives in instances_, keyed by path, and
 * lasts as long as each pass reaches that path again. Page events are looked up by node id in the
 * current tree, and their handlers may request the next render. Work posted to the loop checks
 * alive_ first, because it can run after the runtime is gone.
 */
#include "webui/runtime.hpp"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "diff.hpp"
#include "hook_state.hpp"
#include "page_protocol.hpp"
#include "webui/log.hpp"

namespace webui {

using nlohmann::json;

namespace {
// The newest runtime on this thread. The constructor saves the one before it and the destructor
// restores that, so nested runtimes must be destroyed in reverse order.
thread_local Runtime* g_current = nullptr;

std::string identity_text(const void* p) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%p", p);
  return buf;
}

// Maps node ids to nodes that have handlers, each with the nearest layer value on itself or an
// ancestor. The entries point into the tree, so the index must be emptied before that tree is
// replaced.
template <class Index>
void index_into(const std::vector<El>& nodes, Index& out, const std::string* layer) {
  for (const auto& n : nodes) {
    if (n.kind() != El::Kind::Element) continue;
    const std::string* here = layer;
    static const std::string kLayer(kLayerAttribute);
    if (auto a = n.attrs().find(kLayer); a != n.attrs().end()) here = &a->second;
    if (!n.handlers().empty()) out[n.node_id()] = {&n, here};
    index_into(n.kids(), out, here);
  }
}

}  // namespace

Runtime::Runtime(Loop& loop, PageSink& sink, Platform& platform, RootFn root)
    : loop_(loop),
      sink_(sink),
      platform_(platform),
      root_(std::move(root)),
      alive_(std::make_shared<int>(0)),
      previous_(g_current),
      root_instance_(std::make_unique<detail::Instance>()) {
  g_current = this;
}

// Component state goes first, while the runtime is still usable, because interval slots cancel
// their timers through it. Resetting alive_ then turns callbacks left in the loop into no-ops.
Runtime::~Runtime() {
  kept_.clear();
  effects_.clear();
  instances_.clear();
  root_instance_.reset();
  alive_.reset();
  g_current = previous_;
}

Runtime* Runtime::current() { return g_current; }

void Runtime::post_task(std::function<void()> fn) {
  std::weak_ptr<int> alive = alive_;
  loop_.post([this, alive, fn = std::move(fn)] {
    if (alive.expired()) return;
    run_task(fn);
  });
}

// While a modal is open, tasks are set aside in deferred_; this covers posted renders and timer
// ticks as well.
void Runtime::run_task(const std::function<void()>& fn) {
  if (in_modal_) {
    deferred_.push_back(fn);
    return;
  }
  fn();
}

void Runtime::spawn_local(std::function<void()> fn) { post_task(std::move(fn)); }

TimerId Runtime::add_timer(std::chrono::milliseconds period, std::function<void()> fn) {
  std::weak_ptr<int> alive = alive_;
  return loop_.add_timer(period, [this, alive, fn = std::move(fn)] {
    if (alive.expired()) return;
    run_task(fn);
  });
}

// Several requests before the posted task runs lead to one render. A request made during a render
// only sets a flag, which render() acts on at its end.
void Runtime::request_render() {
  if (rendering_now_) {
    rerender_after_ = true;
    return;
  }
  if (render_pending_) return;
  render_pending_ = true;
  post_task([this] {
    // A direct render() in the meantime clears the flag, and this task then has nothing left to
    // do.
    if (render_pending_) render();
  });
}

// Appends node to out with components and fragments replaced by their content, so out receives
// only elements and text. counters belongs to the parent instance and is shared across all plain
// elements below it, so ordinals follow the order in the whole component, not in one element.
void Runtime::expand(El&& node, std::vector<El>& out, detail::Instance* parent,
                     std::unordered_map<std::string, int>& counters) {
  switch (node.kind()) {
    case El::Kind::Nothing: return;
    case El::Kind::Text: out.push_back(std::move(node)); return;
    case El::Kind::Fragment:
      for (auto& c : node.kids()) expand(std::move(c), out, parent, counters);
      return;
    case El::Kind::Element: {
      bool splice = false;
      for (const auto& c : node.kids())
        splice = splice || c.kind() == El::Kind::Component || c.kind() == El::Kind::Fragment ||
                 c.kind() == El::Kind::Nothing;
      if (!splice) {
        // Nothing to replace at this level: expand below in place, without a new vector.
        for (auto& c : node.kids()) {
          if (c.kind() == El::Kind::Element) {
            expand_in_place(c, parent, counters);
          }
        }
        out.push_back(std::move(node));
        return;
      }
      std::vector<El> kids = std::move(node.kids());
      node.kids().clear();
      node.kids().reserve(kids.size());
      for (auto& c : kids) expand(std::move(c), node.kids(), parent, counters);
      out.push_back(std::move(node));
      return;
    }
    case El::Kind::Component: break;
  }
  auto spec = node.component();
  const std::string id = identity_text(spec->identity);
  // Identity: the parent instance, the render function, and the list key or the ordinal
  // among this parent's components of the same function.
  std::string path = parent->path;
  // Under the root, whose path is empty, a function printed as 0x10 gets /0x10#0 for its first
  // unkeyed use and /0x10#1 for the second; with key k it gets /0x10=k. Unkeyed components that
  // swap places therefore swap state, while keyed ones keep theirs.
  path += '/';
  path += id;
  if (node.list_key()) {
    path += '=';
    path += *node.list_key();
  } else {
    path += '#';
    path += std::to_string(counters[id]++);
  }
  auto* slot = &instances_[path];
  // A slot already used in this pass means a repeated key. The second component with that key
  // takes the suffix ~1 and the third ~2, so they do not share state.
  for (int dup = 1; *slot && (*slot)->seen_in_pass == pass_; ++dup)
    slot = &instances_[path + "~" + std::to_string(dup)];
  if (!*slot) {
    *slot = std::make_unique<detail::Instance>();
    (*slot)->path = path;
  }
  detail::Instance* inst = slot->get();
  inst->parent = parent;
  inst->seen_in_pass = pass_;
  // Hooks read their slots from the start again on each render.
  inst->cursor = 0;
  auto saved = rendering_;
  rendering_ = inst;
  El result;
  try {
    result = spec->render();
  } catch (...) {
    rendering_ = saved;
    throw;
  }
  rendering_ = saved;
  std::unordered_map<std::string, int> inner;
  const auto first = out.size();
  expand(std::move(result), out, inst, inner);
  // The component node itself does not reach the tree, so its list key moves to the first node it
  // produced, unless that node has its own.
  if (node.list_key() && out.size() > first && !out[first].list_key()) out[first].key(*node.list_key());
}

// Takes an element only: expand() adds exactly one node for an element, which is why out.front()
// exists below.
void Runtime::expand_in_place(El& node, detail::Instance* parent, std::unordered_map<std::string, int>& counters) {
  for (const auto& c : node.kids()) {
    if (c.kind() == El::Kind::Component || c.kind() == El::Kind::Fragment || c.kind() == El::Kind::Nothing) {
      std::vector<El> out;
      out.reserve(1);
      expand(std::move(node), out, parent, counters);
      node = std::move(out.front());
      return;
    }
  }
  for (auto& c : node.kids()) {
    if (c.kind() == El::Kind::Element) expand_in_place(c, parent, counters);
  }
}

void Runtime::render() {
  if (rendering_now_) {
    rerender_after_ = true;
    return;
  }
  rendering_now_ = true;
  render_pending_ = false;
  ++pass_;
  effects_.clear();

  std::vector<El> out;
  try {
    // The root's hooks use an instance outside instances_, so the sweep below cannot remove it.
    root_instance_->cursor = 0;
    rendering_ = root_instance_.get();
    El top = root_();
    rendering_ = nullptr;
    std::unordered_map<std::string, int> counters;
    expand(std::move(top), out, root_instance_.get(), counters);
  } catch (...) {
    // Nothing has been diffed yet, so the previous tree stays in place. Clearing both fields lets
    // a later render start normally.
    rendering_ = nullptr;
    rendering_now_ = false;
    throw;
  }
  // Instances not reached in this pass have left the tree. Erasing them destroys their hook slots,
  // which also cancels their intervals.
  for (auto it = instances_.begin(); it != instances_.end();) {
    if (it->second->seen_in_pass != pass_) {
      it = instances_.erase(it);
    } else {
      ++it;
    }
  }

  json ops = json::array();
  detail::Differ differ(next_id_, ops, &touched_);
  if (!rendered_once_) {
    std::vector<El> none;
    differ.children(0, none, out);
  } else {
    differ.children(0, tree_, out);
  }
  // The old tree dies after the patch is on its way: its destruction overlaps the page's work.
  std::vector<El> old_tree = std::exchange(tree_, std::move(out));
  // The index points into the old tree, so it is emptied before that tree is destroyed; dispatch()
  // rebuilds it when needed.
  by_id_.clear();
  indexed_ = false;
  touched_.clear();

  last_ops_ = ops.size();
  // The first render sends a patch even without operations. Later renders that change nothing send
  // none and record 0 bytes.
  last_bytes_ = !ops.empty() || !rendered_once_ ? send_patch(std::move(ops)) : 0;
  rendered_once_ = true;
  // Cleared before the effects run, so a request_render() from an effect posts a task directly.
  rendering_now_ = false;
  old_tree.clear();
  run_effects();
  if (rerender_after_) {
    rerender_after_ = false;
    request_render();
  }
}

// Sends the existing tree again without rendering, so component state is untouched. Two top-level
// nodes give three operations: one clear and two inserts.
void Runtime::resync() {
  if (!rendered_once_) return;
  json ops = json::array({json::array({"clear"})});
  detail::Differ differ(next_id_, ops);
  for (auto& n : tree_) ops.push_back(json::array({"ins", 0, nullptr, differ.node_json(n)}));
  by_id_.clear();
  indexed_ = false;
  last_ops_ = ops.size();
  send_patch(std::move(ops));
}

std::size_t Runtime::send_patch(json ops) {
  const auto patch = detail::patch_message(++batches_, last_event_seq_, std::move(ops));
  sink_.send(patch.message, patch.text);
  return patch.text.size();
}

void Runtime::add_effect(std::shared_ptr<detail::EffectState> e) {
  if (e) effects_.push_back(std::move(e));
}

// Works on a copy because a render started by an effect clears effects_. An effect runs the first
// time and then when its recorded dependencies changed. They are collected anew on each run, so
// they match what the function read last.
void Runtime::run_effects() {
  auto effects = effects_;
  for (auto& e : effects) {
    if (e->ran && !detail::deps_changed(e->deps)) continue;
    detail::Tracker t;
    detail::with_tracker(&t, e->fn);
    e->deps = t.take();
    e->ran = true;
    ++e->runs;
  }
}

void Runtime::handle_message(const json& message) {
  try {
    if (message.value("v", 0) != kSchemaVersion) {
      log(LogLevel::Warn, "page message with an unknown schema version ignored");
      return;
    }
    const std::string kind = message.value("kind", "");
    if (kind == "error") {
      // The page and the last tree no longer agree: start the page over from the tree.
      log(LogLevel::Error, "page script: " + message.value("text", ""));
      resync();
      return;
    }
    if (kind != "event") return;
    // Keeps the highest number seen: after 7, a late 5 leaves it at 7. It is recorded before the
    // modal check, so the next patch acknowledges dropped events too.
    last_event_seq_ = std::max<std::uint64_t>(last_event_seq_, message.value("seq", std::uint64_t{0}));
    // A chooser is open: the click that opened it must not be handled a second time.
    if (in_modal_) return;
    Event ev = detail::read_event(message);
    // The paths belong to this one drop: a later drop brings its own or none.
    if (ev.type == "drop") ev.paths = std::exchange(drop_paths_, {});
    dispatch(message.value("id", std::uint64_t{0}), ev);
  } catch (const json::exception& e) {
    log(LogLevel::Warn, std::string("malformed page message ignored: ") + e.what());
  }
}

// Events for an unknown id are ignored, since the page may still report a node that a newer render
// has removed.
void Runtime::dispatch(std::uint64_t id, const Event& ev) {
  // Indexed on the first event after a render: renders far outnumber events.
  if (!indexed_) {
    index_into(tree_, by_id_, nullptr);
    indexed_ = true;
  }
  auto it = by_id_.find(id);
  if (it == by_id_.end()) return;
  const auto& [node, layer] = it->second;
  // An event that names a layer counts only if the node's nearest layer has the same value; one
  // without a layer passes.
  if (ev.layer && (!layer || *layer != *ev.layer)) return;
  auto h = node->handlers().find(ev.type);
  if (h == node->handlers().end() || !h->second.fn) return;
  // The user has already changed the control on the page, so the id is noted for the next diff and
  // a render is requested even if the handler changes no state.
  if (ev.type == "input" || ev.type == "change") {
    touched_.insert(id);
    request_render();
  }
  auto fn = h->second.fn;  // a render during the handler replaces the tree
  fn(ev);
}

void spawn_local(std::function<void()> fn) {
  Runtime* rt = Runtime::current();
  if (!rt) throw std::logic_error("webui: spawn_local outside a runtime");
  rt->spawn_local(std::move(fn));
}

}  // namespace webui
