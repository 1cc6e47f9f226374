#pragma once
// A file that stands for the running AppImage: its own folder, named by APPIMAGE while it lives.
// Its content starts like a type-2 AppImage (ELF identification with 'A' 'I' 2), followed by a
// short text that tells the images apart.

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

  // The first 16 bytes of an ELF identification as a type-2 AppImage has it.
  static std::string appimage_head() {
    return std::string(
               "\x7f"
               "ELF\x02\x01\x01\x00"
               "AI\x02",
               11) +
           std::string(5, '\0');
  }

  // Writes an AppImage stand-in holding `text`.
  void write(const std::string& text) const { std::ofstream(image, std::ios::binary) << appimage_head() << text; }
  // The stand-in's text, or the whole file when it is not a stand-in (an installed package).
  std::string read() const {
    std::ifstream in(image, std::ios::binary);
    std::string all(std::istreambuf_iterator<char>(in), {});
    return all.starts_with(appimage_head()) ? all.substr(appimage_head().size()) : all;
  }
  // Entries of the folder: 1 when nothing was left beside the image.
  long entries() const {
    return std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator());
  }
};

}  // namespace testsupport
