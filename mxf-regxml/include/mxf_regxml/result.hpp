#pragma once
// Result<T>: a value or the text of what went wrong. The library's only error form; callers
// wrap the text in their own error type.

#include <string>
#include <utility>

#include "zelk/result.hpp"

namespace mxf_regxml {

// The reason an operation failed, as text a user can read. A string of its own type, so that a
// Result<std::string> tells a failure from a value.
struct Failure : std::string {
  explicit Failure(std::string message) : std::string(std::move(message)) {}
};

inline Failure fail(std::string message) { return Failure{std::move(message)}; }

template <class T>
using Result = zelk::Result<T, Failure>;

}  // namespace mxf_regxml
