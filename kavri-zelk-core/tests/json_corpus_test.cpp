// Replays every input the JSON-reader fuzzer ever found troublesome (tests/json-corpus/): each must
// be read or refused cleanly, and a record read must write and read back as itself.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "../fuzz/json_checks.hpp"

namespace {

TEST(JsonCorpus, EveryInputReadsOrFailsCleanly) {
  const auto dir = std::filesystem::path(ZELK_SOURCE_DIR) / "kavri-zelk-core/tests/json-corpus";
  int replayed = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().filename() == "README.md") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto fault = zelk::fuzz::check_json_input(text);
    EXPECT_FALSE(fault.has_value()) << entry.path().filename() << ": " << fault.value_or("");
    ++replayed;
  }
  EXPECT_GT(replayed, 0);
}

}  // namespace
