#include "mxf_regxml/key.hpp"

#include <array>

#include "text.hpp"

namespace mxf_regxml {

namespace {

// Hex digit values by character, -1 for anything else.
constexpr auto kHexValues = [] {
  std::array<std::int8_t, 256> t{};
  for (auto& v : t) v = -1;
  for (int c = '0'; c <= '9'; ++c) t[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(c - '0');
  for (int c = 'a'; c <= 'f'; ++c) t[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(c - 'a' + 10);
  for (int c = 'A'; c <= 'F'; ++c) t[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(c - 'A' + 10);
  return t;
}();

// Where the 32 digits of a key stand in its text, given where the separators stand.
template <std::size_t N>
constexpr std::array<std::uint8_t, 32> digit_positions(std::array<std::size_t, N> separators) {
  std::array<std::uint8_t, 32> at{};
  std::size_t digit = 0;
  for (std::size_t i = 0; digit < 32; ++i) {
    bool sep = false;
    for (const std::size_t s : separators) sep = sep || s == i;
    if (!sep) at[digit++] = static_cast<std::uint8_t>(i);
  }
  return at;
}

// Reads 16 bytes of hex digits from `text`, where `separators` lists the positions (in the text)
// that must hold `sep`. The text must be exactly 32 digits plus those separators.
template <std::size_t N>
std::optional<Key16> parse_grouped(std::string_view text, const std::array<std::size_t, N>& separators,
                                   const std::array<std::uint8_t, 32>& digits, char sep) {
  if (text.size() != 32 + N) return std::nullopt;
  for (const std::size_t at : separators) {
    if (text[at] != sep) return std::nullopt;
  }
  Key16 key{};
  int bad = 0;
  for (std::size_t i = 0; i < 16; ++i) {
    // The table's values are signed on purpose: -1 marks a character that is not a digit.
    // NOLINTBEGIN(bugprone-signed-char-misuse)
    const int hi = kHexValues[static_cast<unsigned char>(text[digits[2 * i]])];
    const int lo = kHexValues[static_cast<unsigned char>(text[digits[2 * i + 1]])];
    // NOLINTEND(bugprone-signed-char-misuse)
    bad |= hi | lo;  // negative when either is not a digit
    key[i] = static_cast<std::uint8_t>((hi & 0x0f) << 4 | (lo & 0x0f));
  }
  if (bad < 0) return std::nullopt;
  return key;
}

constexpr std::array<std::size_t, 3> kUlSeparators = {8, 17, 26};
constexpr std::array<std::size_t, 4> kUuidSeparators = {8, 13, 18, 23};
constexpr auto kUlDigits = digit_positions(kUlSeparators);
constexpr auto kUuidDigits = digit_positions(kUuidSeparators);

bool starts_with_icase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

std::optional<Key16> parse_urn(std::string_view urn) {
  constexpr std::string_view kUl = "urn:smpte:ul:";
  constexpr std::string_view kUuid = "urn:uuid:";
  if (starts_with_icase(urn, kUl)) return parse_grouped(urn.substr(kUl.size()), kUlSeparators, kUlDigits, '.');
  if (starts_with_icase(urn, kUuid)) {
    return parse_grouped(urn.substr(kUuid.size()), kUuidSeparators, kUuidDigits, '-');
  }
  return std::nullopt;
}

std::string ul_urn(const Key16& key) {
  std::string out;
  detail::append_ul_urn(out, key);
  return out;
}

std::string uuid_urn(const Key16& key) {
  std::string out;
  detail::append_uuid_urn(out, key);
  return out;
}

std::string auid_urn(const Key16& key) {
  std::string out;
  detail::append_auid_urn(out, key);
  return out;
}

}  // namespace mxf_regxml
