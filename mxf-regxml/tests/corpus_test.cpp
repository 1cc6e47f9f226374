// Replays every input the fuzzer ever found troublesome (tests/corpus/): each must convert or
// fail with a reason, never crash, and a converted one must be well-formed XML.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <filesystem>

#include "support.hpp"

namespace mxf_regxml::test {
namespace {

TEST(FuzzCorpus, EveryInputConvertsOrFailsCleanly) {
  const auto dir = std::filesystem::path(ZELK_SOURCE_DIR) / "mxf-regxml/tests/corpus";
  std::size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (!entry.is_regular_file() || entry.path().filename() == "README.md") continue;
    SCOPED_TRACE(entry.path().filename().string());
    ++count;
    auto r = convert_bytes(read_bytes(entry.path()));
    if (r.ok()) {
      pugi::xml_document doc;
      EXPECT_TRUE(doc.load_string(r->c_str()));
    } else {
      EXPECT_FALSE(r.error().empty());
    }
  }
  EXPECT_GT(count, 0u);
}

}  // namespace
}  // namespace mxf_regxml::test
