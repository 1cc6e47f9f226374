// The naming-convention wizard's modal: the angle picker, then one convention step per name.
#pragma once

#include <string_view>

#include "components/dialogs.hpp"
#include "webui/element.hpp"
#include "zelk/convention.hpp"

namespace zelk::gui {

// The text of a part's role button.
std::string_view role_label(convention::SegmentRole role);

}  // namespace zelk::gui
