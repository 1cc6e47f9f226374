/*
 * Builds user interface trees as plain El values and writes them out as HTML. Free functions
 * create a node of one kind, and chained setters then fill its attributes, properties, handlers
 * and children. Attributes and properties live in separate maps, and the HTML writer merges both
 * into the start tag. A node from El::reuse holds a build function instead of its content until
 * materialize() runs it.
 */
#include "webui/element.hpp"

#include <algorithm>

namespace webui {

El h(std::string tag) {
  El e;
  e.kind_ = El::Kind::Element;
  e.tag_ = std::move(tag);
  return e;
}

El text(std::string t) {
  El e;
  e.kind_ = El::Kind::Text;
  e.text_ = std::move(t);
  return e;
}

El make_component(std::shared_ptr<detail::ComponentSpec> spec) {
  El e;
  e.kind_ = El::Kind::Component;
  e.component_ = std::move(spec);
  return e;
}

El icon(std::string name, int px) {
  return h("span").cls("material-icons").style("font-size: " + std::to_string(px) + "px;").text(std::move(name));
}

// Adds to the class list instead of replacing it: cls("a") followed by cls("b c") gives "a b c".
// Duplicates are kept. The early return matters because attrs_["class"] would otherwise create an
// empty attribute.
El& El::cls(std::string_view classes) & {
  if (classes.empty()) return *this;
  auto& c = attrs_["class"];
  if (!c.empty()) c += ' ';
  c += classes;
  return *this;
}

El& El::cls_if(bool cond, std::string_view classes) & { return cond ? cls(classes) : *this; }

// Replaces an earlier value of the same name, so attr("class", ...) discards what cls() has
// collected.
El& El::attr(std::string_view name, std::string value) & {
  attrs_[std::string(name)] = std::move(value);
  return *this;
}

El& El::attr_if(bool cond, std::string_view name, std::string value) & {
  return cond ? attr(name, std::move(value)) : *this;
}

// Goes through attr(), so a second call replaces the whole style: calling style() on the result of
// icon() drops its font size.
El& El::style(std::string value) & { return attr("style", std::move(value)); }

El& El::value(std::string v) & { return prop("value", PropValue{PropValue::Kind::Text, std::move(v), false}); }
El& El::checked(bool v) & { return prop("checked", PropValue{PropValue::Kind::Bool, {}, v}); }
El& El::disabled(bool v) & { return prop("disabled", PropValue{PropValue::Kind::Bool, {}, v}); }

El& El::prop(std::string_view name, PropValue v) & {
  props_[std::string(name)] = std::move(v);
  return *this;
}

El& El::key(std::string k) & {
  key_ = std::move(k);
  return *this;
}

// Merges with a handler already set for this type. A null fn keeps the earlier function, and the
// flags can be switched on but not off again. on_click(f) and stop("click") therefore give the
// same result in either order.
El& El::on(std::string_view type, HandlerFn fn, bool stop, bool prevent) & {
  auto& hd = handlers_[std::string(type)];
  if (fn) hd.fn = std::move(fn);
  hd.stop = hd.stop || stop;
  hd.prevent = hd.prevent || prevent;
  return *this;
}

// Drops empty nodes, so callers can pass an El that may be nothing. children() and fragment() add
// through here and filter the same way.
El& El::child(El c) & {
  if (!c.is_nothing()) children_.push_back(std::move(c));
  return *this;
}

// make runs only when cond holds, so it may rely on cond. In attr_if the value is an ordinary
// argument and is evaluated in both cases.
El& El::child_if(bool cond, const std::function<El()>& make) & { return cond ? child(make()) : *this; }

El& El::children(std::vector<El> cs) & {
  for (auto& c : cs) child(std::move(c));
  return *this;
}

El& El::text(std::string t) & { return child(webui::text(std::move(t))); }

El& El::set_fragment() {
  kind_ = Kind::Fragment;
  return *this;
}

// A missing attribute and one set to an empty string give the same result.
std::string El::attr_value(std::string_view name) const {
  auto it = attrs_.find(std::string(name));
  return it == attrs_.end() ? std::string() : it->second;
}

// Compares whole words, splitting at spaces. For "btn big" the first round tests "btn" and cuts
// four characters, the second tests "big" and stops because no space is left. Asking for "bt"
// finds nothing.
bool El::has_class(std::string_view c) const {
  std::string_view all = attrs_.count("class") ? std::string_view(attrs_.at("class")) : std::string_view();
  while (!all.empty()) {
    auto sp = all.find(' ');
    auto word = all.substr(0, sp);
    if (word == c) return true;
    if (sp == std::string_view::npos) break;
    all.remove_prefix(sp + 1);
  }
  return false;
}

// build is stored here, not called, so the cost of the content is put off until materialize().
El El::reuse(std::string tag, std::uint64_t token, std::function<El()> build) {
  El e = h(std::move(tag));
  e.reuse_token_ = token;
  e.build_ = std::move(build);
  return e;
}

// Tag, attributes and children come from the built node, while the reuse token and node id carry
// over from the placeholder. Without a build function this does nothing, so a second call is
// harmless.
void El::materialize() {
  if (!build_) return;
  auto build = std::move(build_);
  // A moved-from std::function has an unspecified state, so it is emptied explicitly. If build()
  // throws, a later call finds nothing to run.
  build_ = nullptr;
  El built = build();
  built.build_ = nullptr;
  built.reuse_token_ = reuse_token_;
  // The placeholder's key wins; without one, the built node keeps its own.
  if (key_) built.key_ = std::move(key_);
  built.node_id_ = node_id_;
  *this = std::move(built);
}

// The first token is 1, so 0 is not handed out.
std::uint64_t next_reuse_token() {
  static std::uint64_t next = 0;  // UI thread only, like every tree
  return ++next;
}

El fragment(std::vector<El> children) {
  El f = h("");
  f.set_fragment();
  f.children(std::move(children));
  return f;
}

// Works in one pass, so the ampersands it writes are not escaped again, but text that is already
// escaped gets escaped twice. Both quote characters are covered because html_into uses the result
// inside quoted attributes too.
std::string escape_html(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char ch : s) {
    switch (ch) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += ch;
    }
  }
  return out;
}

namespace {
// Components write nothing: they have to be expanded into elements first. Only text and values are
// escaped; tag and attribute names go out as they are.
void html_into(const El& n, std::string& out) {
  switch (n.kind()) {
    case El::Kind::Text: out += escape_html(n.text_value()); return;
    case El::Kind::Nothing:
    case El::Kind::Component: return;
    case El::Kind::Fragment:
      for (const auto& c : n.kids()) html_into(c, out);
      return;
    case El::Kind::Element: break;
  }
  out += '<';
  out += n.tag();
  for (const auto& [k, v] : n.attrs()) {
    out += ' ';
    out += k;
    out += "=\"";
    out += escape_html(v);
    out += '"';
  }
  for (const auto& [k, v] : n.props()) {
    // A true flag becomes a bare name such as checked, and a false one is left out, because in
    // HTML the mere presence of a boolean attribute turns it on.
    if (v.kind == PropValue::Kind::Bool) {
      if (v.flag) (out += ' ') += k;
    } else {
      out += ' ';
      out += k;
      out += "=\"";
      out += escape_html(v.text);
      out += '"';
    }
  }
  out += '>';
  for (const auto& c : n.kids()) html_into(c, out);
  out += "</";
  out += n.tag();
  out += '>';
}
}  // namespace

std::string to_html(const El& node) {
  std::string out;
  html_into(node, out);
  return out;
}

std::string to_html(const std::vector<El>& nodes) {
  std::string out;
  for (const auto& n : nodes) html_into(n, out);
  return out;
}

}  // namespace webui

namespace webui {
El& El::id(std::string value) & { return attr("id", std::move(value)); }
El& El::title(std::string value) & { return attr("title", std::move(value)); }
El& El::layer(std::string what) & { return attr(kLayerAttribute, std::move(what)); }
El& El::default_focus() & { return attr(kDefaultFocusAttribute, ""); }
El& El::escape_action() & { return attr(kEscapeAttribute, ""); }
// Makes the element focusable and announces it as a button. It registers no listener, so clicks
// and keys still need their own handlers.
El& El::pressable() & { return attr("tabindex", "0").attr("role", "button"); }
El& El::on_click(HandlerFn fn) & { return on("click", std::move(fn)); }
El& El::on_input(HandlerFn fn) & { return on("input", std::move(fn)); }
El& El::on_change(HandlerFn fn) & { return on("change", std::move(fn)); }
El& El::on_keydown(HandlerFn fn) & { return on("keydown", std::move(fn)); }
El& El::stop(std::string_view type) & { return on(type, nullptr, true, false); }
}  // namespace webui
