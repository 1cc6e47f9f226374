#pragma once
// A file that stands for the running AppImage: its own folder, named by APPIMAGE while it lives.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

namespace testsupport {

struct StandInImage {
  std::filesystem::path dir, image;

  explicit StandInImage(std::filesystem::perms perms) {
    namespace fs = std::filesystem;
    dir = fs::temp_directory_path() / ("zelk-image-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    image = dir / "Zelk.AppImage";
    write("old image");
    fs::permissions(image, perms);
    ::setenv("APPIMAGE", image.c_str(), 1);
  }
  ~StandInImage() {
    ::unsetenv("APPIMAGE");
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  StandInImage(const StandInImage&) = delete;
  StandInImage& operator=(const StandInImage&) = delete;

  void write(const std::string& text) const { std::ofstream(image) << text; }
  std::string read() const {
    std::ifstream in(image);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Entries of the folder: 1 when nothing was left beside the image.
  long entries() const {
    return std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator());
  }
};

}  // namespace testsupport
