/*
 * Converts between the runtime's values and the JSON exchanged with the page. Outgoing, it writes
 * properties, listener flags and the patch envelope; incoming, it turns an event message into an
 * Event. to_dom_json separately writes a whole tree as nested JSON, without its handlers.
 */
#include "page_protocol.hpp"

#include <utility>

#include "webui/runtime.hpp"

namespace webui {

using nlohmann::json;

namespace detail {

int event_flags(const Handler& h) { return (h.stop ? 1 : 0) | (h.prevent ? 2 : 0); }

json prop_json(const PropValue& v) { return v.kind == PropValue::Kind::Bool ? json(v.flag) : json(v.text); }

json cleared_prop_json(const PropValue& v) { return v.kind == PropValue::Kind::Bool ? json(false) : json(""); }

PatchMessage patch_message(std::uint64_t batch, std::uint64_t ack, json ops) {
  PatchMessage out;
  out.message = {{"v", kSchemaVersion}, {"kind", "patch"}, {"batch", batch}, {"ack", ack}, {"ops", std::move(ops)}};
  // Only the text has invalid bytes replaced; message keeps the strings as they were.
  out.text = out.message.dump(-1, ' ', false, json::error_handler_t::replace);
  return out;
}

// Missing fields fall back to empty, false or zero.
Event read_event(const json& message) {
  Event ev;
  ev.type = message.value("type", "");
  ev.value = message.value("value", "");
  ev.checked = message.value("checked", false);
  ev.key = message.value("key", "");
  // A layer that is null or not a string leaves ev.layer unset instead of throwing.
  if (auto layer = message.find("layer"); layer != message.end() && layer->is_string()) ev.layer = *layer;
  if (ev.type == "scroll") {
    ev.scroll_top = message.value("top", 0.0);
    ev.client_height = message.value("height", 0.0);
    ev.scroll_height = message.value("total", 0.0);
  }
  return ev;
}

}  // namespace detail

namespace {
// Expects an expanded tree, since whatever is not text is written as an element.
json dom_json_of(const El& n) {
  if (n.kind() == El::Kind::Text) return json{{"x", n.text_value()}};
  json p = json::object();
  for (const auto& [k, v] : n.props()) p[k] = detail::prop_json(v);
  json c = json::array();
  for (const auto& k : n.kids()) c.push_back(dom_json_of(k));
  return json{{"t", n.tag()}, {"a", n.attrs()}, {"p", p}, {"c", c}};
}
}  // namespace

json to_dom_json(const std::vector<El>& nodes) {
  json out = json::array();
  for (const auto& n : nodes) out.push_back(dom_json_of(n));
  return out;
}

}  // namespace webui
