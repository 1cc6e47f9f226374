#pragma once
// Records of one scanned MXF file: its header metadata and the track facts from its name.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelk::mxf {

struct MxfMetadata {
  std::optional<std::uint64_t> bit_rate;              // picture essence only, bits per second
  std::optional<std::uint64_t> non_picture_bit_rate;  // the same reading for sound and data essence
  std::optional<double> sample_rate;
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;
  std::optional<std::uint32_t> component_depth;
  std::string package_name;  // distinct package names joined with " / "; never empty
  std::string operational_pattern;
  std::optional<std::string> codec;
  std::optional<std::string> modified;        // "2023-05-01 10:20:30.000"
  std::optional<std::string> start_timecode;  // HHMMSSFF
  std::optional<std::string> material_package_id;
  std::vector<std::string> source_package_ids;
  std::optional<std::string> file_package_id;
  std::vector<std::string> referenced_package_ids;  // no duplicates

  friend bool operator==(const MxfMetadata&, const MxfMetadata&) = default;
};

enum class TrackKind : std::uint8_t { Video, Audio };

struct TrackInfo {
  TrackKind kind = TrackKind::Video;
  std::uint8_t number = 0;
  std::optional<std::string> file_id;

  // "V01", "A02", "V10".
  std::string track_identifier() const;

  friend bool operator==(const TrackInfo&, const TrackInfo&) = default;
};

struct MxfFile {
  std::filesystem::path path;
  MxfMetadata metadata;
  TrackInfo track;
  std::string file_name;  // last component of path, valid UTF-8

  friend bool operator==(const MxfFile&, const MxfFile&) = default;
};

// The fixed underscore layout of camera and ingest package names, PREFIX_CAMERA_DATE_TIMECODE[-TAKE],
// read without any learned convention. The parts' contents are not checked and may be empty.
struct PackageComponents {
  std::string prefix;
  std::string camera;
  std::string date;
  std::optional<std::string> timecode;  // the fourth part up to its first '-'; always set by the parser
  std::optional<std::string> take;      // between the fourth part's first and second '-'

  // The timecode without its lower-case unit letters h, m and s ("10h15m22s" gives "101522").
  std::optional<std::string> clean_timecode() const;

  friend bool operator==(const PackageComponents&, const PackageComponents&) = default;
};

// Nothing when the name has fewer than four '_'-separated parts; parts after the fourth and pieces
// of the fourth after the take are ignored.
std::optional<PackageComponents> parse_package_components_from(std::string_view package_name);

}  // namespace zelk::mxf
