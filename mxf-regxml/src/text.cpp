#include "text.hpp"

namespace mxf_regxml::detail {

void append_xml_code_point(std::string& out, std::uint32_t cp) {
  if (is_plain_xml_text(cp)) {
    out += static_cast<char>(cp);
    return;
  }
  const bool allowed = cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
                       (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
  if (!allowed) cp = 0xFFFD;
  switch (cp) {
    case '&': out += "&amp;"; return;
    case '<': out += "&lt;"; return;
    case '>': out += "&gt;"; return;
    case '\r': out += "&#13;"; return;  // a bare CR would be normalised away by readers
    default: break;
  }
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

void append_xml_escaped(std::string& out, std::string_view text) {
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
      append_xml_code_point(out, 0xFFFD);
      ++i;
      continue;
    }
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
  out += "urn:uuid:";
  const std::span<const std::uint8_t> b(key);
  append_hex(out, b.subspan(0, 4));
  out += '-';
  append_hex(out, b.subspan(4, 2));
  out += '-';
  append_hex(out, b.subspan(6, 2));
  out += '-';
  append_hex(out, b.subspan(8, 2));
  out += '-';
  append_hex(out, b.subspan(10, 6));
}

void append_auid_urn(std::string& out, std::span<const std::uint8_t, 16> key) {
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
