#pragma once
// Text helpers shared by the register importer and the RegXML writer.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace mxf_regxml::detail {

// The two lower-case hex digits of every byte value.
inline constexpr auto kHexPairs = [] {
  constexpr char kDigits[] = "0123456789abcdef";
  std::array<std::array<char, 2>, 256> t{};
  for (std::size_t b = 0; b < 256; ++b) t[b] = {kDigits[b >> 4], kDigits[b & 0x0f]};
  return t;
}();

// Writes the bytes as lower-case hex digits at `p`; returns the end of what it wrote.
inline char* put_hex(char* p, std::span<const std::uint8_t> bytes) {
  for (const std::uint8_t b : bytes) {
    p[0] = kHexPairs[b][0];
    p[1] = kHexPairs[b][1];
    p += 2;
  }
  return p;
}

inline void append_hex(std::string& out, std::span<const std::uint8_t> bytes) {
  const std::size_t at = out.size();
  out.resize(at + bytes.size() * 2);
  put_hex(out.data() + at, bytes);
}

// The bytes as `groups` equal groups of hex digits separated by `sep`, sized once.
inline void append_hex_groups(std::string& out, std::span<const std::uint8_t> bytes, std::size_t groups, char sep) {
  const std::size_t per = bytes.size() / groups;
  const std::size_t at = out.size();
  out.resize(at + per * groups * 2 + (groups - 1));
  char* p = out.data() + at;
  for (std::size_t g = 0; g < groups; ++g) {
    if (g != 0) *p++ = sep;
    p = put_hex(p, bytes.subspan(g * per, per));
  }
}

// The URN forms of 16-byte keys (see mxf_regxml/key.hpp), appended to `out`.
void append_ul_urn(std::string& out, std::span<const std::uint8_t, 16> key);
void append_uuid_urn(std::string& out, std::span<const std::uint8_t, 16> key);
void append_auid_urn(std::string& out, std::span<const std::uint8_t, 16> key);

// Bytes that stand for themselves in XML text: printable ASCII but the markup characters, tab and
// line feed.
inline constexpr auto kPlainXmlText = [] {
  std::array<bool, 256> t{};
  for (std::uint32_t c = 0x20; c < 0x80; ++c) t[c] = c != '&' && c != '<' && c != '>';
  t['\t'] = t['\n'] = true;
  return t;
}();
inline bool is_plain_xml_text(std::uint32_t c) { return c < 0x80 && kPlainXmlText[c]; }

// Appends one code point as UTF-8; code points XML cannot carry (most controls, surrogates,
// U+FFFE and U+FFFF, beyond U+10FFFF) become U+FFFD so the document stays well-formed.
void append_xml_code_point(std::string& out, std::uint32_t cp);
// The same at `p`, which has room for kMaxXmlCodePoint bytes; returns the end of what it wrote.
constexpr std::size_t kMaxXmlCodePoint = 5;  // "&amp;"
char* put_xml_code_point(char* p, std::uint32_t cp);

// Appends big-endian UTF-16 text (ending at a NUL code unit, if any) as escaped UTF-8.
void append_xml_utf16(std::string& out, std::span<const std::uint8_t> utf16);

// Appends text for an XML text node: markup characters escaped, invalid UTF-8 and characters XML
// cannot carry replaced by U+FFFD.
void append_xml_escaped(std::string& out, std::string_view text);

}  // namespace mxf_regxml::detail
