#pragma once
// Text helpers on UTF-8 held in std::string / std::string_view.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelk::text {

// Decodes bytes as UTF-8, replacing every invalid sequence with U+FFFD. Each maximal subpart of an
// ill-formed sequence becomes one replacement character (the WHATWG / Unicode practice), so
// "\xF0\x9F\x98" is one U+FFFD and "\xC0\xAF" is two.
std::string decode_lossy(std::string_view bytes);

// True when the bytes are well-formed UTF-8 (no surrogates, no overlong forms, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// One decoded character: its scalar value and how many bytes it took. An invalid sequence decodes as
// U+FFFD with `valid` false and the length of its maximal subpart (at least 1).
struct Decoded {
  char32_t code_point = 0;
  std::size_t length = 0;
  bool valid = false;
};
// Decodes the character starting at `offset`; `offset` must be less than text.size().
Decoded decode_at(std::string_view text, std::size_t offset);

// The UTF-8 form of one scalar value; surrogates and values above U+10FFFF give U+FFFD.
std::string encode(char32_t code_point);

// The one scalar value of a text that holds exactly one character, else nothing.
std::optional<char32_t> single_character(std::string_view text);

// Unicode White_Space property (not only ASCII: U+00A0, U+2003, U+3000 and the rest count).
bool is_white_space(char32_t code_point);

// The text without White_Space characters at either end.
std::string_view trim(std::string_view text);

// Number of characters (an invalid sequence counts as one character per maximal subpart).
std::size_t count_code_points(std::string_view text);

// The first `count` characters of the text (the whole text when it has fewer).
std::string_view take_code_points(std::string_view text, std::size_t count);

// The pieces between every occurrence of a non-empty separator, empty pieces kept: "a__b" split at
// "_" gives "a", "", "b"; the number of pieces is the number of separators plus one.
std::vector<std::string_view> split(std::string_view text, std::string_view separator);

// ASCII letters changed; every other byte kept.
std::string ascii_lower(std::string_view text);
std::string ascii_upper(std::string_view text);

inline bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace zelk::text
