#pragma once
// Shared pieces of the converter tests: the dictionary from the embedded registers, file helpers
// and a builder of small MXF headers in memory.

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "mxf_regxml/mxf_regxml.hpp"

namespace mxf_regxml::test {

// Built once for the test program: importing the registers takes tens of milliseconds.
const MetadataDictionary& dictionary();
const LabelsTable& labels();

std::filesystem::path fixtures_dir();
std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path);

Result<std::string> convert_bytes(const std::vector<std::uint8_t>& bytes);
Result<std::string> convert_file(const std::filesystem::path& path);

using Bytes = std::vector<std::uint8_t>;

Bytes ul(std::string_view urn);  // 16 bytes of a urn:smpte:ul or urn:uuid text
Bytes uid(std::uint8_t n);       // a distinct 16-byte InstanceUID
Bytes be16(std::uint16_t v);
Bytes be32(std::uint32_t v);
Bytes be64(std::uint64_t v);
Bytes utf16(std::u16string_view s);
Bytes cat(std::initializer_list<Bytes> parts);
Bytes klv(const Bytes& key, const Bytes& value);  // BER length in four bytes, as writers do

// A local set: key and (tag, value) items.
struct Item {
  std::uint16_t tag;
  Bytes value;
};
Bytes local_set(const Bytes& key, std::initializer_list<Item> items);

// Static tags this builder's primer maps, with the register's keys.
namespace tag {
constexpr std::uint16_t kInstanceUid = 0x3c0a;
constexpr std::uint16_t kContentStorage = 0x3b03;
constexpr std::uint16_t kPackages = 0x1901;
constexpr std::uint16_t kPackageId = 0x4401;
constexpr std::uint16_t kPackageName = 0x4402;
constexpr std::uint16_t kUnregistered = 0xffd0;  // a dynamic tag whose key no register names
}  // namespace tag

namespace key {
extern const Bytes kPreface;
extern const Bytes kContentStorage;
extern const Bytes kMaterialPackage;
extern const Bytes kDarkSet;  // an Avid-style private set
}  // namespace key

// Strong-reference batch of the given InstanceUIDs.
Bytes batch(std::initializer_list<Bytes> uids);

// A whole file: header partition pack, fill, primer pack for the tags above and the given sets,
// with a correct header byte count (unless `header_bytes` overrides it).
Bytes mxf_file(const std::vector<Bytes>& sets, std::uint64_t header_bytes_override = 0);

}  // namespace mxf_regxml::test
