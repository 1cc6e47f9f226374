/*
 * Checks how the dictionary is built from four register texts, how one build is shared between
 * threads, and how label names are looked up. A failed build gives an outcome with an error text
 * and no dictionary, and OnceDictionary keeps that outcome just as it keeps a good one. The
 * threaded tests compare addresses, since equal contents would not prove that only one object
 * exists.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "zelk/mxf/parser.hpp"

namespace zelk::mxf::parser {
namespace {

// A file that cannot be opened gives an empty string and no error, so a caller has to check for
// that.
std::string register_text(const char* name) {
  std::ifstream in(std::string(ZELK_SMPTE_REGISTERS_DIR) + "/" + name + ".xml", std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(Dictionary, LoadFailuresAreRememberedAsTheirStage) {
  const std::string elements = register_text("Elements");
  const std::string groups = register_text("Groups");
  const std::string types = register_text("Types");
  ASSERT_FALSE(elements.empty());

  // The texts go in as elements, groups, types and labels. Here the first one is broken and the
  // labels are well formed, so the error must come from the registers stage.
  auto bad_registers = build_dictionary({"<not a register", groups, types, "<LabelsRegister/>"});
  EXPECT_FALSE(bad_registers.ok());
  // rfind with position 0 tests for a prefix. The length check after it makes sure that a cause
  // follows the prefix.
  EXPECT_EQ(bad_registers.error.rfind("loading SMPTE registers: ", 0), 0u) << bad_registers.error;
  EXPECT_GT(bad_registers.error.size(), std::string("loading SMPTE registers: ").size());

  // The registers read, the labels do not: the dictionary is discarded with the labels' text.
  auto bad_labels = build_dictionary({elements, groups, types, "labels?"});
  EXPECT_FALSE(bad_labels.ok());
  EXPECT_EQ(bad_labels.loaded, nullptr);
  EXPECT_EQ(bad_labels.error.rfind("loading SMPTE labels: ", 0), 0u) << bad_labels.error;
}

// Atomic because the build runs on whichever thread arrives first.
std::atomic<int> g_builds{0};

DictionaryOutcome slow_failing_build() noexcept {
  ++g_builds;
  // Keeps the first build running long enough for the second thread to arrive while it is under
  // way.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return DictionaryOutcome{nullptr, "loading SMPTE labels: broken"};
}

TEST(Dictionary, BuiltOnceForThreadsArrivingTogether) {
  g_builds = 0;
  const OnceDictionary once(slow_failing_build);
  // Each thread writes only its own slot and both are joined before the slots are read, so no lock
  // is needed.
  const DictionaryOutcome* seen[2] = {};
  std::thread a([&] { seen[0] = &once.get(); });
  std::thread b([&] { seen[1] = &once.get(); });
  a.join();
  b.join();
  EXPECT_EQ(g_builds.load(), 1);
  EXPECT_EQ(seen[0], seen[1]);
  // A failed build is final: later calls get the same text without building again.
  EXPECT_EQ(once.get().error, "loading SMPTE labels: broken");
  EXPECT_EQ(g_builds.load(), 1);
}

TEST(Dictionary, SharedDictionaryLoadsTheEmbeddedRegisters) {
  const DictionaryOutcome* seen[2] = {};
  std::thread a([&] { seen[0] = &SHARED_DICT.get(); });
  std::thread b([&] { seen[1] = &SHARED_DICT.get(); });
  a.join();
  b.join();
  ASSERT_EQ(seen[0], seen[1]);
  ASSERT_TRUE(seen[0]->ok()) << seen[0]->error;
  EXPECT_EQ(seen[0]->loaded.get(), SHARED_DICT.get().loaded.get());
}

TEST(Dictionary, LabelNames) {
  // A known label gives its name. An unknown one, a text that is no label and an empty text give
  // nothing, not an error.
  EXPECT_EQ(label_name("urn:smpte:ul:060e2b34.04010102.0d010201.10030000"), "MXFOPAtomNTracksNSourceClips");
  EXPECT_EQ(label_name("urn:smpte:ul:060e2b34.04010101.0e040201.02040100"), std::nullopt);  // Avid's own
  EXPECT_EQ(label_name("OP-Atom"), std::nullopt);
  EXPECT_EQ(label_name(""), std::nullopt);
}

}  // namespace
}  // namespace zelk::mxf::parser
