#pragma once
// The base library's channel, which the check and install threads report over, under the names
// this library's users know.

#include "zelk/channel.hpp"

namespace vantle {

using zelk::channel;
using zelk::Receiver;
using zelk::Sender;

}  // namespace vantle
