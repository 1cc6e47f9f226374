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
  // click inside a layer (a dialog): the layer's value the page showed when the user clicked
  std::optional<std::string> layer;
  // scroll: the element's scrollTop, clientHeight and scrollHeight, in CSS pixels
  double scroll_top = 0;
  double client_height = 0;
  double scroll_height = 0;
};

// The attribute that `El::layer` sets.
inline constexpr std::string_view kLayerAttribute = "data-webui-layer";
// The attributes of `El::default_focus` and `El::escape_action`.
inline constexpr std::string_view kDefaultFocusAttribute = "data-webui-default";
inline constexpr std::string_view kEscapeAttribute = "data-webui-escape";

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

  // Each builder method exists for lvalues (returns El&) and for temporaries (returns El&&),
  // so that a chain of calls on h(...) moves into its parent instead of being copied.
#define WEBUI_BUILDER(name, params, args) \
  El& name params&;                       \
  El&& name params&& { return std::move(this->name args); }
  WEBUI_BUILDER(cls, (std::string_view classes), (classes))  // appends to the class attribute
  WEBUI_BUILDER(cls_if, (bool cond, std::string_view classes), (cond, classes))
  WEBUI_BUILDER(attr, (std::string_view name, std::string value), (name, std::move(value)))
  WEBUI_BUILDER(attr_if, (bool cond, std::string_view name, std::string value), (cond, name, std::move(value)))
  WEBUI_BUILDER(style, (std::string value), (std::move(value)))  // the inline style attribute
  WEBUI_BUILDER(id, (std::string value), (std::move(value)))
  WEBUI_BUILDER(title, (std::string value), (std::move(value)))
  // Marks a dialog: the page ignores pointer clicks inside it that were pressed outside it or
  // within 400 ms of its showing; a change of `what` (the next job, the next step) shows it anew.
  WEBUI_BUILDER(layer, (std::string what), (std::move(what)))
  // Inside a layer: the control that takes the focus when the layer opens (else its first one).
  WEBUI_BUILDER(default_focus, (), ())
  // Inside a layer: the control that Escape activates, the layer's way out that changes nothing.
  WEBUI_BUILDER(escape_action, (), ())
  // A clickable element that is no control (a choosable row): reachable with Tab, and Enter or
  // Space click it.
  WEBUI_BUILDER(pressable, (), ())
  WEBUI_BUILDER(value, (std::string v), (std::move(v)))  // DOM property
  WEBUI_BUILDER(checked, (bool v), (v))                  // DOM property
  WEBUI_BUILDER(disabled, (bool v), (v))                 // DOM property
  WEBUI_BUILDER(prop, (std::string_view name, PropValue v), (name, std::move(v)))
  WEBUI_BUILDER(key, (std::string k), (std::move(k)))  // list key among siblings
  WEBUI_BUILDER(on, (std::string_view type, HandlerFn fn, bool stop = false, bool prevent = false),
                (type, std::move(fn), stop, prevent))
  WEBUI_BUILDER(on_click, (HandlerFn fn), (std::move(fn)))
  WEBUI_BUILDER(on_input, (HandlerFn fn), (std::move(fn)))
  WEBUI_BUILDER(on_change, (HandlerFn fn), (std::move(fn)))
  WEBUI_BUILDER(on_keydown, (HandlerFn fn), (std::move(fn)))
  // Stops the event at this node without running any closure.
  WEBUI_BUILDER(stop, (std::string_view type), (type))
  WEBUI_BUILDER(child, (El c), (std::move(c)))
  WEBUI_BUILDER(child_if, (bool cond, const std::function<El()>& make), (cond, make))
  WEBUI_BUILDER(children, (std::vector<El> cs), (std::move(cs)))  // build lists with push_back
  WEBUI_BUILDER(text, (std::string t), (std::move(t)))            // appends a text child
#undef WEBUI_BUILDER
  // Several children: .children(h("b"), text("x")). Temporaries are moved, never copied.
  template <class A, class B, class... Rest>
  El& children(A&& a, B&& b, Rest&&... rest) & {
    child(El(std::forward<A>(a)));
    child(El(std::forward<B>(b)));
    (child(El(std::forward<Rest>(rest))), ...);
    return *this;
  }
  template <class A, class B, class... Rest>
  El&& children(A&& a, B&& b, Rest&&... rest) && {
    return std::move(children(std::forward<A>(a), std::forward<B>(b), std::forward<Rest>(rest)...));
  }
  El& set_fragment();

  // A subtree kept from the last render while `token` is unchanged: the runtime takes the page's
  // node of the same place and token as it is, and calls build() only where it has none (the
  // first time, or after the token changed). build() returns the whole element (this element's
  // key and token are kept) and must hold no components. Tokens come from reuse_token().
  static El reuse(std::string tag, std::uint64_t token, std::function<El()> build);
  std::uint64_t reuse_token() const { return reuse_token_; }
  bool deferred() const { return static_cast<bool>(build_); }
  // Builds a deferred subtree in place.
  void materialize();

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
  std::uint64_t reuse_token_ = 0;
  std::function<El()> build_;
};

// A token never handed out before in this process, for El::reuse.
std::uint64_t next_reuse_token();

El h(std::string tag);
El text(std::string t);
inline El nothing() { return El{}; }
// Several siblings without an element of their own (spliced into the parent).
El fragment(std::vector<El> children);
template <class... Es>
El fragment(El first, Es&&... rest) {
  std::vector<El> v;
  v.reserve(1 + sizeof...(rest));
  v.push_back(std::move(first));
  (v.push_back(El(std::forward<Es>(rest))), ...);
  return fragment(std::move(v));
}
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
