#pragma once
// Shared pieces of the converter tests: the dictionary from the embedded registers and file
// helpers; the header builder is in builder.hpp.

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "builder.hpp"
#include "mxf_regxml/mxf_regxml.hpp"

namespace mxf_regxml::test {

// Built once for the test program: importing the registers takes tens of milliseconds.
const MetadataDictionary& dictionary();
const LabelsTable& labels();

std::filesystem::path fixtures_dir();
std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path);

Result<std::string> convert_bytes(const std::vector<std::uint8_t>& bytes);
Result<std::string> convert_file(const std::filesystem::path& path);

}  // namespace mxf_regxml::test
