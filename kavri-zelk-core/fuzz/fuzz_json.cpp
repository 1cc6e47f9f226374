// libFuzzer target for the JSON reader of profiles and histories (scripts/fuzz-json.sh).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "json_checks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto fault = zelk::fuzz::check_json_input(text)) {
    std::fprintf(stderr, "%s\n", fault->c_str());
    std::abort();
  }
  return 0;
}
