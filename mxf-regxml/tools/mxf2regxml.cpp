// Prints the RegXML of one MXF file, as the library converts it; used to regenerate golden files.
#include <cstdio>
#include <string>

#include "mxf_regxml/mxf_regxml.hpp"
#include "zelk/registers.hpp"

// Exits with 2 for wrong usage and 1 when a step fails. The RegXML is collected in memory and
// printed only after the conversion succeeds, so a failed run leaves standard output empty.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE.mxf\n", argv[0]);
    return 2;
  }
  const std::string_view texts[] = {zelk::registers::elements(), zelk::registers::groups(), zelk::registers::types()};
  auto dict = mxf_regxml::import_registers(texts);
  if (!dict) {
    std::fprintf(stderr, "loading SMPTE registers: %s\n", dict.error().c_str());
    return 1;
  }
  std::error_code ec;
  auto source = mxf_regxml::FileByteSource::open(argv[1], ec);
  if (!source) {
    std::fprintf(stderr, "%s: %s\n", argv[1], ec.message().c_str());
    return 1;
  }
  std::string out;
  if (auto r = mxf_regxml::convert_header_to_regxml(*source, out, *dict); !r) {
    std::fprintf(stderr, "MXF to RegXML conversion: %s\n", r.error().c_str());
    return 1;
  }
  // Written by length and with no newline added, since the golden test compares every byte.
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
