// Crafted MXF files and paths through the whole extraction: what each one gives, the memory it
// may take, and what stands at a path by the time it is opened.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "builder.hpp"
#include "child_run.hpp"
#include "fs_fixture.hpp"
#include "zelk/mxf/parser.hpp"

namespace zelk::mxf {
namespace {

namespace fs = std::filesystem;
namespace build = mxf_regxml::test;

// What extracting `path` gives, in a few words: the error text, or the facts the cases look at.
std::string outcome(const fs::path& path) {
  auto file = parser::extract_metadata_native(path);
  if (!file.ok()) return file.error().display();
  return "read " + file->metadata.package_name + ", " + std::to_string(file->metadata.referenced_package_ids.size()) +
         " references";
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPeakIsTheProgramsOwn = false;  // the sanitizer's shadow memory and quarantine count too
#else
constexpr bool kPeakIsTheProgramsOwn = true;
#endif

TEST(HostileMedia, EachFileIsReadWithinItsBoundsAndSaysWhatItIs) {
  // Any file, whatever the structure of its sets: at most 100 MB for its extraction.
  constexpr long kMaxPeakKib = 100'000'000 / 1024;
  fstest::TempDir dir;
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> write;
    std::string outcome;
  };
  const std::string conversion = "MXF native parse failed: MXF to RegXML conversion: ";
  const Case cases[] = {
      {"6,000,000 empty sets (102 MB)",
       [](const fs::path& p) {
         std::ofstream out(p, std::ios::binary | std::ios::trunc);
         build::write_empty_sets(out, 6'000'000);
       },
       conversion + "the header metadata holds more than 16 MiB of sets"},
      {"790,000 empty items in the Preface",
       [](const fs::path& p) { build::write_file(p, build::empty_url_items(790'000)); },
       conversion + "the RegXML grows past 400000 elements"},
      // Just under the element cap: converted, and read back whole, which finds no package.
      {"390,000 empty items in the Preface",
       [](const fs::path& p) { build::write_file(p, build::empty_url_items(390'000)); },
       "Missing required metadata field: PackageName"},
      {"112,000 distinct package references",
       [](const fs::path& p) { build::write_file(p, build::referencing_package(112'000, 112'000)); },
       "read Many, 112000 references"},
      {"60 material packages each inside the one before, 500 references each",
       [](const fs::path& p) { build::write_file(p, build::nested_packages(60, 500)); },
       "read Nested, 30000 references"},
      {"112,000 references to 1,000 packages",
       [](const fs::path& p) { build::write_file(p, build::referencing_package(112'000, 1'000)); },
       "read Many, 1000 references"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = dir / "HOSTILE_V01.mxf";
    c.write(path);
    // In a child, which builds the dictionary as a first analysis does: the peak is the whole
    // extraction's.
    const build::ChildRun run = build::run_in_child([&] { return outcome(path); });
    fs::remove(path);
    EXPECT_EQ(run.line.rfind(c.outcome, 0), 0u) << run.line;
    if (kPeakIsTheProgramsOwn) {
      EXPECT_LE(run.peak_kib, kMaxPeakKib);
    }
  }
}

TEST(HostileMedia, APathSwappedForAFifoIsRefusedWithoutWaitingForAWriter) {
  // A real clip and a FIFO take turns at one path, each put there by an atomic rename, while the
  // path is read over and over: whatever the read finds there between its checks, it gives the
  // clip's metadata or an IO error, and never waits on the FIFO (which has no writer).
  fstest::TempDir dir;
  const fs::path clip = dir / "master.mxf";
  fs::copy_file(fs::path(ZELK_FIXTURES_DIR) / "ffmpeg/DOC_C_0415_09hV01.1C2D3E4F.mxf", clip);
  const fs::path target = dir / "SWAP_V01.mxf";
  fs::copy_file(clip, target);
  const std::string clip_outcome = outcome(target);
  ASSERT_EQ(clip_outcome.rfind("read ", 0), 0u) << clip_outcome;

  std::atomic<bool> done{false};
  std::thread swapper([&] {
    const fs::path regular = dir / "regular.tmp", fifo = dir / "fifo.tmp";
    while (!done.load()) {
      if (::link(clip.c_str(), regular.c_str()) == 0) ::rename(regular.c_str(), target.c_str());
      if (::mkfifo(fifo.c_str(), 0600) == 0) ::rename(fifo.c_str(), target.c_str());
    }
  });
  std::vector<std::string> unexpected;
  for (int i = 0; i < 3'000; ++i) {
    const std::string text = outcome(target);
    if (text != clip_outcome && text != "IO error: Operation not supported (os error 95)") unexpected.push_back(text);
  }
  done = true;
  swapper.join();
  EXPECT_TRUE(unexpected.empty()) << unexpected.size() << " reads gave another outcome, such as " << unexpected.front();

  // And a FIFO that stands at the path from the start.
  ASSERT_EQ(::mkfifo((dir / "PIPE_V01.mxf").c_str(), 0600), 0);
  EXPECT_EQ(outcome(dir / "PIPE_V01.mxf"), "IO error: Operation not supported (os error 95)");
}

}  // namespace
}  // namespace zelk::mxf
