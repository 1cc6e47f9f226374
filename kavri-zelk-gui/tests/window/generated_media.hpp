#pragma once
// What reading a generated OP-Atom essence gives beside its ids: an AVC-Intra 100 picture track
// or a 48 kHz sound track. Shared by the long-job window test and the card benchmarks.

#include "zelk/mxf/types.hpp"

namespace zelk::gui::test {

inline void set_essence_fields(mxf::MxfFile& f, bool picture) {
  f.metadata.operational_pattern = "OP-Atom";
  if (picture) {
    f.metadata.codec = "AVC-Intra 100";
    f.metadata.bit_rate = 111'000'000;
    f.metadata.width = 1920;
    f.metadata.height = 1080;
  } else {
    f.metadata.sample_rate = 48000;
    f.metadata.non_picture_bit_rate = 1'152'000;
  }
}

}  // namespace zelk::gui::test
