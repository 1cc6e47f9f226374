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

// Reads 16 bytes of hex digits from `text`, where `separators` lists the positions (in the text)
// that must hold `sep`. The text must be exactly 32 digits plus those separators.
std::optional<Key16> parse_grouped(std::string_view text, std::initializer_list<std::size_t> separators, char sep) {
  if (text.size() != 32 + separators.size()) return std::nullopt;
  for (const std::size_t at : separators) {
    if (text[at] != sep) return std::nullopt;
  }
  Key16 key{};
  std::size_t digit = 0;
  auto next_sep = separators.begin();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (next_sep != separators.end() && i == *next_sep) {
      ++next_sep;
      continue;
    }
    const int v = kHexValues[static_cast<unsigned char>(text[i])];
    if (v < 0) return std::nullopt;
    key[digit / 2] = static_cast<std::uint8_t>(key[digit / 2] | (digit % 2 == 0 ? v << 4 : v));
    ++digit;
  }
  return key;
}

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
  if (starts_with_icase(urn, kUl)) return parse_grouped(urn.substr(kUl.size()), {8, 17, 26}, '.');
  if (starts_with_icase(urn, kUuid)) return parse_grouped(urn.substr(kUuid.size()), {8, 13, 18, 23}, '-');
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
