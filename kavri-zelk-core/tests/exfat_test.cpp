// Copies, moves and their undo on a real exFAT volume (a loop device mounted through exfat-fuse):
// no unnamed temporary files, no hard links, no renameat2 flags, and names up to 255 characters.
// Skipped where the volume cannot be made or mounted (no root, no loop devices, no FUSE).
#include <gtest/gtest.h>
#include <sys/vfs.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "fs_fixture.hpp"
#include "zelk/naming.hpp"
#include "zelk/plan.hpp"
#include "zelk/rollback.hpp"
#include "zelk/text.hpp"

namespace zelk::fstest {
namespace {

// The output of a shell command, empty when it fails.
std::string run(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen((command + " 2>/dev/null").c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    if (::pclose(p) != 0) return "";
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

class ExfatVolume : public ::testing::Test {
 protected:
  void SetUp() override {
    image_ = dir_ / "volume.img";
    mount_ = dir_ / "mnt";
    fs::create_directories(mount_);
    if (run("truncate -s 64M '" + image_.string() + "' && mkfs.exfat '" + image_.string() +
            "' >/dev/null && echo ok") != "ok") {
      GTEST_SKIP() << "cannot make an exFAT volume (exfatprogs missing?)";
    }
    device_ = run("losetup -f --show '" + image_.string() + "'");
    if (device_.empty()) GTEST_SKIP() << "no loop device";
    if (run("mount.exfat-fuse '" + device_ + "' '" + mount_.string() + "' >/dev/null && echo ok") != "ok") {
      GTEST_SKIP() << "cannot mount exFAT through FUSE";
    }
    mounted_ = true;
  }
  void TearDown() override {
    if (mounted_) (void)run("umount '" + mount_.string() + "'");
    if (!device_.empty()) (void)run("losetup -d '" + device_ + "'");
  }

  TempDir dir_;
  fs::path image_, mount_;
  std::string device_;
  bool mounted_ = false;
};

pipeline::PlanItem item(const fs::path& source, const fs::path& target) {
  return {mxf::MxfFile{source, {}, {}, source.filename().string()}, target};
}

TEST_F(ExfatVolume, LongestNamesAreCopiedMovedAndUndone) {
  const fs::path card = mount_ / "card";
  fs::create_directories(card);
  const std::string data = content_for(7, 300000);
  write_file(card / "A001.mxf", data);
  write_file(card / "B001.mxf", "moved");
  // 255 bytes in all: the most exFAT takes, and no room for a temporary name built from it.
  const std::string longest = std::string(251, 'n') + ".mxf";
  const std::string almost = std::string(250, 'm') + ".mxf";

  auto copied = pipeline::execute_plan({item(card / "A001.mxf", card / longest)}, "copy", card, nullptr);
  ASSERT_TRUE(copied.ok()) << copied.error().display();
  ASSERT_TRUE(copied->failures.empty()) << copied->failures.front().second;
  EXPECT_EQ(read_file(card / longest), data);
  auto moved = pipeline::execute_plan({item(card / "B001.mxf", card / almost)}, "move", card, nullptr);
  ASSERT_TRUE(moved.ok()) << moved.error().display();
  ASSERT_TRUE(moved->failures.empty()) << moved->failures.front().second;
  // Only the media and the history: no temporary file is left.
  EXPECT_EQ(names_in(card), (std::vector<std::string>{"A001.mxf", almost, longest, "rollback.zelk"}));

  auto undo = rollback::execute_from(card, 0);
  ASSERT_TRUE(undo.ok()) << undo.error().display();
  ASSERT_EQ(undo->size(), 2u);
  for (const auto& [entry, error] : *undo) EXPECT_FALSE(error) << *error;
  EXPECT_EQ(names_in(card), (std::vector<std::string>{"A001.mxf", "B001.mxf", "rollback.zelk"}));
  EXPECT_EQ(read_file(card / "A001.mxf"), data);
}

// A package name holding a newline and a tab: the volume refuses such a name as it stands, and the
// engine's name for it lands on the card with each control character as one '_'.
TEST_F(ExfatVolume, ANameFromControlCharactersIsCopiedUnderItsCleanedName) {
  const fs::path card = mount_ / "card";
  fs::create_directories(card);
  const std::string data = content_for(11, 200000);
  write_file(card / "NEWS_V01.mxf", data);
  const std::string package = "NEWS_D_1\n2\t_11h20m00s-02";
  write_file(card / (package + "_Lo_V01.mxf"), "raw");
  EXPECT_FALSE(fs::exists(card / (package + "_Lo_V01.mxf"))) << "the volume took a control character";

  naming::NamingConfig config;
  config.res_marker = true;
  auto engine = naming::NamingEngine::create(config);
  ASSERT_TRUE(engine.ok()) << engine.error().display();
  mxf::MxfFile file{card / "NEWS_V01.mxf", {}, {mxf::TrackKind::Video, 1, std::nullopt}, "NEWS_V01.mxf"};
  file.metadata.package_name = package;
  auto name = engine->generate_filename(file, resolution::Resolution::LoRes);
  ASSERT_TRUE(name.ok()) << name.error().display();
  EXPECT_EQ(*name, "NEWS_D_1_2__11h20m00s-02_Lo_V01.mxf");

  auto copied = pipeline::execute_plan({{file, card / *name}}, "copy", card, nullptr);
  ASSERT_TRUE(copied.ok()) << copied.error().display();
  ASSERT_TRUE(copied->failures.empty()) << copied->failures.front().second;
  EXPECT_EQ(read_file(card / *name), data);
  EXPECT_EQ(names_in(card), (std::vector<std::string>{*name, "NEWS_V01.mxf", "rollback.zelk"}));
}

// exFAT matches names without regard to case, and through FUSE each spelling of a name gets its own
// inode number: an entry pairing a file with another spelling of its own name must not delete it.
TEST_F(ExfatVolume, ACopyUnderAnotherSpellingOfTheOriginalsNameIsKept) {
  const fs::path card = mount_ / "card";
  fs::create_directories(card);
  write_file(card / "clip.mxf", "the only one");
  write_file(card / "two.mxf", "second");
  write_file(card / "two_copy.mxf", "second");
  const std::vector<std::pair<fs::path, fs::path>> pairs = {{card / "clip.mxf", card / "CLIP.mxf"},
                                                            {card / "Clip.mxf", card / "clip.MXF"},
                                                            {card / "two.mxf", card / "two_copy.mxf"}};
  for (const char* status : {"Planned", "Done"}) {
    SCOPED_TRACE(status);
    rollback::RollbackRecord run{"t", "copy", {}};
    for (const auto& [from, to] : pairs) run.entries.push_back({from, to, rollback::EntryStatus::Planned, {}});
    if (std::string(status) == "Done") {
      for (auto& e : run.entries) e.status = rollback::EntryStatus::Done;
    }
    ASSERT_TRUE(rollback::save_history(card, rollback::RollbackHistory{{run}}).ok());
    auto undo = rollback::execute_from(card, 0);
    ASSERT_TRUE(undo.ok()) << undo.error().display();
    EXPECT_EQ(read_file(card / "clip.mxf"), "the only one");
    EXPECT_EQ(read_file(card / "two.mxf"), "second");
    // The kept file may come back under the entry's spelling: the volume cannot say which was its own.
    std::vector<std::string> names = names_in(card);
    for (auto& n : names) n = text::ascii_lower(n);
    EXPECT_EQ(names, (std::vector<std::string>{"clip.mxf", "rollback.zelk", "two.mxf"}));
    if (std::string(status) == "Done") {
      ASSERT_EQ(undo->size(), 3u);
      EXPECT_FALSE((*undo)[0].second);  // the real copy, undone first
      for (std::size_t i = 1; i < 3; ++i) {
        ASSERT_TRUE((*undo)[i].second);
        EXPECT_NE((*undo)[i].second->find("itself, keeping it"), std::string::npos) << *(*undo)[i].second;
      }
    } else {
      write_file(card / "two_copy.mxf", "second");
    }
  }
}

}  // namespace
}  // namespace zelk::fstest
