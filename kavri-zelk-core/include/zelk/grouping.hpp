#pragma once
// The essence files of one clip at one resolution, and the essences a clip references that no scanned
// file provides.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "zelk/mxf/types.hpp"
#include "zelk/resolution.hpp"

namespace zelk::grouping {

using resolution::Resolution;

struct FileGroup {
  std::string name;                 // the package name shared by the files
  std::vector<mxf::MxfFile> files;  // in the order of the input list
  Resolution resolution = Resolution::UnknownRes;

  // The first video file of the group, or nullptr.
  const mxf::MxfFile* video_file() const;

  friend bool operator==(const FileGroup&, const FileGroup&) = default;
};

struct EssenceGap {
  std::string group;  // the group's name
  Resolution resolution = Resolution::UnknownRes;
  std::vector<std::string> missing;  // referenced package ids no scanned file provides, first reference first
  std::size_t expected = 0;          // distinct package ids the group's files reference
  std::size_t present = 0;           // expected minus missing

  friend bool operator==(const EssenceGap&, const EssenceGap&) = default;
};

// detect() of the file's parent folder ("." when it has none), codec and bit rate.
Resolution file_resolution(const mxf::MxfFile& file, std::uint64_t threshold_mbps);

// Groups by (package name, class). Files whose own class is unknown (audio, mostly) take the class of
// a video file of the same package name, preferably one in their own folder. Groups are sorted by
// name bytes, then class.
std::vector<FileGroup> group_files(std::vector<mxf::MxfFile> files, std::uint64_t threshold_mbps);

// A reference met by any given file counts as present, also one of another group (another resolution).
std::vector<EssenceGap> missing_essences(const std::vector<FileGroup>& groups, const std::vector<mxf::MxfFile>& files);

}  // namespace zelk::grouping
