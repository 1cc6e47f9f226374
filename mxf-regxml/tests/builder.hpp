#pragma once
// A builder of small MXF headers in memory, byte by byte: for the converter tests and benchmarks.

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace mxf_regxml::test {

using Bytes = std::vector<std::uint8_t>;

Bytes ul(std::string_view urn);  // 16 bytes of a urn:smpte:ul or urn:uuid text
Bytes uid(std::uint8_t n);       // a distinct 16-byte InstanceUID
Bytes be16(std::uint16_t v);
Bytes be32(std::uint32_t v);
Bytes be64(std::uint64_t v);
Bytes utf16(std::u16string_view s);
Bytes cat(std::initializer_list<Bytes> parts);
Bytes klv(const Bytes& key, const Bytes& value);  // BER length in four bytes, as writers do (nine from 16 MiB)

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

// A Preface with InstanceUID 1 naming content storage 2, then the `extra` items.
Bytes preface(const std::vector<Item>& extra = {});

// Strong-reference batch of the given InstanceUIDs.
Bytes batch(std::initializer_list<Bytes> uids);

// A primer entry beyond the builder's own: a local tag and its element UL.
struct PrimerItem {
  std::uint16_t tag;
  Bytes ul;
};

// A whole file: header partition pack, fill, primer pack for the tags above (and `extra_primer`)
// and the given sets, with a correct header byte count (unless `header_bytes` overrides it).
Bytes mxf_file(const std::vector<Bytes>& sets, std::uint64_t header_bytes_override = 0,
               const std::vector<PrimerItem>& extra_primer = {});

// Writes `bytes` to `path`, replacing what was there.
void write_file(const std::filesystem::path& path, const Bytes& bytes);

// Hostile headers, for the tests and the bounds benchmark.

// The ChannelStatusMode tag that hostile_primer() maps: an array of one-byte enumeration values,
// each written as an element of some 80 bytes, the strongest growth a few header bytes can buy.
constexpr std::uint16_t kChannelStatusMode = 0x8001;
PrimerItem channel_status_mode_primer();
Bytes channel_status_modes(std::uint32_t count);  // the item's value: `count` modes

// A Preface holding `items` ChannelStatusMode items of 65,527 modes each (65,539 bytes apiece).
Bytes enumeration_blow_up(std::size_t items);
// A Preface and `count` content storages, each with an unregistered item of 65,000 bytes.
Bytes registered_sets(std::size_t count);
// A primer of `entries` entries beyond the builder's own.
Bytes large_primer(std::size_t entries);

// Many-of-a-kind headers, each a whole file with a correct header byte count.

// Tags the builders below map beyond the builder's own.
constexpr std::uint16_t kUrl = 0x8003;              // URL, a UTF-16 string
constexpr std::uint16_t kSourcePackageId = 0x8004;  // SourcePackageID, a UMID

// A Preface holding `count` empty URL items: four header bytes each, one element each.
Bytes empty_url_items(std::size_t count);
// A Preface, a content storage and a material package named "Many" holding `count` SourcePackageID
// items, distinct UMIDs (see package_ref) unless `distinct` is smaller, when they repeat in turn.
Bytes referencing_package(std::size_t count, std::size_t distinct);
// The UMID of the `n`th reference of referencing_package(), as the converter writes it.
std::string package_ref(std::size_t n);
// A Preface, a content storage and `depth` material packages each holding the next (through a
// Packages item), each with `refs` distinct SourcePackageID items: packages inside packages.
Bytes nested_packages(std::size_t depth, std::size_t refs);
// A Preface and then `count` empty registered sets (content storages of no value bytes, 17 bytes
// each); the stream form writes files of gigabytes as they are made.
void write_empty_sets(std::ostream& out, std::uint64_t count);
Bytes empty_sets(std::size_t count);

// Writes a sparse file of `file_size` bytes whose partition pack claims `claimed` bytes of header
// metadata: a Preface, a content storage and a material package named "Big", then zeros or (with
// `essence`) one essence element filling the rest of the claimed header.
void write_claimed_header_file(const std::filesystem::path& path, std::uint64_t claimed, std::uint64_t file_size,
                               bool essence);

}  // namespace mxf_regxml::test
