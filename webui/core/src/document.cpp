/*
 * Keeps an in-memory copy of the page by applying the runtime's patch messages, and writes it out
 * as HTML or JSON. Nodes sit in one table and refer to their parent and children by id, so send
 * finds an op's target directly. An insert runs build, then attach; a removal detach, then forget;
 * a move detach, then attach. An op that names a missing node throws.
 */
#include "webui/document.hpp"

#include <algorithm>
#include <stdexcept>

namespace webui {

using nlohmann::json;

namespace {
// Only booleans and strings are accepted; any other JSON type, null included, makes get throw.
PropValue prop_of(const json& v) {
  if (v.is_boolean()) return PropValue{PropValue::Kind::Bool, {}, v.get<bool>()};
  return PropValue{PropValue::Kind::Text, v.get<std::string>(), false};
}
[[noreturn]] void bad(const std::string& what) { throw std::runtime_error("document: " + what); }
}  // namespace

// Id 0 is the page root, which clear empties but keeps. The runtime's ids start at 1, so they
// don't collide with it.
Document::Document() {
  Node root;
  root.tag = "div";
  nodes_.emplace(0, std::move(root));
}

const Document::Node* Document::node(std::uint64_t id) const {
  auto it = nodes_.find(id);
  return it == nodes_.end() ? nullptr : &it->second;
}

Document::Node* Document::node(std::uint64_t id) {
  auto it = nodes_.find(id);
  return it == nodes_.end() ? nullptr : &it->second;
}

// Registers the node and everything below it, but links only the descendants into their parents'
// child lists; the caller attaches the top node. Each node enters the table before its children
// are built, so an id repeated further down is caught too.
std::uint64_t Document::build(const json& spec, std::uint64_t parent) {
  Node n;
  n.id = spec.at("i").get<std::uint64_t>();
  if (nodes_.count(n.id)) bad("id " + std::to_string(n.id) + " inserted twice");
  n.parent = parent;
  if (spec.contains("x")) {
    n.is_text = true;
    n.text = spec.at("x").get<std::string>();
    nodes_.emplace(n.id, std::move(n));
    return spec.at("i").get<std::uint64_t>();
  }
  n.tag = spec.at("t").get<std::string>();
  if (spec.contains("a")) n.attrs = spec.at("a").get<std::map<std::string, std::string>>();
  if (spec.contains("p")) {
    for (auto& [k, v] : spec.at("p").items()) n.props[k] = prop_of(v);
  }
  if (spec.contains("e")) {
    for (auto& [k, v] : spec.at("e").items()) n.listeners[k] = v.get<int>();
  }
  const auto id = n.id;
  nodes_.emplace(id, std::move(n));
  if (spec.contains("c")) {
    for (const auto& c : spec.at("c")) {
      auto cid = build(c, id);
      nodes_.at(id).children.push_back(cid);
    }
  }
  return id;
}

// Leaves the parent's child list alone, so rm calls detach first. The children are copied because
// erasing the node destroys its list.
void Document::forget(std::uint64_t id) {
  auto it = nodes_.find(id);
  if (it == nodes_.end()) return;
  auto kids = it->second.children;
  nodes_.erase(it);
  for (auto k : kids) forget(k);
}

// The node stays in the table with its old parent id, which attach overwrites in a move.
void Document::detach(std::uint64_t id) {
  Node* n = node(id);
  if (!n) bad("no node " + std::to_string(id));
  Node* p = node(n->parent);
  if (!p) bad("node without parent");
  auto& c = p->children;
  c.erase(std::remove(c.begin(), c.end(), id), c.end());
}

// The node must already be in the table and in no child list. To move 3 before 1 in [1, 2, 3],
// detach leaves [1, 2] and the insert here gives [3, 1, 2].
void Document::attach(std::uint64_t parent, std::uint64_t id, const json& before) {
  Node* p = node(parent);
  if (!p || p->is_text) bad("no parent element " + std::to_string(parent));
  node(id)->parent = parent;
  if (before.is_null()) {
    p->children.push_back(id);
    return;
  }
  auto b = before.get<std::uint64_t>();
  auto it = std::find(p->children.begin(), p->children.end(), b);
  if (it == p->children.end()) bad("reference node " + std::to_string(b) + " is not a child");
  p->children.insert(it, id);
}

// Other versions and kinds are skipped silently, and a missing v counts as 0. Ops take effect one
// by one, so when one throws, those before it stay applied.
void Document::send(const json& message, const std::string&) {
  if (message.value("v", 0) != kSchemaVersion || message.value("kind", "") != "patch") return;
  for (const auto& op : message.at("ops")) {
    const std::string what = op.at(0).get<std::string>();
    if (what == "clear") {
      for (auto c : nodes_.at(0).children) forget(c);
      nodes_.at(0).children.clear();
    } else if (what == "ins") {
      auto parent = op.at(1).get<std::uint64_t>();
      if (!node(parent)) bad("insert into missing parent");
      auto id = build(op.at(3), parent);
      attach(parent, id, op.at(2));
    } else if (what == "rm") {
      auto id = op.at(1).get<std::uint64_t>();
      detach(id);
      forget(id);
    } else if (what == "mv") {
      auto id = op.at(2).get<std::uint64_t>();
      detach(id);
      attach(op.at(1).get<std::uint64_t>(), id, op.at(3));
    } else {
      Node* n = node(op.at(1).get<std::uint64_t>());
      if (!n) bad("op on missing node");
      if (what == "txt") {
        n->text = op.at(2).get<std::string>();
      } else if (what == "attr") {
        if (op.at(3).is_null()) {
          n->attrs.erase(op.at(2).get<std::string>());
        } else {
          n->attrs[op.at(2).get<std::string>()] = op.at(3).get<std::string>();
        }
      } else if (what == "prop") {
        n->props[op.at(2).get<std::string>()] = prop_of(op.at(3));
      } else if (what == "ev") {
        if (op.at(3).is_null()) {
          n->listeners.erase(op.at(2).get<std::string>());
        } else {
          n->listeners[op.at(2).get<std::string>()] = op.at(3).get<int>();
        }
      } else {
        bad("unknown op " + what);
      }
    }
  }
}

void Document::html_into(std::uint64_t id, std::string& out) const {
  const Node& n = nodes_.at(id);
  if (n.is_text) {
    out += escape_html(n.text);
    return;
  }
  El e = h(n.tag);
  for (const auto& [k, v] : n.attrs) e.attr(k, v);
  for (const auto& [k, v] : n.props) e.prop(k, v);
  // Serialise through the same writer as element trees, children spliced in as raw text.
  std::string open = to_html(e);
  const auto close = "</" + n.tag + ">";
  // The element was given no children, so its closing tag follows at once; for a div the last 6
  // characters are cut and added again after the children.
  out += open.substr(0, open.size() - close.size());
  for (auto c : n.children) html_into(c, out);
  out += close;
}

std::string Document::html() const {
  std::string out;
  for (auto c : root().children) html_into(c, out);
  return out;
}

// Listeners are left out. For elements, a, p and c are present even when empty.
json Document::json_of(std::uint64_t id) const {
  const Node& n = nodes_.at(id);
  if (n.is_text) return json{{"x", n.text}};
  json p = json::object();
  for (const auto& [k, v] : n.props) p[k] = v.kind == PropValue::Kind::Bool ? json(v.flag) : json(v.text);
  json c = json::array();
  for (auto k : n.children) c.push_back(json_of(k));
  return json{{"t", n.tag}, {"a", n.attrs}, {"p", p}, {"c", c}};
}

json Document::dom_json() const {
  json out = json::array();
  for (auto c : root().children) out.push_back(json_of(c));
  return out;
}

}  // namespace webui
