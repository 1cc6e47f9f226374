#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "zelk/result.hpp"

namespace zelk {

// The whole file as bytes, or nothing when it holds more than `max_bytes` (no more than that is
// read); Error::Io with the system's text when it cannot be read.
Result<std::optional<std::string>> read_whole_file(const std::filesystem::path& path, std::size_t max_bytes);

// Writes the bytes to a new file beside the target, flushes it to disk and renames it over the
// target, so the target holds either its old contents or the new ones, never a torn mix. A symbolic
// link at the target is followed (the file it names is replaced, the link stays); an existing
// file's permission bits are kept. An existing target that is not a regular file is refused and
// left as it is ("{} is not a regular file"). Where no file can be made beside the target (a folder
// the user may not write to), a writable target is written in place. Failures are Error::Io; the
// temporary file never stays behind.
Result<void> write_file_replacing(const std::filesystem::path& target, std::string_view bytes);

}  // namespace zelk
