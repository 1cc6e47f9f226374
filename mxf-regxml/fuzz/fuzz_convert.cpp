// libFuzzer target: any bytes as an MXF file, converted with the real registers.
#include <cstddef>
#include <cstdint>
#include <string>

#include "mxf_regxml/mxf_regxml.hpp"
#include "zelk/registers.hpp"

namespace {

const mxf_regxml::MetadataDictionary& dictionary() {
  static const mxf_regxml::MetadataDictionary* dict = [] {
    const std::string_view texts[] = {zelk::registers::elements(), zelk::registers::groups(),
                                      zelk::registers::types()};
    auto r = mxf_regxml::import_registers(texts);
    if (!r) __builtin_trap();
    return new mxf_regxml::MetadataDictionary(std::move(r).value());  // lives for the whole run
  }();
  return *dict;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  dictionary();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  mxf_regxml::MemoryByteSource source({data, size});
  std::string out;
  const auto r = mxf_regxml::convert_header_to_regxml(source, out, dictionary());
  // A failure must say why; a success must produce a document.
  if (r.ok() ? out.empty() : r.error().empty()) __builtin_trap();
  return 0;
}
