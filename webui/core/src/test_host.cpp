/*
 * Drives a Runtime in tests with an in-memory document, a loop advanced by hand and a scripted
 * platform. Selectors are matched against the element tree, while events travel along the
 * document's parent links and use its listener flags. The event helpers run the loop's pending
 * tasks before returning, so requested renders have normally been applied by then.
 */
#include "webui/test_host.hpp"

#include <stdexcept>

namespace webui {

namespace {

// One step of a selector: button.big[type=submit] has a tag, one class and one attribute. An empty
// tag matches any element, and an attribute without a value only has to be present.
struct Compound {
  std::string tag;
  std::vector<std::string> classes;
  std::vector<std::pair<std::string, std::optional<std::string>>> attrs;
};

// Supports tags, classes, attributes and the space as descendant combinator. Other syntax, such as
// a comma or a child combinator, throws std::invalid_argument. A blank selector gives an empty
// list.
std::vector<Compound> parse_selector(std::string_view s) {
  std::vector<Compound> out;
  std::size_t i = 0;
  auto ident = [&] {
    std::size_t b = i;
    while (i < s.size() && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '-' || s[i] == '_')) ++i;
    return std::string(s.substr(b, i - b));
  };
  while (i < s.size()) {
    while (i < s.size() && s[i] == ' ') ++i;
    if (i >= s.size()) break;
    Compound c;
    c.tag = ident();
    while (i < s.size() && s[i] != ' ') {
      if (s[i] == '.') {
        ++i;
        c.classes.push_back(ident());
      } else if (s[i] == '[') {
        ++i;
        std::string name = ident();
        std::optional<std::string> value;
        if (i < s.size() && s[i] == '=') {
          ++i;
          // q is the character that ends the value: the matching quote, or the closing bracket
          // when there is none. A quoted value may therefore contain a bracket.
          char q = s[i] == '"' || s[i] == '\'' ? s[i++] : ']';
          std::size_t b = i;
          while (i < s.size() && s[i] != q) ++i;
          value = std::string(s.substr(b, i - b));
          if (q != ']') ++i;
        }
        if (i >= s.size() || s[i] != ']') throw std::invalid_argument("bad selector");
        ++i;
        c.attrs.emplace_back(name, value);
      } else {
        throw std::invalid_argument("bad selector: " + std::string(s));
      }
    }
    out.push_back(std::move(c));
  }
  return out;
}

bool matches(const El& e, const Compound& c) {
  if (e.kind() != El::Kind::Element) return false;
  if (!c.tag.empty() && e.tag() != c.tag) return false;
  for (const auto& cl : c.classes) {
    if (!e.has_class(cl)) return false;
  }
  for (const auto& [k, v] : c.attrs) {
    auto it = e.attrs().find(k);
    if (it == e.attrs().end() || (v && it->second != *v)) return false;
  }
  return true;
}

// Visits elements in document order, with stack holding the ancestors of e from the outside in.
void search(const El& e, const std::vector<Compound>& sel, std::vector<const El*>& stack, std::vector<const El*>& out) {
  if (e.kind() != El::Kind::Element) return;
  if (matches(e, sel.back())) {
    // Descendant combinators: match the rest right to left along the ancestors.
    long k = static_cast<long>(sel.size()) - 2;
    // Taking the nearest match each time is enough for descendants. For "ul li a" on an a inside
    // li, div and ul, k starts at 1, drops to 0 at li, stays there at div and reaches -1 at ul,
    // which is a match. A selector with one step starts at -1 and needs no ancestors.
    for (long a = static_cast<long>(stack.size()) - 1; a >= 0 && k >= 0; --a) {
      if (matches(*stack[static_cast<std::size_t>(a)], sel[static_cast<std::size_t>(k)])) --k;
    }
    if (k < 0) out.push_back(&e);
  }
  stack.push_back(&e);
  for (const auto& c : e.kids()) search(c, sel, stack, out);
  stack.pop_back();
}

}  // namespace

// while_open runs before the answers are checked, so it can act as the page does during an open
// chooser and can still queue the answer. With no answer queued, the chooser counts as cancelled.
std::optional<std::vector<std::string>> FakePlatform::choose(const ChooserRequest& request) {
  requests.push_back(request);
  if (while_open) while_open();
  if (answers_.empty()) return std::nullopt;
  Answer a = std::move(answers_.front());
  answers_.pop_front();
  if (a.cancel) return std::nullopt;
  return std::move(a.paths);
}

TestHost::TestHost(RootFn root) : runtime_(loop_, document_, platform_, std::move(root)) {}

// Renders directly the first time only. This works because the first render sends a patch even
// when the tree is empty.
void TestHost::settle() {
  if (runtime_.patches_sent() == 0) runtime_.render();
  loop_.run_pending();
}

// Settles first so that timers created by the first render exist before time moves, then runs what
// their ticks posted.
void TestHost::advance(std::chrono::milliseconds by) {
  settle();
  loop_.advance(by);
  loop_.run_pending();
}

// The pointers refer to nodes of the current tree, so look elements up again after anything that
// may have rendered.
std::vector<const El*> TestHost::find_all(std::string_view selector) const {
  auto sel = parse_selector(selector);
  std::vector<const El*> out;
  if (sel.empty()) return out;
  std::vector<const El*> stack;
  for (const auto& n : tree()) search(n, sel, stack, out);
  return out;
}

const El& TestHost::find(std::string_view selector) const {
  auto all = find_all(selector);
  if (all.empty()) throw std::out_of_range("no element matches " + std::string(selector));
  return *all.front();
}

// The text must equal the element's whole text content, nested elements included; a partial match
// is not enough.
const El& TestHost::find_text(std::string_view selector, std::string_view text) const {
  for (const El* e : find_all(selector)) {
    if (text_content(*e) == text) return *e;
  }
  throw std::out_of_range("no " + std::string(selector) + " with text " + std::string(text));
}

// Bubbles from the node up to the document root, id 0. Returns whether a listener with the prevent
// flag was reached.
bool TestHost::fire(const El& node, const Event& ev) {
  bool prevented = false;
  // Ids are collected up front because a handler may change the document; the walk ends at the
  // first node that no longer exists.
  std::vector<std::uint64_t> path;
  for (const Document::Node* n = document_.node(node.node_id()); n; n = n->id ? document_.node(n->parent) : nullptr) {
    path.push_back(n->id);
    if (n->id == 0) break;
  }
  for (auto id : path) {
    const Document::Node* n = document_.node(id);
    if (!n) break;
    auto it = n->listeners.find(ev.type);
    if (it == n->listeners.end()) continue;
    if (it->second & 2) prevented = true;
    runtime_.dispatch(id, ev);
    // Stop takes effect after this node's own handler: with the flag on a button, the button's
    // handler runs and its parent's does not.
    if (it->second & 1) break;
  }
  loop_.run_pending();
  return prevented;
}

bool TestHost::click(const El& node) { return fire(node, Event{"click", {}, false, {}, {}, {}}); }

bool TestHost::input(const El& node, std::string value) {
  // A real control already holds the new text when its input event fires, so the document is
  // updated first.
  if (auto* n = document_.node(node.node_id())) n->props["value"] = PropValue{PropValue::Kind::Text, value, false};
  return fire(node, Event{"input", std::move(value), false, {}, {}, {}});
}

bool TestHost::change(const El& node, std::string value) {
  if (auto* n = document_.node(node.node_id())) n->props["value"] = PropValue{PropValue::Kind::Text, value, false};
  return fire(node, Event{"change", std::move(value), false, {}, {}, {}});
}

bool TestHost::check(const El& node, bool checked) {
  if (auto* n = document_.node(node.node_id())) n->props["checked"] = PropValue{PropValue::Kind::Bool, {}, checked};
  // Browsers use "on" as the value of a checkbox that has none of its own; the state itself
  // travels in checked.
  return fire(node, Event{"change", "on", checked, {}, {}, {}});
}

bool TestHost::keydown(const El& node, std::string key) {
  return fire(node, Event{"keydown", {}, false, std::move(key), {}, {}});
}

bool TestHost::drag(const El& node, std::string type) {
  return fire(node, Event{std::move(type), {}, false, {}, {}, {}});
}

bool TestHost::drop(const El& node, std::vector<std::string> paths) {
  return fire(node, Event{"drop", {}, false, {}, std::move(paths), {}});
}

// Dispatched straight to the node without fire(), since scroll events on elements do not bubble.
void TestHost::scroll(const El& node, double top, double height, double total) {
  Event ev{"scroll", {}, false, {}, {}, {}};
  ev.scroll_top = top;
  ev.client_height = height;
  ev.scroll_height = total;
  runtime_.dispatch(node.node_id(), ev);
  loop_.run_pending();
}

// Joins the text in document order with nothing in between, so two neighbouring elements "a" and
// "b" give "ab".
std::string text_content(const El& node) {
  if (node.kind() == El::Kind::Text) return node.text_value();
  std::string out;
  for (const auto& c : node.kids()) out += text_content(c);
  return out;
}

}  // namespace webui
