/*
 * Compares two element trees and appends the JSON ops that turn the old one into the new. For a
 * matched pair, node emits the differences and passes the child lists to children, which calls
 * node again for matched rows and node_json for new ones. A matched element inherits its old id,
 * while an inserted one takes the next number from a counter the caller owns. The ops must be
 * applied in order, and the old tree is spent afterwards, since parts of it may be moved into the
 * new one.
 */
#include "diff.hpp"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <utility>

#include "page_protocol.hpp"

namespace webui::detail {

using nlohmann::json;

namespace {

bool unique_keys(const std::vector<El>& v) {
  std::unordered_set<std::string> seen;
  for (const auto& n : v) {
    if (n.list_key() && !seen.insert(*n.list_key()).second) return false;
  }
  return true;
}

// No op changes a node's tag or turns text into an element, so children that differ here are
// removed and inserted anew.
bool compatible(const El& a, const El& b) { return a.kind() == b.kind() && a.tag() == b.tag(); }

}  // namespace

// Finds a longest increasing subsequence by binary search. tails[k] is the index with the smallest
// old position that ends a run of k + 1 children; prev links each index to its predecessor in the
// run. For {2, 0, 1}, 0 replaces 2, then 1 extends the run, giving {false, true, true}: one move
// is enough.
std::vector<bool> stable_positions(const std::vector<long>& src) {
  std::vector<std::size_t> tails;  // indices into src
  std::vector<long> prev(src.size(), -1);
  for (std::size_t j = 0; j < src.size(); ++j) {
    if (src[j] < 0) continue;
    auto it = std::lower_bound(tails.begin(), tails.end(), src[j], [&](std::size_t t, long v) { return src[t] < v; });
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

json Differ::node_json(El& n) {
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

void Differ::node(El& o, El& n) {
  // Token 0 never matches, so elements carrying it are always compared.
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
    // An op carries only a handler's flags, so a new closure under equal flags sends nothing.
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
    if (!n.props().count(k)) ops_.push_back(json::array({"prop", id, k, cleared_prop_json(v)}));
  }
}

void Differ::children(std::uint64_t parent, std::vector<El>& old, std::vector<El>& neu) {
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
  // The prefix keeps keys and positions apart: key "0" gives k0, the first unkeyed child p0. The
  // counter skips keyed children, so adding a keyed row doesn't shift the unkeyed ones.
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
    // A key match with another tag stays at -1, so the old node is removed and the new one
    // inserted.
    if (it != old_index.end() && !used[it->second] && compatible(old[it->second], neu[j])) {
      src[j] = static_cast<long>(it->second);
      used[it->second] = true;
    }
  }
  // Must run before the loop below, where node may move old elements away.
  for (std::size_t i = 0; i < old.size(); ++i) {
    if (!used[i]) ops_.push_back(json::array({"rm", old[i].node_id()}));
  }
  const auto stable = stable_positions(src);
  // From the end, so that each node's successor already stands where it belongs.
  for (std::size_t j = neu.size(); j-- > 0;) {
    // The previous pass gave neu[j + 1] its id, through node or node_json. With old ids 1, 2, 3
    // and src {2, 0, 1}, only j = 0 emits a move: id 3 before id 1.
    json before = j + 1 < neu.size() ? json(neu[j + 1].node_id()) : json(nullptr);
    if (src[j] < 0) {
      ops_.push_back(json::array({"ins", parent, before, node_json(neu[j])}));
    } else {
      node(old[static_cast<std::size_t>(src[j])], neu[j]);
      if (!stable[j]) ops_.push_back(json::array({"mv", parent, neu[j].node_id(), before}));
    }
  }
}

}  // namespace webui::detail
