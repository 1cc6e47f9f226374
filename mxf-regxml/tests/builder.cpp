#include "builder.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "mxf_regxml/key.hpp"

namespace mxf_regxml::test {

Bytes ul(std::string_view urn) {
  const auto k = parse_urn(urn);
  if (!k) std::abort();  // a typo in a test's constant; also used before the test runner starts
  return Bytes(k->begin(), k->end());
}

Bytes uid(std::uint8_t n) {
  // Only the last byte varies, so there are 256 distinct values; preface() takes 1 for itself and
  // names 2.
  Bytes b = ul("urn:uuid:0a1b2c3d-0000-4000-8000-000000000000");
  b[15] = n;
  return b;
}

Bytes be16(std::uint16_t v) { return {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)}; }
Bytes be32(std::uint32_t v) {
  return cat({be16(static_cast<std::uint16_t>(v >> 16)), be16(static_cast<std::uint16_t>(v))});
}
Bytes be64(std::uint64_t v) {
  return cat({be32(static_cast<std::uint32_t>(v >> 32)), be32(static_cast<std::uint32_t>(v))});
}

// Writes neither a byte order mark nor a terminator. Characters beyond U+FFFF are already two code
// units in the literal: U+1F3AC comes out as d8 3c df ac.
Bytes utf16(std::u16string_view s) {
  Bytes b;
  for (const char16_t c : s) {
    b.push_back(static_cast<std::uint8_t>(c >> 8));
    b.push_back(static_cast<std::uint8_t>(c));
  }
  return b;
}

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Three length bytes reach 0xffffff, so a value from 16 MiB on takes 0x88 and eight bytes. A value
// of 88 bytes gets 83 00 00 58; in this short form the length is at bytes 17 to 19 and the value
// starts at byte 20.
Bytes klv(const Bytes& key, const Bytes& value) {
  if (value.size() >= (std::size_t{1} << 24)) return cat({key, Bytes{0x88}, be64(value.size()), value});
  return cat({key,
              {0x83, static_cast<std::uint8_t>(value.size() >> 16), static_cast<std::uint8_t>(value.size() >> 8),
               static_cast<std::uint8_t>(value.size())},
              value});
}

Bytes local_set(const Bytes& key, std::initializer_list<Item> items) {
  Bytes value;
  for (const auto& item : items) {
    // The item length has 16 bits, so a value may hold at most 65,535 bytes; a longer one would be
    // stored whole under a wrapped length.
    value = cat({value, be16(item.tag), be16(static_cast<std::uint16_t>(item.value.size())), item.value});
  }
  return klv(key, value);
}

namespace key {
// These are filled during start-up, so initialisers in other source files must not read them: the
// order between files is unspecified.
const Bytes kPreface = ul("urn:smpte:ul:060e2b34.02530101.0d010101.01012f00");
const Bytes kContentStorage = ul("urn:smpte:ul:060e2b34.02530101.0d010101.01011800");
const Bytes kMaterialPackage = ul("urn:smpte:ul:060e2b34.02530101.0d010101.01013600");
const Bytes kDarkSet = ul("urn:smpte:ul:060e2b34.02530101.0e040101.7f7f7f00");
}  // namespace key

// Two uids give 8 + 2 * 16 = 40 bytes; an empty list leaves a count of zero followed by the
// element size.
Bytes batch(std::initializer_list<Bytes> uids) {
  Bytes b = cat({be32(static_cast<std::uint32_t>(uids.size())), be32(16)});
  for (const auto& u : uids) b = cat({b, u});
  return b;
}

Bytes mxf_file(const std::vector<Bytes>& sets, std::uint64_t header_bytes_override,
               const std::vector<PrimerItem>& extra_primer) {
  const std::pair<std::uint16_t, const char*> primer_entries[] = {
      {tag::kInstanceUid, "urn:smpte:ul:060e2b34.01010101.01011502.00000000"},
      {tag::kContentStorage, "urn:smpte:ul:060e2b34.01010102.06010104.02010000"},
      {tag::kPackages, "urn:smpte:ul:060e2b34.01010102.06010104.05010000"},
      {tag::kPackageId, "urn:smpte:ul:060e2b34.01010101.01011510.00000000"},
      {tag::kPackageName, "urn:smpte:ul:060e2b34.01010101.01030302.01000000"},
      {tag::kUnregistered, "urn:smpte:ul:060e2b34.01010101.0e040101.7f7f7f7f"},
  };
  Bytes primer_value =
      cat({be32(static_cast<std::uint32_t>(std::size(primer_entries) + extra_primer.size())), be32(18)});
  for (const auto& [t, u] : primer_entries) primer_value = cat({primer_value, be16(t), ul(u)});
  for (const auto& [t, u] : extra_primer) {
    const Bytes t16 = be16(t);
    primer_value.insert(primer_value.end(), t16.begin(), t16.end());
    primer_value.insert(primer_value.end(), u.begin(), u.end());
  }
  Bytes metadata = klv(ul("urn:smpte:ul:060e2b34.02050101.0d010201.01050100"), primer_value);
  for (const auto& s : sets) metadata.insert(metadata.end(), s.begin(), s.end());

  const std::uint64_t header_bytes = header_bytes_override != 0 ? header_bytes_override : metadata.size();
  const Bytes partition_value =
      cat({be16(1), be16(3), be32(1), be64(0), be64(0), be64(0), be64(header_bytes), be64(0), be32(0), be64(0), be32(0),
           ul("urn:smpte:ul:060e2b34.04010102.0d010201.10030000"), be32(0), be32(16)});
  const Bytes partition = klv(ul("urn:smpte:ul:060e2b34.02050101.0d010201.01020400"), partition_value);
  const Bytes fill = klv(ul("urn:smpte:ul:060e2b34.01010102.03010210.01000000"), Bytes(7, 0));
  return cat({partition, fill, metadata});
}

namespace {

// A local set of many items, built in one pass (local_set() copies its value for every item).
Bytes local_set_of(const Bytes& key, const std::vector<Item>& items) {
  Bytes value;
  for (const auto& item : items) {
    const Bytes head = cat({be16(item.tag), be16(static_cast<std::uint16_t>(item.value.size()))});
    value.insert(value.end(), head.begin(), head.end());
    value.insert(value.end(), item.value.begin(), item.value.end());
  }
  return klv(key, value);
}

}  // namespace

Bytes preface(const std::vector<Item>& extra) {
  std::vector<Item> items = {{tag::kInstanceUid, uid(1)}, {tag::kContentStorage, uid(2)}};
  items.insert(items.end(), extra.begin(), extra.end());
  return local_set_of(key::kPreface, items);
}

PrimerItem channel_status_mode_primer() {
  return {kChannelStatusMode, ul("urn:smpte:ul:060e2b34.01010105.04020501.02000000")};
}

Bytes channel_status_modes(std::uint32_t count) {
  Bytes v = cat({be32(count), be32(1)});
  // Zero-fills the modes. With 65,527 of them the value is 65,535 bytes, the most an item length
  // can express.
  v.resize(8 + count, 0);
  return v;
}

Bytes enumeration_blow_up(std::size_t items) {
  return mxf_file({preface(std::vector<Item>(items, Item{kChannelStatusMode, channel_status_modes(65527)}))}, 0,
                  {channel_status_mode_primer()});
}

Bytes registered_sets(std::size_t count) {
  std::vector<Bytes> sets = {preface()};
  for (std::size_t i = 0; i < count; ++i) {
    // Each set takes 20 + 4 + 65,000 = 65,024 bytes. It has no InstanceUID, so no reference can
    // lead to it.
    sets.push_back(local_set(key::kContentStorage, {{tag::kUnregistered, Bytes(65000, 1)}}));
  }
  return mxf_file(sets);
}

Bytes large_primer(std::size_t entries) {
  return mxf_file({preface()}, 0,
                  std::vector<PrimerItem>(entries, {0x8002, ul("urn:smpte:ul:060e2b34.01010101.0e040101.7f7f7f7f")}));
}

void write_file(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

namespace {

Bytes package_umid(std::size_t n) {
  Bytes umid(32, 0);
  umid[0] = 0x06;
  umid[1] = 0x0a;
  for (int i = 0; i < 8; ++i) umid[31 - i] = static_cast<std::uint8_t>(n >> (8 * i));
  return umid;
}

}  // namespace

Bytes empty_url_items(std::size_t count) {
  return mxf_file({preface(std::vector<Item>(count, Item{kUrl, {}}))}, 0,
                  {{kUrl, ul("urn:smpte:ul:060e2b34.01010101.01020101.01000000")}});
}

std::string package_ref(std::size_t n) {
  std::string text = "urn:smpte:umid:060a0000.00000000.00000000.00000000.00000000.00000000";
  char tail[24];
  std::snprintf(tail, sizeof tail, ".%08x.%08x", static_cast<unsigned>(n >> 32), static_cast<unsigned>(n));
  return text + tail;
}

Bytes referencing_package(std::size_t count, std::size_t distinct) {
  std::vector<Item> items = {{tag::kInstanceUid, uid(10)}, {tag::kPackageName, utf16(u"Many")}};
  items.reserve(count + 2);
  for (std::size_t i = 0; i < count; ++i) items.push_back({kSourcePackageId, package_umid(i % distinct)});
  const Bytes storage =
      local_set(key::kContentStorage, {{tag::kInstanceUid, uid(2)}, {tag::kPackages, batch({uid(10)})}});
  return mxf_file({preface(), storage, local_set_of(key::kMaterialPackage, items)}, 0,
                  {{kSourcePackageId, ul("urn:smpte:ul:060e2b34.01010102.06010103.01000000")}});
}

Bytes nested_packages(std::size_t depth, std::size_t refs) {
  std::vector<Bytes> sets = {
      preface(), local_set(key::kContentStorage, {{tag::kInstanceUid, uid(2)}, {tag::kPackages, batch({uid(10)})}})};
  for (std::size_t level = 0; level < depth; ++level) {
    const auto n = static_cast<std::uint8_t>(10 + level);
    std::vector<Item> items = {{tag::kInstanceUid, uid(n)}, {tag::kPackageName, utf16(u"Nested")}};
    if (level + 1 < depth) items.push_back({tag::kPackages, batch({uid(static_cast<std::uint8_t>(n + 1))})});
    for (std::size_t i = 0; i < refs; ++i) items.push_back({kSourcePackageId, package_umid(level * refs + i)});
    sets.push_back(local_set_of(key::kMaterialPackage, items));
  }
  return mxf_file(sets, 0, {{kSourcePackageId, ul("urn:smpte:ul:060e2b34.01010102.06010103.01000000")}});
}

void write_empty_sets(std::ostream& out, std::uint64_t count) {
  const Bytes empty = cat({key::kContentStorage, Bytes{0x00}});
  // The head's own metadata (primer and Preface) plus the sets that follow it.
  const Bytes probe = mxf_file({preface()});
  const std::size_t primer_at = 20 + (probe[17] << 16 | probe[18] << 8 | probe[19]) + 27;
  const Bytes head = mxf_file({preface()}, probe.size() - primer_at + count * empty.size());
  out.write(reinterpret_cast<const char*>(head.data()), static_cast<std::streamsize>(head.size()));
  Bytes chunk;
  for (int i = 0; i < 65536; ++i) chunk.insert(chunk.end(), empty.begin(), empty.end());
  for (std::uint64_t left = count; left > 0;) {
    const std::uint64_t n = std::min<std::uint64_t>(left, 65536);
    out.write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(n * empty.size()));
    left -= n;
  }
}

Bytes empty_sets(std::size_t count) {
  std::ostringstream out;
  write_empty_sets(out, count);
  const std::string bytes = std::move(out).str();
  return Bytes(bytes.begin(), bytes.end());
}

void write_claimed_header_file(const std::filesystem::path& path, std::uint64_t claimed, std::uint64_t file_size,
                               bool essence) {
  const Bytes package =
      local_set(key::kMaterialPackage,
                {{tag::kInstanceUid, uid(10)}, {tag::kPackageName, utf16(u"Big")}, {tag::kPackageId, Bytes(32, 10)}});
  const Bytes storage =
      local_set(key::kContentStorage, {{tag::kInstanceUid, uid(2)}, {tag::kPackages, batch({uid(10)})}});
  const Bytes head = mxf_file({preface(), storage, package}, claimed);
  // Partition pack (16 + 4 + value) and fill (16 + 4 + 7): the primer pack follows.
  const std::size_t primer_at = 20 + (head[17] << 16 | head[18] << 8 | head[19]) + 27;
  const std::uint64_t metadata = head.size() - primer_at;
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(head.data()), static_cast<std::streamsize>(head.size()));
  if (essence) {
    const Bytes element =
        cat({ul("urn:smpte:ul:060e2b34.01020101.0d010301.15010501"), Bytes{0x88}, be64(claimed - metadata - 25)});
    f.write(reinterpret_cast<const char*>(element.data()), static_cast<std::streamsize>(element.size()));
  }
  f.close();
  std::filesystem::resize_file(path, file_size);
}

}  // namespace mxf_regxml::test
