// Element trees: what components return and what the diff compares.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace webui {

// What the page reports with an event. Only the fields of the event's kind are filled.
struct Event {
  std::string type;                // "click", "input", "change", "keydown", "dragenter", ...
  std::string value;               // input and change: the control's value
  bool checked = false;            // change: the check box's state
  std::string key;                 // keydown: the DOM key name ("Enter", "Escape", "a")
  std::vector<std::string> paths;  // drop: native paths of the dropped items, in order
};

using HandlerFn = std::function<void(const Event&)>;

struct Handler {
  HandlerFn fn;
  bool stop = false;     // stopPropagation, done by the page before the closure runs
  bool prevent = false;  // preventDefault, likewise
};

// DOM properties set as properties, never as attributes (they must follow the live control).
struct PropValue {
  enum class Kind { Text, Bool } kind = Kind::Text;
  std::string text;
  bool flag = false;
  bool operator==(const PropValue&) const = default;
};

class El;
namespace detail {
struct ComponentSpec;
}

// One node of an element tree: an element, a text, a component to expand, or nothing.
// Built with h("div").cls("card").attr("title", t).on_click(...).child(text(t)).
class El {
 public:
  enum class Kind { Element, Text, Component, Fragment, Nothing };

  El() = default;  // nothing

  El& cls(std::string_view classes);            // appends to the class attribute
  El& cls_if(bool cond, std::string_view classes);
  El& attr(std::string_view name, std::string value);
  El& attr_if(bool cond, std::string_view name, std::string value);
  El& style(std::string value);                 // the inline style attribute
  El& id(std::string value) { return attr("id", std::move(value)); }
  El& title(std::string value) { return attr("title", std::move(value)); }
  El& value(std::string v);                     // DOM property
  El& checked(bool v);                          // DOM property
  El& disabled(bool v);                         // DOM property
  El& prop(std::string_view name, PropValue v);
  El& key(std::string k);                       // list key among siblings
  El& on(std::string_view type, HandlerFn fn, bool stop = false, bool prevent = false);
  El& on_click(HandlerFn fn) { return on("click", std::move(fn)); }
  El& on_input(HandlerFn fn) { return on("input", std::move(fn)); }
  El& on_change(HandlerFn fn) { return on("change", std::move(fn)); }
  El& on_keydown(HandlerFn fn) { return on("keydown", std::move(fn)); }
  // Stops the event at this node without running any closure.
  El& stop(std::string_view type) { return on(type, nullptr, true, false); }
  El& child(El c);
  El& child_if(bool cond, const std::function<El()>& make);
  El& children(std::vector<El> cs);
  El& text(std::string t);  // appends a text child
  El& set_fragment();

  // Set by the runtime: the page's id of the node this element was rendered to.
  std::uint64_t node_id() const { return node_id_; }
  void set_node_id(std::uint64_t id) { node_id_ = id; }

  Kind kind() const { return kind_; }
  bool is_nothing() const { return kind_ == Kind::Nothing; }
  const std::string& tag() const { return tag_; }
  const std::string& text_value() const { return text_; }
  const std::map<std::string, std::string>& attrs() const { return attrs_; }
  const std::map<std::string, PropValue>& props() const { return props_; }
  const std::map<std::string, Handler>& handlers() const { return handlers_; }
  const std::optional<std::string>& list_key() const { return key_; }
  const std::vector<El>& kids() const { return children_; }
  std::vector<El>& kids() { return children_; }
  const std::shared_ptr<detail::ComponentSpec>& component() const { return component_; }

  // The attribute's value, or empty when unset.
  std::string attr_value(std::string_view name) const;
  bool has_class(std::string_view c) const;

 private:
  friend El h(std::string tag);
  friend El text(std::string t);
  friend El make_component(std::shared_ptr<detail::ComponentSpec> spec);

  Kind kind_ = Kind::Nothing;
  std::string tag_;
  std::string text_;
  std::map<std::string, std::string> attrs_;
  std::map<std::string, PropValue> props_;
  std::map<std::string, Handler> handlers_;
  std::optional<std::string> key_;
  std::vector<El> children_;
  std::shared_ptr<detail::ComponentSpec> component_;
  std::uint64_t node_id_ = 0;
};

El h(std::string tag);
El text(std::string t);
inline El nothing() { return El{}; }
// Several siblings without an element of their own (spliced into the parent).
El fragment(std::vector<El> children);
// An icon of the icon font: a span of class material-icons whose text is the ligature name.
El icon(std::string name, int px);

namespace detail {
// A component to expand: identity is the render function; props are type-erased.
struct ComponentSpec {
  const void* identity = nullptr;
  std::function<El()> render;  // binds the props
};
}  // namespace detail

El make_component(std::shared_ptr<detail::ComponentSpec> spec);

// A component without properties: a plain function returning its tree.
inline El component(El (*fn)()) {
  auto spec = std::make_shared<detail::ComponentSpec>();
  spec->identity = reinterpret_cast<const void*>(fn);
  spec->render = fn;
  return make_component(std::move(spec));
}

// A component with properties, passed by value into each render.
template <class Props>
El component(El (*fn)(const Props&), Props props) {
  auto spec = std::make_shared<detail::ComponentSpec>();
  spec->identity = reinterpret_cast<const void*>(fn);
  spec->render = [fn, p = std::move(props)]() { return fn(p); };
  return make_component(std::move(spec));
}

// Serialises an element tree (components must be expanded) as HTML text, every text and
// attribute value escaped. Properties appear as attributes so that trees compare as text.
std::string to_html(const El& node);
std::string to_html(const std::vector<El>& nodes);
std::string escape_html(std::string_view s);

}  // namespace webui
