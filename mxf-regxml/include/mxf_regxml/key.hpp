#pragma once
// 16-byte SMPTE keys (universal labels, AUIDs, UUIDs) and their URN forms.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mxf_regxml {

using Key16 = std::array<std::uint8_t, 16>;

// Parses "urn:smpte:ul:xxxxxxxx.xxxxxxxx.xxxxxxxx.xxxxxxxx" (hex in either case) into its 16 bytes,
// or "urn:uuid:xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" into the UUID's 16 bytes in text order.
// Nothing for any other text.
std::optional<Key16> parse_urn(std::string_view urn);

// "urn:smpte:ul:" and four dot-separated groups of eight lower-case hex digits.
std::string ul_urn(const Key16& key);
// "urn:uuid:" and the canonical 8-4-4-4-12 lower-case form of the bytes in order.
std::string uuid_urn(const Key16& key);
// An AUID as stored in MXF: a universal label as is, or a UUID with its halves swapped (told
// apart by the top bit of the first byte, which a label never sets) as urn:uuid.
std::string auid_urn(const Key16& key);

}  // namespace mxf_regxml
