#include "webui/runtime.hpp"

#include <algorithm>
#include <cstdio>
#include <unordered_set>
#include <utility>

#include "webui/log.hpp"

namespace webui {

using nlohmann::json;

namespace {
thread_local Runtime* g_current = nullptr;

int event_flags(const Handler& h) { return (h.stop ? 1 : 0) | (h.prevent ? 2 : 0); }

json prop_json(const PropValue& v) {
  return v.kind == PropValue::Kind::Bool ? json(v.flag) : json(v.text);
}

std::string identity_text(const void* p) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%p", p);
  return buf;
}

// Longest increasing subsequence of the matched old positions: those nodes stay, the
// others move.
std::vector<bool> stable_positions(const std::vector<long>& src) {
  std::vector<std::size_t> tails;  // indices into src
  std::vector<long> prev(src.size(), -1);
  for (std::size_t j = 0; j < src.size(); ++j) {
    if (src[j] < 0) continue;
    auto it = std::lower_bound(tails.begin(), tails.end(), src[j],
                               [&](std::size_t t, long v) { return src[t] < v; });
    if (it != tails.begin()) prev[j] = static_cast<long>(*(it - 1));
    if (it == tails.end()) {
      tails.push_back(j);
    } else {
      *it = j;
    }
  }
  std::vector<bool> stable(src.size(), false);
  if (tails.empty()) return stable;
  for (long j = static_cast<long>(tails.back()); j >= 0; j = prev[static_cast<std::size_t>(j)]) {
    stable[static_cast<std::size_t>(j)] = true;
  }
  return stable;
}

bool unique_keys(const std::vector<El>& v) {
  std::unordered_set<std::string> seen;
  for (const auto& n : v) {
    if (n.list_key() && !seen.insert(*n.list_key()).second) return false;
  }
  return true;
}

// File names need not be UTF-8: replace what is not instead of failing.
std::string dump_message(const json& message) { return message.dump(-1, ' ', false, json::error_handler_t::replace); }

bool compatible(const El& a, const El& b) { return a.kind() == b.kind() && a.tag() == b.tag(); }

class Differ {
 public:
  Differ(std::uint64_t& next_id, json& ops, const std::unordered_set<std::uint64_t>* touched = nullptr)
      : next_id_(next_id), ops_(ops), touched_(touched) {}

  json node_json(El& n) {
    n.materialize();
    n.set_node_id(next_id_++);
    json j = json::object();
    j["i"] = n.node_id();
    if (n.kind() == El::Kind::Text) {
      j["x"] = n.text_value();
      return j;
    }
    j["t"] = n.tag();
    if (!n.attrs().empty()) j["a"] = n.attrs();
    if (!n.props().empty()) {
      json p = json::object();
      for (const auto& [k, v] : n.props()) p[k] = prop_json(v);
      j["p"] = std::move(p);
    }
    if (!n.handlers().empty()) {
      json e = json::object();
      for (const auto& [k, h] : n.handlers()) e[k] = event_flags(h);
      j["e"] = std::move(e);
    }
    if (!n.kids().empty()) {
      json c = json::array();
      for (auto& k : n.kids()) c.push_back(node_json(k));
      j["c"] = std::move(c);
    }
    return j;
  }

  void node(El& o, El& n) {
    if (n.reuse_token() != 0 && n.reuse_token() == o.reuse_token() && n.deferred() && !o.deferred()) {
      // Unchanged by contract: the old subtree (ids, handlers and all) stands for the new one.
      auto key = n.list_key();
      n = std::move(o);
      if (key) n.key(std::move(*key));
      return;
    }
    n.materialize();
    const auto id = o.node_id();
    n.set_node_id(id);
    if (n.kind() == El::Kind::Text) {
      if (o.text_value() != n.text_value()) ops_.push_back(json::array({"txt", id, n.text_value()}));
      return;
    }
    for (const auto& [k, v] : n.attrs()) {
      auto it = o.attrs().find(k);
      if (it == o.attrs().end() || it->second != v) ops_.push_back(json::array({"attr", id, k, v}));
    }
    for (const auto& [k, v] : o.attrs()) {
      if (!n.attrs().count(k)) ops_.push_back(json::array({"attr", id, k, nullptr}));
    }
    for (const auto& [k, h] : n.handlers()) {
      auto it = o.handlers().find(k);
      if (it == o.handlers().end() || event_flags(it->second) != event_flags(h)) {
        ops_.push_back(json::array({"ev", id, k, event_flags(h)}));
      }
    }
    for (const auto& [k, h] : o.handlers()) {
      if (!n.handlers().count(k)) ops_.push_back(json::array({"ev", id, k, nullptr}));
    }
    children(id, o.kids(), n.kids());
    // After the children, so that a select's value finds its options.
    const bool touched = touched_ && touched_->count(id);
    for (const auto& [k, v] : n.props()) {
      auto it = o.props().find(k);
      if (touched || it == o.props().end() || !(it->second == v)) {
        ops_.push_back(json::array({"prop", id, k, prop_json(v)}));
      }
    }
    for (const auto& [k, v] : o.props()) {
      if (!n.props().count(k)) {
        ops_.push_back(json::array({"prop", id, k, v.kind == PropValue::Kind::Bool ? json(false) : json("")}));
      }
    }
  }

  void children(std::uint64_t parent, std::vector<El>& old, std::vector<El>& neu) {
    // The common case: the same rows in the same places. Pairwise, without the key tables.
    if (old.size() == neu.size()) {
      bool same = true;
      for (std::size_t i = 0; same && i < old.size(); ++i) {
        same = compatible(old[i], neu[i]) && old[i].list_key() == neu[i].list_key();
      }
      if (same) {
        for (std::size_t i = 0; i < old.size(); ++i) node(old[i], neu[i]);
        return;
      }
    }
    // Duplicate keys make keys meaningless for this list: match by position instead.
    const bool by_key = unique_keys(old) && unique_keys(neu);
    auto match_key = [&](const El& n, std::size_t& unkeyed) {
      std::string k(1, 'p');
      if (by_key && n.list_key()) {
        k[0] = 'k';
        k += *n.list_key();
      } else {
        k += std::to_string(unkeyed++);
      }
      return k;
    };
    std::unordered_map<std::string, std::size_t> old_index;
    old_index.reserve(old.size());
    std::size_t unkeyed = 0;
    for (std::size_t i = 0; i < old.size(); ++i) old_index.emplace(match_key(old[i], unkeyed), i);

    std::vector<long> src(neu.size(), -1);
    std::vector<bool> used(old.size(), false);
    unkeyed = 0;
    for (std::size_t j = 0; j < neu.size(); ++j) {
      auto it = old_index.find(match_key(neu[j], unkeyed));
      if (it != old_index.end() && !used[it->second] && compatible(old[it->second], neu[j])) {
        src[j] = static_cast<long>(it->second);
        used[it->second] = true;
      }
    }
    for (std::size_t i = 0; i < old.size(); ++i) {
      if (!used[i]) ops_.push_back(json::array({"rm", old[i].node_id()}));
    }
    const auto stable = stable_positions(src);
    // From the end, so that each node's successor already stands where it belongs.
    for (std::size_t j = neu.size(); j-- > 0;) {
      json before = j + 1 < neu.size() ? json(neu[j + 1].node_id()) : json(nullptr);
      if (src[j] < 0) {
        ops_.push_back(json::array({"ins", parent, before, node_json(neu[j])}));
      } else {
        node(old[static_cast<std::size_t>(src[j])], neu[j]);
        if (!stable[j]) ops_.push_back(json::array({"mv", parent, neu[j].node_id(), before}));
      }
    }
  }

 private:
  std::uint64_t& next_id_;
  json& ops_;
  const std::unordered_set<std::uint64_t>* touched_;
};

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

json dom_json_of(const El& n) {
  if (n.kind() == El::Kind::Text) return json{{"x", n.text_value()}};
  json p = json::object();
  for (const auto& [k, v] : n.props()) p[k] = prop_json(v);
  json c = json::array();
  for (const auto& k : n.kids()) c.push_back(dom_json_of(k));
  return json{{"t", n.tag()}, {"a", n.attrs()}, {"p", p}, {"c", c}};
}
}  // namespace

namespace detail {

Instance::~Instance() {
  // Later hooks may refer to earlier ones: release in reverse order.
  while (!slots.empty()) slots.pop_back();
}

Instance& hook_instance(const char* hook) {
  Runtime* rt = Runtime::current();
  Instance* in = rt ? rt->rendering_instance() : nullptr;
  if (!in) throw std::logic_error(std::string("webui: ") + hook + " called outside a component render");
  return *in;
}

void hook_mismatch(const char* hook) {
  throw std::logic_error(std::string("webui: ") + hook +
                         " called in a different order than on the component's first render");
}

void* find_context(const Instance& from, std::type_index type) {
  for (const Instance* i = &from; i; i = i->parent) {
    for (auto it = i->provided.rbegin(); it != i->provided.rend(); ++it) {
      if (it->first == type) return it->second;
    }
  }
  return nullptr;
}

void register_effect(std::shared_ptr<EffectState> e) {
  if (Runtime* rt = Runtime::current()) rt->add_effect(std::move(e));
}

TimerSlot::~TimerSlot() {
  if (rt && id) rt->loop().cancel_timer(id);
}

}  // namespace detail

Runtime::Runtime(Loop& loop, PageSink& sink, Platform& platform, RootFn root)
    : loop_(loop), sink_(sink), platform_(platform), root_(std::move(root)),
      alive_(std::make_shared<int>(0)), previous_(g_current),
      root_instance_(std::make_unique<detail::Instance>()) {
  g_current = this;
}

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

void Runtime::request_render() {
  if (rendering_now_) {
    rerender_after_ = true;
    return;
  }
  if (render_pending_) return;
  render_pending_ = true;
  post_task([this] {
    if (render_pending_) render();
  });
}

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
      for (const auto& c : node.kids()) splice = splice || c.kind() == El::Kind::Component ||
                                                 c.kind() == El::Kind::Fragment || c.kind() == El::Kind::Nothing;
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
  for (int dup = 1; *slot && (*slot)->seen_in_pass == pass_; ++dup) slot = &instances_[path + "~" + std::to_string(dup)];
  if (!*slot) {
    *slot = std::make_unique<detail::Instance>();
    (*slot)->path = path;
  }
  detail::Instance* inst = slot->get();
  inst->parent = parent;
  inst->seen_in_pass = pass_;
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
  if (node.list_key() && out.size() > first && !out[first].list_key()) out[first].key(*node.list_key());
}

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
    root_instance_->cursor = 0;
    rendering_ = root_instance_.get();
    El top = root_();
    rendering_ = nullptr;
    std::unordered_map<std::string, int> counters;
    expand(std::move(top), out, root_instance_.get(), counters);
  } catch (...) {
    rendering_ = nullptr;
    rendering_now_ = false;
    throw;
  }
  for (auto it = instances_.begin(); it != instances_.end();) {
    if (it->second->seen_in_pass != pass_) {
      it = instances_.erase(it);
    } else {
      ++it;
    }
  }

  json ops = json::array();
  Differ differ(next_id_, ops, &touched_);
  if (!rendered_once_) {
    std::vector<El> none;
    differ.children(0, none, out);
  } else {
    differ.children(0, tree_, out);
  }
  // The old tree dies after the patch is on its way: its destruction overlaps the page's work.
  std::vector<El> old_tree = std::exchange(tree_, std::move(out));
  by_id_.clear();
  indexed_ = false;
  touched_.clear();

  last_ops_ = ops.size();
  if (!ops.empty() || !rendered_once_) {
    json msg = {{"v", kSchemaVersion}, {"kind", "patch"}, {"batch", ++batches_},
                {"ack", last_event_seq_}, {"ops", std::move(ops)}};
    const std::string text = dump_message(msg);
    last_bytes_ = text.size();
    sink_.send(msg, text);
  } else {
    last_bytes_ = 0;
  }
  rendered_once_ = true;
  rendering_now_ = false;
  old_tree.clear();
  run_effects();
  if (rerender_after_) {
    rerender_after_ = false;
    request_render();
  }
}

void Runtime::resync() {
  if (!rendered_once_) return;
  json ops = json::array({json::array({"clear"})});
  Differ differ(next_id_, ops);
  for (auto& n : tree_) ops.push_back(json::array({"ins", 0, nullptr, differ.node_json(n)}));
  by_id_.clear();
  indexed_ = false;
  last_ops_ = ops.size();
  json msg = {{"v", kSchemaVersion}, {"kind", "patch"}, {"batch", ++batches_},
              {"ack", last_event_seq_}, {"ops", std::move(ops)}};
  sink_.send(msg, dump_message(msg));
}

void Runtime::add_effect(std::shared_ptr<detail::EffectState> e) {
  if (e) effects_.push_back(std::move(e));
}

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
    last_event_seq_ = std::max<std::uint64_t>(last_event_seq_, message.value("seq", std::uint64_t{0}));
    // A chooser is open: the click that opened it must not be handled a second time.
    if (in_modal_) return;
    Event ev;
    ev.type = message.value("type", "");
    ev.value = message.value("value", "");
    ev.checked = message.value("checked", false);
    ev.key = message.value("key", "");
    if (auto layer = message.find("layer"); layer != message.end() && layer->is_string()) ev.layer = *layer;
    if (ev.type == "scroll") {
      ev.scroll_top = message.value("top", 0.0);
      ev.client_height = message.value("height", 0.0);
      ev.scroll_height = message.value("total", 0.0);
    }
    // The paths belong to this one drop: a later drop brings its own or none.
    if (ev.type == "drop") ev.paths = std::exchange(drop_paths_, {});
    dispatch(message.value("id", std::uint64_t{0}), ev);
  } catch (const json::exception& e) {
    log(LogLevel::Warn, std::string("malformed page message ignored: ") + e.what());
  }
}

void Runtime::dispatch(std::uint64_t id, const Event& ev) {
  // Indexed on the first event after a render: renders far outnumber events.
  if (!indexed_) {
    index_into(tree_, by_id_, nullptr);
    indexed_ = true;
  }
  auto it = by_id_.find(id);
  if (it == by_id_.end()) return;
  const auto& [node, layer] = it->second;
  if (ev.layer && (!layer || *layer != *ev.layer)) return;
  auto h = node->handlers().find(ev.type);
  if (h == node->handlers().end() || !h->second.fn) return;
  if (ev.type == "input" || ev.type == "change") {
    touched_.insert(id);
    request_render();
  }
  auto fn = h->second.fn;  // a render during the handler replaces the tree
  fn(ev);
}

std::optional<std::vector<std::string>> Runtime::choose(const ChooserRequest& request) {
  if (in_modal_) return std::nullopt;
  in_modal_ = true;
  std::optional<std::vector<std::string>> result;
  try {
    result = platform_.choose(request);
  } catch (...) {
    in_modal_ = false;
    throw;
  }
  in_modal_ = false;
  auto waiting = std::move(deferred_);
  deferred_.clear();
  for (auto& fn : waiting) post_task(std::move(fn));
  return result;
}

std::uint64_t use_effect(std::function<void()> fn) {
  auto& e = detail::hook_slot<std::shared_ptr<detail::EffectState>>(
      "use_effect", [] { return std::make_shared<detail::EffectState>(); });
  e->fn = std::move(fn);
  detail::register_effect(e);
  return e->runs;
}

void use_interval(std::chrono::milliseconds period, std::function<void()> fn) {
  bool first = detail::hook_instance("use_interval").cursor ==
               detail::hook_instance("use_interval").slots.size();
  auto& slot = detail::hook_slot<detail::TimerSlot>("use_interval", [] { return detail::TimerSlot{}; });
  if (!first) {
    *slot.fn = std::move(fn);
    return;
  }
  Runtime* rt = Runtime::current();
  slot.rt = rt;
  slot.fn = std::make_shared<std::function<void()>>(std::move(fn));
  std::weak_ptr<std::function<void()>> weak = slot.fn;
  auto tick = [weak] {
    if (auto f = weak.lock()) (*f)();
  };
  slot.id = rt->add_timer(period, tick);
  rt->spawn_local(tick);  // the first tick fires at once
}

void spawn_local(std::function<void()> fn) {
  Runtime* rt = Runtime::current();
  if (!rt) throw std::logic_error("webui: spawn_local outside a runtime");
  rt->spawn_local(std::move(fn));
}

namespace {
std::optional<std::vector<std::string>> run_chooser(ChooserRequest req) {
  Runtime* rt = Runtime::current();
  if (!rt) throw std::logic_error("webui: chooser outside a runtime");
  return rt->choose(req);
}
std::optional<std::string> first_of(std::optional<std::vector<std::string>> r) {
  if (!r || r->empty()) return std::nullopt;
  return r->front();
}
}  // namespace

std::optional<std::string> choose_folder(std::string title) {
  return first_of(run_chooser({ChooserRequest::Kind::Folder, std::move(title), std::nullopt, {}, std::nullopt}));
}

std::vector<std::string> choose_folders(std::string title) {
  auto r = run_chooser({ChooserRequest::Kind::Folders, std::move(title), std::nullopt, {}, std::nullopt});
  return r ? std::move(*r) : std::vector<std::string>{};
}

std::optional<std::string> choose_file(FileFilter filter, std::string title) {
  return first_of(run_chooser({ChooserRequest::Kind::OpenFile, std::move(title), std::nullopt, {}, std::move(filter)}));
}

std::optional<std::string> choose_save_path(FileFilter filter, std::string suggested_name, std::string title) {
  return first_of(run_chooser(
      {ChooserRequest::Kind::SaveFile, std::move(title), std::nullopt, std::move(suggested_name), std::move(filter)}));
}

void open_uri(const std::string& uri) {
  if (Runtime* rt = Runtime::current()) rt->platform().open_uri(uri);
}

json to_dom_json(const std::vector<El>& nodes) {
  json out = json::array();
  for (const auto& n : nodes) out.push_back(dom_json_of(n));
  return out;
}

}  // namespace webui
