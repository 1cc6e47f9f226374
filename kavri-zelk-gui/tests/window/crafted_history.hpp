#pragma once
// A card of two real clips, and a crafted rollback history such as a card from anywhere may carry:
// any number of runs without entries.

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace zelk::gui::test {

// Copies one clip's video and audio essence files from the fixture media into `folder` (made).
inline void copy_two_clips(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  const std::filesystem::path fixtures = std::filesystem::path(ZELK_FIXTURES_DIR) / "ffmpeg";
  for (const char* name : {"NEWS_D_0416_V01.00AB12CD34.mxf", "NEWS_D_0416_A01.00AB12CD35.mxf"}) {
    std::filesystem::copy_file(fixtures / name, folder / name);
  }
}

// Writes the folder's rollback.zelk with `runs` "move" runs without entries; run i is stamped
// `stamp(i)` (which must need no JSON escaping). With its operation written out a run is as dense
// as the reader takes: a file whose records would need more than twice its size is refused.
inline void write_empty_runs(const std::filesystem::path& folder, std::size_t runs,
                             const std::function<std::string(std::size_t)>& stamp) {
  std::ofstream out(folder / "rollback.zelk", std::ios::binary);
  out << "{\"runs\":[";
  for (std::size_t i = 0; i < runs; ++i) {
    out << (i ? "," : "") << "{\"created_utc\":\"" << stamp(i) << "\",\"operation\":\"move\",\"entries\":[]}";
  }
  out << "]}";
}

}  // namespace zelk::gui::test
