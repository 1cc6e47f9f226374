#pragma once
// A generated card for the benchmarks: `clips` clips of a V01 and an A01 file each, small files
// whose bytes begin like a real OP-Atom file, and the analysis that reading them would give.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "../tests/window/generated_media.hpp"
#include "state.hpp"
#include "zelk/mxf/mxf.hpp"

namespace zelk::gui::bench {

inline Analysis make_card(const fs::path& folder, std::size_t clips, const std::string& bytes, unsigned seed) {
  fs::create_directories(folder);
  Analysis analysis;
  for (std::size_t c = 0; c < clips; ++c) {
    const std::string package = fmt::format("A{:03}C{:04}_250101_R{}AB", seed, c + 1, seed);
    const std::string material =
        fmt::format("urn:smpte:umid:060a2b34.0101.0105.01010f20.13000000.{:08x}", std::size_t{seed} * 100000 + c);
    std::vector<mxf::MxfFile> pair;
    for (int a = 0; a < 2; ++a) {
      mxf::MxfFile f;
      const unsigned id = static_cast<unsigned>(0x10000000u + seed * 0x100000u + c * 2 + static_cast<unsigned>(a));
      f.file_name = fmt::format("CLIP{:03}{:04}{}.{:08X}.mxf", seed, c + 1, a ? "A01" : "V01", id);
      f.path = folder / f.file_name;
      f.track = *mxf::parse_track_from_filename(f.file_name);
      f.metadata.package_name = package;
      f.metadata.modified = "2025-01-01 10:20:30.000";
      f.metadata.start_timecode = "10203000";
      f.metadata.material_package_id = material;
      f.metadata.file_package_id = fmt::format("{}.{:02}", material, a);
      test::set_essence_fields(f, a == 0);
      std::ofstream(f.path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      pair.push_back(std::move(f));
    }
    for (auto& f : pair)
      f.metadata.referenced_package_ids = {*pair[0].metadata.file_package_id, *pair[1].metadata.file_package_id};
    for (auto& f : pair) analysis.files.push_back(std::move(f));
  }
  return analysis;
}

}  // namespace zelk::gui::bench
