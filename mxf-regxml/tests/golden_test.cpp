// The converter's whole output for one small file, against a committed copy. Regenerate after a
// deliberate change with: cmake --build <build dir> --target mxf_regxml_golden
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support.hpp"

namespace mxf_regxml::test {
namespace {

TEST(Golden, SmallFfmpegAudioFile) {
  const auto golden = std::filesystem::path(ZELK_SOURCE_DIR) / "mxf-regxml/tests/golden/NEWS_D_0416_A01.regxml";
  std::ifstream in(golden, std::ios::binary);
  ASSERT_TRUE(in) << golden;
  std::ostringstream expected;
  expected << in.rdbuf();
  auto r = convert_file(fixtures_dir() / "ffmpeg/NEWS_D_0416_A01.00AB12CD35.mxf");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, expected.str());
}

}  // namespace
}  // namespace mxf_regxml::test
