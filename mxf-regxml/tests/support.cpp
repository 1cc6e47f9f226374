#include "support.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "zelk/registers.hpp"

namespace mxf_regxml::test {

const MetadataDictionary& dictionary() {
  static const MetadataDictionary dict = [] {
    const std::string_view texts[] = {zelk::registers::elements(), zelk::registers::groups(), zelk::registers::types()};
    auto r = import_registers(texts);
    if (!r) {
      ADD_FAILURE() << r.error();
      std::abort();
    }
    return std::move(r).value();
  }();
  return dict;
}

const LabelsTable& labels() {
  static const LabelsTable table = [] {
    auto r = read_labels(zelk::registers::labels());
    if (!r) {
      ADD_FAILURE() << r.error();
      std::abort();
    }
    return std::move(r).value();
  }();
  return table;
}

std::filesystem::path fixtures_dir() { return ZELK_FIXTURES_DIR; }

std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Result<std::string> convert_bytes(const std::vector<std::uint8_t>& bytes) {
  MemoryByteSource source(bytes);
  std::string out;
  if (auto r = convert_header_to_regxml(source, out, dictionary()); !r) return fail(r.error());
  return out;
}

Result<std::string> convert_file(const std::filesystem::path& path) {
  std::error_code ec;
  auto source = FileByteSource::open(path, ec);
  if (!source) return fail(ec.message());
  std::string out;
  if (auto r = convert_header_to_regxml(*source, out, dictionary()); !r) return fail(r.error());
  return out;
}

Bytes ul(std::string_view urn) {
  const auto k = parse_urn(urn);
  if (!k) std::abort();  // a typo in a test's constant; also used before the test runner starts
  return Bytes(k->begin(), k->end());
}

Bytes uid(std::uint8_t n) {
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

Bytes klv(const Bytes& key, const Bytes& value) {
  return cat({key,
              {0x83, static_cast<std::uint8_t>(value.size() >> 16), static_cast<std::uint8_t>(value.size() >> 8),
               static_cast<std::uint8_t>(value.size())},
              value});
}

Bytes local_set(const Bytes& key, std::initializer_list<Item> items) {
  Bytes value;
  for (const auto& item : items) {
    value = cat({value, be16(item.tag), be16(static_cast<std::uint16_t>(item.value.size())), item.value});
  }
  return klv(key, value);
}

namespace key {
const Bytes kPreface = ul("urn:smpte:ul:060e2b34.02530101.0d010101.01012f00");
const Bytes kContentStorage = ul("urn:smpte:ul:060e2b34.02530101.0d010101.01011800");
const Bytes kMaterialPackage = ul("urn:smpte:ul:060e2b34.02530101.0d010101.01013600");
const Bytes kDarkSet = ul("urn:smpte:ul:060e2b34.02530101.0e040101.7f7f7f00");
}  // namespace key

Bytes batch(std::initializer_list<Bytes> uids) {
  Bytes b = cat({be32(static_cast<std::uint32_t>(uids.size())), be32(16)});
  for (const auto& u : uids) b = cat({b, u});
  return b;
}

Bytes mxf_file(const std::vector<Bytes>& sets, std::uint64_t header_bytes_override) {
  const std::pair<std::uint16_t, const char*> primer_entries[] = {
      {tag::kInstanceUid, "urn:smpte:ul:060e2b34.01010101.01011502.00000000"},
      {tag::kContentStorage, "urn:smpte:ul:060e2b34.01010102.06010104.02010000"},
      {tag::kPackages, "urn:smpte:ul:060e2b34.01010102.06010104.05010000"},
      {tag::kPackageId, "urn:smpte:ul:060e2b34.01010101.01011510.00000000"},
      {tag::kPackageName, "urn:smpte:ul:060e2b34.01010101.01030302.01000000"},
      {tag::kUnregistered, "urn:smpte:ul:060e2b34.01010101.0e040101.7f7f7f7f"},
  };
  Bytes primer_value = cat({be32(std::size(primer_entries)), be32(18)});
  for (const auto& [t, u] : primer_entries) primer_value = cat({primer_value, be16(t), ul(u)});
  Bytes metadata = klv(ul("urn:smpte:ul:060e2b34.02050101.0d010201.01050100"), primer_value);
  for (const auto& s : sets) metadata = cat({metadata, s});

  const std::uint64_t header_bytes = header_bytes_override != 0 ? header_bytes_override : metadata.size();
  const Bytes partition_value =
      cat({be16(1), be16(3), be32(1), be64(0), be64(0), be64(0), be64(header_bytes), be64(0), be32(0), be64(0), be32(0),
           ul("urn:smpte:ul:060e2b34.04010102.0d010201.10030000"), be32(0), be32(16)});
  const Bytes partition = klv(ul("urn:smpte:ul:060e2b34.02050101.0d010201.01020400"), partition_value);
  const Bytes fill = klv(ul("urn:smpte:ul:060e2b34.01010102.03010210.01000000"), Bytes(7, 0));
  return cat({partition, fill, metadata});
}

}  // namespace mxf_regxml::test
