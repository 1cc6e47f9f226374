// Copies, moves and their undo on a real exFAT volume (a loop device mounted through exfat-fuse):
// no unnamed temporary files, no hard links, no renameat2 flags, and names up to 255 characters.
// Skipped where the volume cannot be made or mounted (no root, no loop devices, no FUSE).
#include <gtest/gtest.h>
#include <sys/vfs.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "fs_fixture.hpp"
#include "zelk/plan.hpp"
#include "zelk/rollback.hpp"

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
    if (run("truncate -s 64M '" + image_.string() + "' && mkfs.exfat '" + image_.string() + "' >/dev/null && echo ok") != "ok") {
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

}  // namespace
}  // namespace zelk::fstest
