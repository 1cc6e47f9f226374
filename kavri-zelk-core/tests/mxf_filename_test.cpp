/*
 * Checks how parse_track_from_filename turns a clip's file name into a track kind, a number and an
 * optional file id, with one table for names that parse and one for names that fail. Each row is a
 * complete case, and its name is printed with a failure so the row can be found.
 */
#include <gtest/gtest.h>

#include "zelk/mxf/mxf.hpp"

namespace zelk::mxf {
namespace {

TEST(ParseTrackFromFilename, ReadsKindNumberAndFileId) {
  struct Case {
    const char* name;
    TrackKind kind;
    int number;
    std::optional<std::string> file_id;
    const char* identifier;
  };
  // The track is the first V or A followed directly by two digits, wherever it stands: in "VA12"
  // the V is passed over, and "A001C002_V01" gives A00, not V01. The id is a run of 8 to 11
  // characters ending right before a final ".mxf"; without one the track is still returned.
  const Case cases[] = {
      {"Interview_V01_3F2A1B4C.mxf", TrackKind::Video, 1, "3F2A1B4C", "V01"},
      {"Interview_A03.mxf", TrackKind::Audio, 3, std::nullopt, "A03"},
      {"V01.mxf", TrackKind::Video, 1, std::nullopt, "V01"},                        // run shorter than 8
      {"Clip_A12_00112233445566.mxf", TrackKind::Audio, 12, "12233445566", "A12"},  // last 11 of 14
      {"Clip_V01_3F2A1B4C_.mxf", TrackKind::Video, 1, std::nullopt, "V01"},         // not right before .mxf
      {"Clip_V01_A02.mxf", TrackKind::Video, 1, std::nullopt, "V01"},
      {"VA12.mxf", TrackKind::Audio, 12, std::nullopt, "A12"},
      {"A001C002_V01_3F2A1B4C.mxf", TrackKind::Audio, 0, "3F2A1B4C", "A00"},  // A00 comes first
      {"Clip_A99.mxf", TrackKind::Audio, 99, std::nullopt, "A99"},
      {"Clip_V10_abcdef12.mxf", TrackKind::Video, 10, "abcdef12", "V10"},     // case kept
      {"Clip_V01_3F2A1B4C.MXF", TrackKind::Video, 1, std::nullopt, "V01"},    // extension must be lower case
      {"Clip_V01_3F2A1B4C.mxf\n", TrackKind::Video, 1, std::nullopt, "V01"},  // .mxf must end the name
      {"Clip_V01_3F2A1B4C.mxf.mxf", TrackKind::Video, 1, std::nullopt, "V01"},
      {"Clip_V01_12345678901.mxf", TrackKind::Video, 1, "12345678901", "V01"},
      {"Caf\xC3\xA9_V02_DEADBEEF.mxf", TrackKind::Video, 2, "DEADBEEF", "V02"},
  };
  for (const auto& c : cases) {
    const auto r = parse_track_from_filename(c.name);
    ASSERT_TRUE(r.ok()) << c.name << ": " << r.error().display();
    EXPECT_EQ(r->kind, c.kind) << c.name;
    EXPECT_EQ(r->number, c.number) << c.name;
    EXPECT_EQ(r->file_id, c.file_id) << c.name;
    // The identifier is rebuilt with two digits, so number 3 gives "A03" and 0 gives "A00".
    EXPECT_EQ(r->track_identifier(), c.identifier) << c.name;
  }
}

TEST(ParseTrackFromFilename, FailsWithMetadataErrors) {
  struct Case {
    const char* name;
    const char* display;
  };
  // There are two ways to fail. Without a capital V or A and two digits nothing matches, and the
  // message quotes the whole name. With digits from another script the match succeeds but the
  // conversion to a number doesn't, even if just one of the two is foreign, as in the last row.
  const Case cases[] = {
      {"Clip.mxf", "Failed to parse metadata: Cannot parse track info from filename: Clip.mxf"},
      {"clip_v01.mxf", "Failed to parse metadata: Cannot parse track info from filename: clip_v01.mxf"},
      {"Clip_V1.mxf", "Failed to parse metadata: Cannot parse track info from filename: Clip_V1.mxf"},
      {"", "Failed to parse metadata: Cannot parse track info from filename: "},
      // Arabic-Indic and full-width digits match \d but are not read as a number
      {"Clip_V\xD9\xA0\xD9\xA1.mxf", "Failed to parse metadata: Invalid track number: invalid digit found in string"},
      {"Clip_A\xEF\xBC\x91\xEF\xBC\x92.mxf",
       "Failed to parse metadata: Invalid track number: invalid digit found in string"},
      {"Clip_V0\xD9\xA1.mxf", "Failed to parse metadata: Invalid track number: invalid digit found in string"},
  };
  for (const auto& c : cases) {
    const auto r = parse_track_from_filename(c.name);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error().kind(), Error::Kind::Metadata) << c.name;
    EXPECT_EQ(r.error().display(), c.display) << c.name;
  }
}

}  // namespace
}  // namespace zelk::mxf
