#pragma once
// A small wrapper over PCRE2 (8-bit, UTF and UCP): \d, \w and \s are Unicode-aware. A compiled
// pattern is immutable and may be shared and searched from several threads. Fixed patterns are
// compiled once, in a function-local static via Regex::fixed.

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "zelk/result.hpp"

namespace zelk::regex {

class Regex;
struct Code;  // the compiled pattern, private to the implementation

// One successful match. It views the searched text, which must outlive it.
class Match {
 public:
  // The whole match's offsets, in bytes.
  std::size_t start() const { return spans_[0].first; }
  std::size_t end() const { return spans_[0].second; }
  std::string_view text() const { return *group(0); }

  // Group 0 is the whole match. Nothing for a group that did not take part in the match or does not exist.
  std::optional<std::string_view> group(std::size_t index) const;
  // A named group; nothing when the name is unknown or the group did not take part.
  std::optional<std::string_view> named(std::string_view name) const;
  std::size_t group_count() const { return spans_.size(); }  // including group 0

 private:
  friend class Regex;
  Match(std::string_view subject, std::shared_ptr<const Code> code,
        std::vector<std::pair<std::size_t, std::size_t>> spans)
      : subject_(subject), code_(std::move(code)), spans_(std::move(spans)) {}

  std::string_view subject_;
  std::shared_ptr<const Code> code_;
  std::vector<std::pair<std::size_t, std::size_t>> spans_;  // npos for unset groups
};

class Regex {
 public:
  // Compiles a pattern. The error is an Error::Message with PCRE2's own text and the offset,
  // such as "missing closing parenthesis at offset 4"; callers add their own context.
  static Result<Regex> compile(std::string_view pattern);

  // For patterns fixed in the source: a pattern that does not compile is a programming error and aborts.
  static Regex fixed(std::string_view pattern);

  // The first match at or after the byte offset (which must lie on a character boundary). Invalid
  // UTF-8 in the subject never matches a character but does not fail the search. A match that
  // PCRE2 gives up on (its match or depth limits) counts as no match.
  std::optional<Match> search(std::string_view subject, std::size_t offset = 0) const;

  // The number of capture groups, not counting group 0.
  std::size_t capture_count() const;

 private:
  explicit Regex(std::shared_ptr<const Code> code) : code_(std::move(code)) {}
  std::shared_ptr<const Code> code_;
};

}  // namespace zelk::regex
