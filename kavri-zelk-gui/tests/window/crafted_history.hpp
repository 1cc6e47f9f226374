#pragma once
// A crafted rollback history, as a card from anywhere may carry: any number of runs without entries.

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace zelk::gui::test {

// Writes the folder's rollback.zelk with `runs` runs without entries; run i is stamped `stamp(i)`
// (which must need no JSON escaping).
inline void write_empty_runs(const std::filesystem::path& folder, std::size_t runs,
                             const std::function<std::string(std::size_t)>& stamp) {
  std::ofstream out(folder / "rollback.zelk", std::ios::binary);
  out << "{\"runs\":[";
  for (std::size_t i = 0; i < runs; ++i) {
    out << (i ? "," : "") << "{\"created_utc\":\"" << stamp(i) << "\",\"entries\":[]}";
  }
  out << "]}";
}

}  // namespace zelk::gui::test
