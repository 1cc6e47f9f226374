// Reading the key and BER length that open a KLV: every length form, and every way one can fail to
// decode or fail to fit in what holds it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "klv.hpp"

namespace mxf_regxml::detail {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A 16-byte key, then `length` (the BER bytes as stored), then `value_bytes` bytes of value.
Bytes klv_bytes(const Bytes& length, std::size_t value_bytes) {
  static constexpr std::uint8_t kKey[] = {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x53, 0x01, 0x01,
                                          0x0d, 0x01, 0x01, 0x01, 0x01, 0x01, 0x2f, 0x00};
  Bytes b(sizeof kKey + length.size() + value_bytes, 0xaa);
  std::copy(std::begin(kKey), std::end(kKey), b.begin());
  std::copy(length.begin(), length.end(), b.begin() + sizeof kKey);
  return b;
}

TEST(KlvLength, DecodesEveryFormAndSaysWhyOneDoesNot) {
  struct Case {
    const char* name;
    Bytes bytes;  // all of what holds the KLV: `left` is its size
    std::uint64_t length;
    std::uint64_t value_offset;
    const char* error;  // the whole failure text, or null when the KLV decodes
  };
  const Case cases[] = {
      {"short form", klv_bytes({0x05}, 5), 5, 17, nullptr},
      {"short form, empty value", klv_bytes({0x00}, 0), 0, 17, nullptr},
      {"one-byte long form", klv_bytes({0x81, 0xc8}, 200), 200, 18, nullptr},
      {"three-byte long form", klv_bytes({0x83, 0x00, 0x01, 0x00}, 256), 256, 20, nullptr},
      {"eight-byte long form", klv_bytes({0x88, 0, 0, 0, 0, 0, 0, 0x01, 0x02}, 258), 258, 25, nullptr},
      // Fewer than eight bytes after the length's first byte: read byte by byte, not as one word.
      {"long form at the very end", klv_bytes({0x82, 0x00, 0x03}, 3), 3, 19, nullptr},
      {"too short for a key and a length", Bytes(16, 0x06), 0, 0,
       "truncated KLV at offset 1000: 16 bytes left, too few for a key and a length"},
      {"indefinite length", klv_bytes({0x80}, 8), 0, 0, "KLV at offset 1000 has an indefinite BER length"},
      {"nine-byte length", klv_bytes({0x89, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0), 0, 0,
       "KLV at offset 1000 has a BER length of 9 bytes"},
      {"length cut short", klv_bytes({0x84, 0x00, 0x00}, 0), 0, 0, "truncated BER length at offset 1016"},
      {"value past the end", klv_bytes({0x05}, 4), 0, 0,
       "KLV at offset 1000 (key 060e2b34025301010d01010101012f00) runs past the end of the test data (5 bytes "
       "declared, 4 remain)"},
      {"long-form value past the end", klv_bytes({0x88, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}, 8), 0, 0,
       "KLV at offset 1000 (key 060e2b34025301010d01010101012f00) runs past the end of the test data "
       "(18446744073709551615 bytes declared, 8 remain)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Klv klv;
    std::string error;
    const bool ok = decode_klv(c.bytes, c.bytes.size(), 1000, "the test data", klv, error);
    if (c.error != nullptr) {
      EXPECT_FALSE(ok);
      EXPECT_EQ(error, c.error);
      continue;
    }
    ASSERT_TRUE(ok) << error;
    EXPECT_EQ(klv.length, c.length);
    EXPECT_EQ(klv.value_offset, c.value_offset);
    EXPECT_EQ(klv.key.data(), c.bytes.data());
  }
}

TEST(KlvLength, ReadFromASourceIsPlacedInTheFileAndBoundedByIt) {
  Bytes file(300, 0x00);
  const Bytes whole = klv_bytes({0x82, 0x00, 0x0a}, 10);
  std::copy(whole.begin(), whole.end(), file.begin() + 100);
  MemoryByteSource source(file);
  std::vector<std::uint8_t> scratch;
  auto klv = read_klv_at(source, 100, scratch);
  ASSERT_TRUE(klv.ok()) << klv.error();
  EXPECT_EQ(klv->key_offset, 100u);
  EXPECT_EQ(klv->value_offset, 119u);
  EXPECT_EQ(klv->length, 10u);

  // The same KLV declaring more than the file holds after it.
  file[118] = 0xff;
  auto past = read_klv_at(source, 100, scratch);
  ASSERT_FALSE(past.ok());
  EXPECT_EQ(past.error(),
            "KLV at offset 100 (key 060e2b34025301010d01010101012f00) runs past the end of the file (255 bytes "
            "declared, 181 remain)");
  auto beyond = read_klv_at(source, 301, scratch);
  ASSERT_FALSE(beyond.ok());
  EXPECT_EQ(beyond.error(), "offset 301 lies past the end of the file");
}

}  // namespace
}  // namespace mxf_regxml::detail
