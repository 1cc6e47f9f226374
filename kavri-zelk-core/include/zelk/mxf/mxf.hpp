#pragma once
// The MXF module's entry points on file names.

#include <string_view>

#include "zelk/mxf/types.hpp"
#include "zelk/result.hpp"

namespace zelk::mxf {

// Track kind, number and file identifier from a file name (no folder part):
//   - the first "V" or "A" (upper case) followed by two decimal digits anywhere in the name gives the
//     kind and number; the digit class is Unicode-aware, and digits that are not ASCII fail with
//     "Invalid track number: invalid digit found in string";
//   - 8 to 11 hexadecimal digits right before a lower-case ".mxf" that ends the name give the file id
//     (the leftmost such run, so a longer run yields its last 11 digits); absent otherwise.
// No kind letter with two digits: Error::Metadata "Cannot parse track info from filename: {name}".
Result<TrackInfo> parse_track_from_filename(std::string_view file_name);

}  // namespace zelk::mxf
