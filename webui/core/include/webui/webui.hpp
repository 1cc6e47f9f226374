// The whole headless API of the framework.
#pragma once

#include "webui/channel.hpp"
#include "webui/element.hpp"
#include "webui/log.hpp"
#include "webui/loop.hpp"
#include "webui/reactive.hpp"
#include "webui/runtime.hpp"
