#pragma once
// What the parts of the JSON reader and writer share: white space, positions in messages, and
// running out of memory reported as an error.

#include <cstddef>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zelk/json.hpp"

namespace zelk::json::detail {

inline bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// "{message} at line L column C" for a byte offset of the text.
std::string positioned(std::string message, std::string_view text, std::size_t offset);
// The same for an offset of an input, read again up to there (a failing input gives no position).
std::string positioned(std::string message, const Input& input, std::size_t offset);

// Runs `work`; running out of memory in it is reported as kOutOfMemory.
template <class Work>
auto memory_failure_as_error(Work&& work) -> decltype(work()) {
  try {
    return work();
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  return Error::json(std::string(kOutOfMemory));
}

// Byte ranges [first, second) of a text that lie inside strings and hold only whole characters
// that need no escape, in ascending order: what the tree parser finds is the same with them left
// out, so it passes over them and never holds such a run as a token of its own.
using PlainRuns = std::vector<std::pair<std::size_t, std::size_t>>;

// The tree parser: arrays and objects nested deeper than `build_depth` are checked, not built.
Result<Value> parse_with(std::string_view text, std::size_t build_depth, const PlainRuns& plain = {});

}  // namespace zelk::json::detail
