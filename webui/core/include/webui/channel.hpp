#pragma once
// The base library's channel from worker threads to the UI thread, under the names this
// framework's users know; the runtime's listener drains it through its wake hook.

#include "zelk/channel.hpp"

namespace webui {

using zelk::channel;
using zelk::Receiver;
using zelk::Sender;

}  // namespace webui
