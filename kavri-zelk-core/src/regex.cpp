/*
 * Wraps PCRE2 for UTF-8 text. Compiling yields a Regex around a shared Code. A search runs that
 * code and copies the resulting offsets into a Match, which also receives the code so that group
 * names can be looked up later. Groups that took no part are marked with npos.
 */
#include "zelk/regex.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace zelk::regex {

// Held through a shared_ptr, so the compiled pattern is freed once, when its last holder goes.
struct Code {
  pcre2_code* code = nullptr;
  ~Code() { pcre2_code_free(code); }
};

namespace {

std::string error_text(int code) {
  PCRE2_UCHAR buffer[256];
  const int n = pcre2_get_error_message(code, buffer, sizeof buffer);
  if (n < 0) return "unknown error " + std::to_string(code);
  return std::string(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
}

struct MatchData {
  pcre2_match_data* data;
  // Sized from the pattern, so there is an offset pair for the whole match and for every group.
  explicit MatchData(const pcre2_code* code) : data(pcre2_match_data_create_from_pattern(code, nullptr)) {}
  ~MatchData() { pcre2_match_data_free(data); }
  MatchData(const MatchData&) = delete;
  MatchData& operator=(const MatchData&) = delete;
};

}  // namespace

Result<Regex> Regex::compile(std::string_view pattern) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  // MATCH_INVALID_UTF lets names with broken bytes be searched instead of failing the search.
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                   PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF, &error, &offset, nullptr);
  if (code == nullptr) return Error::message(error_text(error) + " at offset " + std::to_string(offset));
  auto holder = std::make_shared<Code>();
  holder->code = code;
  return Regex(std::move(holder));
}

// For patterns built into the program: one that does not compile ends the process instead of
// returning an error.
Regex Regex::fixed(std::string_view pattern) {
  auto r = compile(pattern);
  if (!r.ok()) {
    std::fprintf(stderr, "fixed regular expression does not compile: %s\n", r.error().detail().c_str());
    std::abort();
  }
  return std::move(r).value();
}

// Offsets are in bytes. The whole subject is passed along with the start, so lookbehinds and
// anchors still see the text before it. An offset equal to the size is allowed and can find an
// empty match.
std::optional<Match> Regex::search(std::string_view subject, std::size_t offset) const {
  if (offset > subject.size()) return std::nullopt;
  MatchData md(code_->code);
  if (md.data == nullptr) return std::nullopt;
  const int rc = pcre2_match(code_->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), offset, 0,
                             md.data, nullptr);
  if (rc < 0) return std::nullopt;  // no match, or a limit reached
  const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md.data);
  const std::size_t pairs = pcre2_get_ovector_count(md.data);
  // One span more than the groups, as index 0 is the whole match. For (a)|b on "b", spans are
  // {0,1} and {npos,npos}.
  std::vector<std::pair<std::size_t, std::size_t>> spans(capture_count() + 1,
                                                         {std::string_view::npos, std::string_view::npos});
  // Groups beyond rc did not take part; their ovector slots are PCRE2_UNSET already.
  for (std::size_t i = 0; i < spans.size() && i < pairs; ++i) {
    if (ov[2 * i] != PCRE2_UNSET) spans[i] = {ov[2 * i], ov[2 * i + 1]};
  }
  return Match(subject, code_, std::move(spans));
}

std::size_t Regex::capture_count() const {
  uint32_t n = 0;
  pcre2_pattern_info(code_->code, PCRE2_INFO_CAPTURECOUNT, &n);
  return n;
}

std::optional<std::string_view> Match::group(std::size_t index) const {
  if (index >= spans_.size() || spans_[index].first == std::string_view::npos) return std::nullopt;
  const auto [b, e] = spans_[index];
  // \K can put the start after the end; such a group is empty.
  return e >= b ? subject_.substr(b, e - b) : std::string_view{};
}

std::optional<std::string_view> Match::named(std::string_view name) const {
  const std::string key(name);  // PCRE2 wants a terminated name
  const int n = pcre2_substring_number_from_name(code_->code, reinterpret_cast<PCRE2_SPTR>(key.c_str()));
  // Negative for an unknown name, and also for one shared by several groups.
  if (n < 0) return std::nullopt;
  return group(static_cast<std::size_t>(n));
}

}  // namespace zelk::regex
