#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "zelk/result.hpp"

namespace zelk {

// The whole file as bytes; Error::Io with the system's text when it cannot be read.
Result<std::string> read_whole_file(const std::filesystem::path& path);

// Writes the bytes to a new file beside the target, flushes it to disk and renames it over the
// target, so the target holds either its old contents or the new ones, never a torn mix. A symbolic
// link at the target is followed (the file it names is replaced, the link stays); an existing
// file's permission bits are kept. Failures are Error::Io; the temporary file never stays behind.
Result<void> write_file_replacing(const std::filesystem::path& target, std::string_view bytes);

}  // namespace zelk
