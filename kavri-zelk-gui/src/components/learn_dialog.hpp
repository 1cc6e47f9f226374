// The learn dialog's modal: one camera at a time, its key and a label per audio channel.
#pragma once

#include <cstddef>
#include <string>

#include "components/dialogs.hpp"
#include "webui/element.hpp"

namespace zelk::gui {

// The progress fill's width in percent for camera `current` of `count`, in the shortest form
// that reads back as the same 32-bit float ("50", "33.333336", "100").
std::string learn_progress_width(std::size_t current, std::size_t count);

}  // namespace zelk::gui
