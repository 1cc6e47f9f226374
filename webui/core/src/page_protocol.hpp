// The JSON the runtime and the page script exchange: how a property and a listener's flags are
// written in a patch, the patch message itself, and the events the page reports.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "webui/element.hpp"

namespace webui::detail {

// A listener's flags: 1 stop, 2 prevent.
int event_flags(const Handler& h);
nlohmann::json prop_json(const PropValue& v);
// What a property that is no longer set goes back to.
nlohmann::json cleared_prop_json(const PropValue& v);

// The check reads a throw into the implicit members of nlohmann::json; none of them throws.
struct PatchMessage {  // NOLINT(bugprone-exception-escape)
  nlohmann::json message;
  std::string text;  // the page's form, dumped once
};
// {"v":1,"kind":"patch","batch":batch,"ack":ack,"ops":ops}. File names need not be UTF-8: the
// text replaces what is not instead of failing.
PatchMessage patch_message(std::uint64_t batch, std::uint64_t ack, nlohmann::json ops);

// The event an "event" message reports (without drop paths: the shell holds those). Throws
// nlohmann::json::exception when a field has the wrong type.
Event read_event(const nlohmann::json& message);

}  // namespace webui::detail
