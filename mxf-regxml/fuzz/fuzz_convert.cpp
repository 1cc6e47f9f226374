// libFuzzer target: any bytes as an MXF file, converted with the real registers.
#include <cstddef>
#include <cstdint>
#include <string>

#include <pugixml.hpp>

#include "mxf_regxml/mxf_regxml.hpp"
#include "zelk/registers.hpp"

namespace {

const mxf_regxml::MetadataDictionary& dictionary() {
  static const mxf_regxml::MetadataDictionary* dict = [] {
    const std::string_view texts[] = {zelk::registers::elements(), zelk::registers::groups(), zelk::registers::types()};
    auto r = mxf_regxml::import_registers(texts);
    if (!r) __builtin_trap();
    return new mxf_regxml::MetadataDictionary(std::move(r).value());  // lives for the whole run
  }();
  return *dict;
}

// The reader downstream rejects a document that is not UTF-8.
bool valid_utf8(const std::string& s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xe ? 3 : (c >> 3) == 0x1e ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xc0) != 0x80) return false;
    }
    i += n;
  }
  return true;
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
  // A failure must say why; a success must produce a well-formed UTF-8 document.
  if (!r.ok()) {
    if (r.error().empty()) __builtin_trap();
    return 0;
  }
  if (!valid_utf8(out)) __builtin_trap();
  pugi::xml_document doc;
  if (!doc.load_buffer(out.data(), out.size())) __builtin_trap();
  return 0;
}
