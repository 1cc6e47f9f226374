#pragma once
// Crafted JSON files of a given size for the large-input benchmark and tests: a head, one item
// repeated with a separator between, and a tail.

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>

namespace zelk::bench {

// Writes `head`, then `item` (with `separator` between) until the file holds about `size` bytes,
// then `tail`; the file is written a megabyte at a time, never held whole.
inline void write_repeated(const std::filesystem::path& file, const std::string& head, const std::string& item,
                           const std::string& separator, const std::string& tail, std::size_t size) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << head << item;
  std::string chunk;
  while (chunk.size() < (std::size_t{1} << 20)) chunk += separator + item;
  std::size_t written = head.size() + item.size();
  while (written + chunk.size() + tail.size() < size) {
    out << chunk;
    written += chunk.size();
  }
  out << tail;
}

}  // namespace zelk::bench
