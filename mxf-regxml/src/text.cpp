#include "text.hpp"

#include <algorithm>
#include <cstring>

namespace mxf_regxml::detail {

// The caller must provide kMaxXmlCodePoint bytes of room at p. Returns the position after the last
// byte written, and adds no terminator.
char* put_xml_code_point(char* p, std::uint32_t cp) {
  if (is_plain_xml_text(cp)) {
    *p++ = static_cast<char>(cp);
    return p;
  }
  const bool allowed = cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
                       (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
  // Replacing before the encoding below means a surrogate or a value above 0x10FFFF never reaches
  // the bit shifts.
  if (!allowed) cp = 0xFFFD;
  auto put = [&p](std::string_view text) {
    for (const char c : text) *p++ = c;
    return p;
  };
  switch (cp) {
    case '&': return put("&amp;");
    case '<': return put("&lt;");
    case '>': return put("&gt;");
    case '\r': return put("&#13;");  // a bare CR would be normalised away by readers
    default: break;
  }
  // Example: U+00E9 takes the two-byte form, 0xC0 | 3 = 0xC3 and then 0x80 | 0x29 = 0xA9.
  if (cp < 0x80) {
    *p++ = static_cast<char>(cp);
  } else if (cp < 0x800) {
    *p++ = static_cast<char>(0xC0 | (cp >> 6));
    *p++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *p++ = static_cast<char>(0xE0 | (cp >> 12));
    *p++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *p++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *p++ = static_cast<char>(0xF0 | (cp >> 18));
    *p++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *p++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *p++ = static_cast<char>(0x80 | (cp & 0x3F));
  }
  return p;
}

void append_xml_code_point(std::string& out, std::uint32_t cp) {
  char buf[kMaxXmlCodePoint];
  out.append(buf, put_xml_code_point(buf, cp));
}

void append_xml_utf16(std::string& out, std::span<const std::uint8_t> b) {
  // Written through a small buffer: names and descriptions are mostly ASCII, taken four code
  // units at a time.
  char buf[1024];
  char* p = buf;
  // At or below this mark there is room for four code points at their longest, so one pass of the
  // loop cannot overrun the buffer whichever branch it takes.
  char* const full = buf + sizeof buf - 4 * kMaxXmlCodePoint;
  // An odd last byte is half a code unit and is dropped.
  const std::size_t n = b.size() & ~std::size_t{1};
  std::size_t i = 0;
  while (i < n) {
    if (p > full) {
      out.append(buf, p);
      p = buf;
    }
    if (i + 8 <= n) {
      std::uint64_t units;
      // memcpy because the input need not be aligned for a 64-bit load.
      std::memcpy(&units, b.data() + i, 8);
      // Bytes 0, 2, 4 and 6 are the high bytes of four units: all zero, and the low bytes plain.
      if ((units & 0x00ff00ff00ff00ffULL) == 0 && kPlainXmlText[b[i + 1]] && kPlainXmlText[b[i + 3]] &&
          kPlainXmlText[b[i + 5]] && kPlainXmlText[b[i + 7]]) {
        p[0] = static_cast<char>(b[i + 1]);
        p[1] = static_cast<char>(b[i + 3]);
        p[2] = static_cast<char>(b[i + 5]);
        p[3] = static_cast<char>(b[i + 7]);
        p += 4;
        i += 8;
        continue;
      }
    }
    std::uint32_t u = (std::uint32_t{b[i]} << 8) | b[i + 1];
    if (u == 0) break;  // some writers end strings with a NUL that is not part of them
    // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600. The extra step of 2 here
    // and the one below together pass both units.
    if (u >= 0xD800 && u <= 0xDBFF && i + 3 < b.size()) {
      const std::uint32_t lo = (std::uint32_t{b[i + 2]} << 8) | b[i + 3];
      if (lo >= 0xDC00 && lo <= 0xDFFF) {
        u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
        i += 2;
      }
    }
    p = put_xml_code_point(p, u);  // a lone surrogate becomes U+FFFD
    i += 2;
  }
  out.append(buf, p);
}

void append_xml_escaped(std::string& out, std::string_view text) {
  // Unsigned, so that bytes from 0x80 up compare and index as positive values.
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    // Names and labels are plain ASCII: copy such runs whole.
    std::size_t run = i;
    while (run < n && is_plain_xml_text(s[run])) ++run;
    if (run != i) {
      out.append(text.data() + i, run - i);
      i = run;
      if (i == n) break;
    }
    const unsigned char c = s[i];
    std::uint32_t cp = 0;
    std::size_t len = 0;
    if (c < 0x80) {
      cp = c;
      len = 1;
    } else if (c >= 0xC2 && c <= 0xDF) {
      cp = c & 0x1F;
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      cp = c & 0x0F;
      len = 3;
    } else if (c >= 0xF0 && c <= 0xF4) {
      cp = c & 0x07;
      len = 4;
    } else {
      // Lands here for stray continuation bytes, for C0 and C1, which could only start overlong
      // forms, and for F5 and above, which lie beyond U+10FFFF.
      append_xml_code_point(out, 0xFFFD);
      ++i;
      continue;
    }
    // A sequence cut off by the end of the text is invalid from the start, which keeps the loop
    // from reading past it.
    bool valid = i + len <= n;
    for (std::size_t k = 1; valid && k < len; ++k) {
      valid = (s[i + k] & 0xC0) == 0x80;
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    // Overlong three- and four-byte forms and surrogates are not UTF-8.
    if (valid &&
        ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))) {
      valid = false;
    }
    if (!valid) {
      append_xml_code_point(out, 0xFFFD);
      // Only the lead byte is passed, so what follows is examined afresh: E2 82 41 gives U+FFFD
      // twice and then A.
      ++i;
      continue;
    }
    append_xml_code_point(out, cp);
    i += len;
  }
}

void append_ul_urn(std::string& out, std::span<const std::uint8_t, 16> key) {
  out += "urn:smpte:ul:";
  append_hex_groups(out, key, 4, '.');
}

void append_uuid_urn(std::string& out, std::span<const std::uint8_t, 16> key) {
  static constexpr std::string_view kPrefix = "urn:uuid:";
  const std::span<const std::uint8_t> b(key);
  const std::size_t at = out.size();
  out.resize(at + kPrefix.size() + 36);
  char* p = std::copy(kPrefix.begin(), kPrefix.end(), out.data() + at);
  p = put_hex(p, b.subspan(0, 4));
  *p++ = '-';
  p = put_hex(p, b.subspan(4, 2));
  *p++ = '-';
  p = put_hex(p, b.subspan(6, 2));
  *p++ = '-';
  p = put_hex(p, b.subspan(8, 2));
  *p++ = '-';
  put_hex(p, b.subspan(10, 6));
}

void append_auid_urn(std::string& out, std::span<const std::uint8_t, 16> key) {
  // The top bit of the first byte tells the two kinds apart. SMPTE labels start with 06, while a
  // UUID stored with its halves swapped starts with its variant byte, whose top bit is set.
  // Swapping the halves back restores the usual UUID order.
  if ((key[0] & 0x80) == 0) {
    append_ul_urn(out, key);
    return;
  }
  std::uint8_t uuid[16];
  for (std::size_t i = 0; i < 8; ++i) {
    uuid[i] = key[i + 8];
    uuid[i + 8] = key[i];
  }
  append_uuid_urn(out, uuid);
}

}  // namespace mxf_regxml::detail
