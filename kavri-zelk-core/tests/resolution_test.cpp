/*
 * Checks how a clip's folder name, codec text and bit rate are turned into a resolution, and how
 * that result is spelled for display. The three inputs form a chain: a later one is consulted only
 * when the earlier ones settle nothing. Rows therefore either leave the later inputs empty or make
 * them disagree with the expected winner, so that a changed order shows up as a wrong result.
 */
#include <gtest/gtest.h>

#include "zelk/resolution.hpp"

namespace zelk::resolution {
namespace {

TEST(Resolution, DetectTriesFolderThenCodecThenBitRate) {
  // The two optionals separate "not known" from a real value: a bit rate of 0 gives LoRes, while a
  // missing one leaves the result UnknownRes.
  struct Case {
    const char* folder;
    std::optional<std::string> codec;
    std::optional<std::uint64_t> bit_rate;
    Resolution expected;
  };
  const Case cases[] = {
      // Folder keywords decide first, as plain substrings of the lower-cased last component.
      {"/media/Proxy", "DNxHD 220x", std::nullopt, Resolution::LoRes},
      {"/media/HIGH_RES", "DNxHD 36", 20'000'000, Resolution::HiRes},
      {"/media/Highlights", std::nullopt, 1, Resolution::HiRes},
      {"/media/Follow-up", "AVC-Intra 100", std::nullopt, Resolution::LoRes},
      {"/media/FullRes", std::nullopt, std::nullopt, Resolution::HiRes},
      {"/media/LoRes", std::nullopt, std::nullopt, Resolution::LoRes},
      {"/media/lowres", std::nullopt, std::nullopt, Resolution::LoRes},
      {"/media/HighRes/", std::nullopt, std::nullopt, Resolution::HiRes},  // trailing separator
      {"/media/HiRes/.", std::nullopt, std::nullopt, Resolution::HiRes},
      {"/media/hires-and-proxy", std::nullopt, std::nullopt, Resolution::HiRes},  // high keywords first
      // Only the last component counts.
      {"/Proxy/1", std::nullopt, std::nullopt, Resolution::UnknownRes},
      {"/HiRes/..", std::nullopt, std::nullopt, Resolution::UnknownRes},
      {"/", "AVC", std::nullopt, Resolution::HiRes},
      {".", std::nullopt, std::nullopt, Resolution::UnknownRes},
      // Codec: every DNx class counts as low, AVC as high, case-insensitively.
      {"/media/1", "AVC-Intra 100", std::nullopt, Resolution::HiRes},
      {"/media/1", "h.264 High", std::nullopt, Resolution::HiRes},
      {"/media/1", "H264", 1, Resolution::HiRes},
      {"/media/1", "DNxHR HQ", 900'000'000, Resolution::LoRes},
      {"/media/1", "VC-3", std::nullopt, Resolution::LoRes},
      {"/media/1", "dnxhd 185", std::nullopt, Resolution::LoRes},
      // An unknown codec leaves the decision to the bit rate, in whole megabits.
      {"/media/1", "ProRes 422 HQ", 150'000'000, Resolution::HiRes},
      {"/media/1", std::nullopt, 100'000'000, Resolution::LoRes},
      {"/media/1", std::nullopt, 100'999'999, Resolution::LoRes},
      {"/media/1", std::nullopt, 101'000'000, Resolution::HiRes},
      {"/media/1", std::nullopt, 150'000'000, Resolution::HiRes},
      {"/media/1", std::nullopt, 0, Resolution::LoRes},
      {"/media/1", "ProRes 422", std::nullopt, Resolution::UnknownRes},
      {"/media/1", std::nullopt, std::nullopt, Resolution::UnknownRes},
  };
  for (const auto& c : cases) {
    // The rate is cut down to whole megabits and must exceed the threshold. With the default,
    // 100'999'999 becomes 100 and stays LoRes, while 101'000'000 becomes 101 and is HiRes.
    EXPECT_EQ(detect(c.folder, c.codec, c.bit_rate, kDefaultThresholdMbps), c.expected)
        << c.folder << " " << c.codec.value_or("-") << " " << c.bit_rate.value_or(0);
  }
}

TEST(Resolution, FolderNameThatIsNotUtf8IsSkipped) {
  // "\xffhires" lower-cased would contain "hires", but an invalid name is not read.
  EXPECT_EQ(detect("/media/\xffhires", std::nullopt, std::nullopt, 100), Resolution::UnknownRes);
  // Only the folder step is skipped for such a name; the codec still decides.
  EXPECT_EQ(detect("/media/\xffhires", "DNxHD 36", std::nullopt, 100), Resolution::LoRes);
  // Non-ASCII text that is valid UTF-8 does not hide a keyword.
  EXPECT_EQ(detect("/media/Caf\xc3\xa9 HIGH", std::nullopt, std::nullopt, 100), Resolution::HiRes);
}

TEST(Resolution, ThresholdIsInMegabits) {
  EXPECT_EQ(detect("/m", std::nullopt, 50'000'000, 49), Resolution::HiRes);
  // Equal to the threshold is still low, because the comparison is strict.
  EXPECT_EQ(detect("/m", std::nullopt, 50'000'000, 50), Resolution::LoRes);
  // Guards against overflow: the rate has to be divided down, since multiplying this threshold by
  // a million would wrap around and give HiRes.
  EXPECT_EQ(detect("/m", std::nullopt, UINT64_MAX, UINT64_MAX), Resolution::LoRes);
}

TEST(Resolution, DisplayTexts) {
  EXPECT_EQ(display(Resolution::HiRes), "HiRes");
  EXPECT_EQ(display(Resolution::LoRes), "LoRes");
  EXPECT_EQ(display(Resolution::UnknownRes), "UnknownRes");
}

}  // namespace
}  // namespace zelk::resolution
