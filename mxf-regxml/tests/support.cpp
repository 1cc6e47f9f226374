/*
 * Gives the converter tests their shared inputs and one-call conversions. The dictionary and the
 * labels table are built from the embedded registers on first use and then shared by reference for
 * the rest of the program. The convert functions wrap bytes or a file in a byte source and run the
 * conversion with that dictionary.
 */
#include "support.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "zelk/registers.hpp"

namespace mxf_regxml::test {

const MetadataDictionary& dictionary() {
  static const MetadataDictionary dict = [] {
    const std::string_view texts[] = {zelk::registers::elements(), zelk::registers::groups(), zelk::registers::types()};
    auto r = import_registers(texts);
    if (!r) {
      // A reference must be returned, so there is no way to go on without a dictionary: record the
      // reason, then stop the program.
      ADD_FAILURE() << r.error();
      std::abort();
    }
    return std::move(r).value();
  }();
  return dict;
}

const LabelsTable& labels() {
  static const LabelsTable table = [] {
    auto r = read_labels(zelk::registers::labels());
    if (!r) {
      ADD_FAILURE() << r.error();
      std::abort();
    }
    return std::move(r).value();
  }();
  return table;
}

std::filesystem::path fixtures_dir() { return ZELK_FIXTURES_DIR; }

// A file that cannot be opened gives an empty vector, not an error.
std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Result<std::string> convert_bytes(const std::vector<std::uint8_t>& bytes) {
  MemoryByteSource source(bytes);
  std::string out;
  // On failure whatever was already written to out is dropped and the caller gets only the reason.
  if (auto r = convert_header_to_regxml(source, out, dictionary()); !r) return fail(r.error());
  return out;
}

Result<std::string> convert_file(const std::filesystem::path& path) {
  std::error_code ec;
  auto source = FileByteSource::open(path, ec);
  if (!source) return fail(ec.message());
  std::string out;
  if (auto r = convert_header_to_regxml(*source, out, dictionary()); !r) return fail(r.error());
  return out;
}

}  // namespace mxf_regxml::test
