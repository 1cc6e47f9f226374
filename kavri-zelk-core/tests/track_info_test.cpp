/*
 * Checks the short label made from a track's kind and number.
 */
#include <gtest/gtest.h>

#include "zelk/mxf/types.hpp"

namespace zelk {
namespace {

TEST(TrackInfo, IdentifierHasKindLetterAndTwoDigits) {
  using mxf::TrackKind;
  EXPECT_EQ((mxf::TrackInfo{TrackKind::Video, 1, {}}).track_identifier(), "V01");
  EXPECT_EQ((mxf::TrackInfo{TrackKind::Audio, 0, {}}).track_identifier(), "A00");
  EXPECT_EQ((mxf::TrackInfo{TrackKind::Video, 10, {}}).track_identifier(), "V10");
  EXPECT_EQ((mxf::TrackInfo{TrackKind::Audio, 99, {}}).track_identifier(), "A99");
  // Two digits are a minimum, not a limit: 1 is padded to 01, while 100 and 255 keep all three
  // digits.
  EXPECT_EQ((mxf::TrackInfo{TrackKind::Video, 100, {}}).track_identifier(), "V100");
  EXPECT_EQ((mxf::TrackInfo{TrackKind::Audio, 255, {}}).track_identifier(), "A255");
}

}  // namespace
}  // namespace zelk
