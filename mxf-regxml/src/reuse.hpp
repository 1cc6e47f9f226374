#pragma once
// Buffers kept from one header to the next, so that a thread converting many files allocates once.

#include <cstddef>
#include <vector>

namespace mxf_regxml::detail {

// Empties `v`, keeping its buffer unless it grew past `keep` bytes (as a pathological header may
// make it; a real one needs a fraction of a megabyte).
template <class T>
void clear_keeping(std::vector<T>& v, std::size_t keep) {
  if (v.capacity() > keep / sizeof(T)) {
    std::vector<T>().swap(v);
  } else {
    v.clear();
  }
}

}  // namespace mxf_regxml::detail
