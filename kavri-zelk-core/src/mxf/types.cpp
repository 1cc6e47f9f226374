#include "zelk/mxf/types.hpp"

#include <fmt/format.h>

namespace zelk::mxf {

std::string TrackInfo::track_identifier() const {
  return fmt::format("{}{:02}", kind == TrackKind::Video ? 'V' : 'A', number);
}

}  // namespace zelk::mxf
