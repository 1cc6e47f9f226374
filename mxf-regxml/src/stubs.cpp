// Placeholders while the implementation lands: every operation reports that it is not ready.
#include "mxf_regxml/mxf_regxml.hpp"

namespace mxf_regxml {
namespace detail {
// The empty definition makes the type complete, which the unique_ptr held by MetadataDictionary
// needs where it is destroyed or assigned. The defaulted members below must therefore stay after
// it.
struct DictionaryData {};
}  // namespace detail

MetadataDictionary::MetadataDictionary(std::unique_ptr<detail::DictionaryData> data) : data_(std::move(data)) {}
MetadataDictionary::MetadataDictionary(MetadataDictionary&&) noexcept = default;
MetadataDictionary& MetadataDictionary::operator=(MetadataDictionary&&) noexcept = default;
MetadataDictionary::~MetadataDictionary() = default;
std::size_t MetadataDictionary::element_count() const { return 0; }
std::size_t MetadataDictionary::group_count() const { return 0; }
std::size_t MetadataDictionary::type_count() const { return 0; }
// The view is empty and its data pointer is null, so a caller has to test it with empty() before
// handing data() to a C string function.
std::string_view MetadataDictionary::group_symbol(std::span<const std::uint8_t, 16>) const { return {}; }
std::string_view MetadataDictionary::element_symbol(std::span<const std::uint8_t, 16>) const { return {}; }

// Failure travels in the Result, not as an exception.
Result<MetadataDictionary> import_registers(std::span<const std::string_view>) { return fail("not implemented"); }
Result<LabelsTable> read_labels(std::string_view) { return fail("not implemented"); }
// A constant still meets the hash contract, since equal keys hash equally, but it would put every
// key in one bucket.
std::size_t LabelsTable::KeyHash::operator()(const Key16&) const noexcept { return 0; }
std::optional<std::string> LabelsTable::lookup(std::string_view) const { return std::nullopt; }
// The same answer a caller gets for text that is not a URN.
std::optional<Key16> parse_urn(std::string_view) { return std::nullopt; }
std::string ul_urn(const Key16&) { return {}; }
std::string uuid_urn(const Key16&) { return {}; }
std::string auid_urn(const Key16&) { return {}; }

// The failure shows twice, in ec and in the empty optional, so a caller may test either one.
std::optional<FileByteSource> FileByteSource::open(const std::filesystem::path&, std::error_code& ec) {
  ec = std::make_error_code(std::errc::function_not_supported);
  return std::nullopt;
}
FileByteSource::FileByteSource(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
FileByteSource::FileByteSource(FileByteSource&&) noexcept = default;
FileByteSource& FileByteSource::operator=(FileByteSource&&) noexcept = default;
FileByteSource::~FileByteSource() = default;
// The destination span is left untouched, so its contents mean nothing after the failure.
Result<void> FileByteSource::read_at(std::uint64_t, std::span<std::uint8_t>) { return fail("not implemented"); }
Result<void> MemoryByteSource::read_at(std::uint64_t, std::span<std::uint8_t>) { return fail("not implemented"); }

// The output string is not modified on this failure.
Result<void> convert_header_to_regxml(ByteSource&, std::string&, const MetadataDictionary&) {
  return fail("not implemented");
}
}  // namespace mxf_regxml
