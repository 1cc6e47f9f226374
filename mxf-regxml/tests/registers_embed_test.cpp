/*
 * Checks that the four register texts built into the program equal the XML files on disk, read in
 * binary so that no line ending is changed.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "zelk/registers.hpp"

namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(EmbeddedRegisters, AreTheFilesByteForByte) {
  struct Case {
    const char* file;
    std::string_view embedded;
  };
  const Case cases[] = {
      {"Elements.xml", zelk::registers::elements()},
      {"Groups.xml", zelk::registers::groups()},
      {"Types.xml", zelk::registers::types()},
      {"Labels.xml", zelk::registers::labels()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string on_disk = read_file(std::string(ZELK_SMPTE_REGISTERS_DIR) + "/" + c.file);
    // read_file gives an empty string for a file it cannot open.
    ASSERT_FALSE(on_disk.empty());
    EXPECT_EQ(c.embedded.size(), on_disk.size());
    // Compared with == so that a mismatch does not print both whole texts.
    EXPECT_TRUE(c.embedded == on_disk);
  }
}

}  // namespace
