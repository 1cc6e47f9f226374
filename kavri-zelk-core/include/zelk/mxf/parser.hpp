#pragma once
// Reading one MXF file's header metadata: the shared SMPTE dictionary, the RegXML reader and the
// extraction of a whole file into an MxfFile.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "zelk/mxf/types.hpp"
#include "zelk/result.hpp"

namespace pugi {
class xml_node;
}

namespace zelk::mxf::parser {

// ---- SMPTE dictionary --------------------------------------------------------------------------

// The metadata dictionary of the converter and the labels table; defined in the sources so that
// callers need none of the converter's headers.
struct LoadedDictionary;

// What a dictionary build ends in: the loaded dictionary, or the text of its load error.
struct DictionaryOutcome {
  std::shared_ptr<const LoadedDictionary> loaded;
  std::string error;  // "loading SMPTE registers: ..." or "loading SMPTE labels: ..."

  bool ok() const { return loaded != nullptr; }
};

// The four register documents a dictionary is built from.
struct RegisterTexts {
  std::string_view elements;
  std::string_view groups;
  std::string_view types;
  std::string_view labels;
};

// Builds a dictionary from the given register texts. Never throws: every failure, an allocation
// failure included, becomes the outcome's error text.
DictionaryOutcome build_dictionary(const RegisterTexts& texts) noexcept;

// A value built once on first use, whichever thread gets there first; the others wait for it.
// The builder must not throw (std::call_once would retry a throwing one on the next call).
class OnceDictionary {
 public:
  using Builder = DictionaryOutcome (*)() noexcept;
  explicit OnceDictionary(Builder builder) : builder_(builder) {}

  const DictionaryOutcome& get() const {
    std::call_once(once_, [this] { outcome_ = builder_(); });
    return outcome_;
  }

 private:
  Builder builder_;
  mutable std::once_flag once_;
  mutable DictionaryOutcome outcome_;
};

// The process-wide dictionary built from the embedded registers: SHARED_DICT.get().
struct SharedDictAccess {
  const DictionaryOutcome& get() const;
};
inline constexpr SharedDictAccess SHARED_DICT{};

// A label's register symbol ("urn:smpte:ul:..." or a UUID URN), looked up in the shared
// dictionary; nothing when the dictionary failed, the text is no label or the label is unknown.
std::optional<std::string> label_name(std::string_view urn);
// The same lookup in a given dictionary.
std::optional<std::string> label_name(const LoadedDictionary& dict, std::string_view urn);

// ---- RegXML reader -----------------------------------------------------------------------------

// A label lookup, so tests can read documents without the shared dictionary.
using LabelLookup = std::function<std::optional<std::string>(std::string_view urn)>;

// Reads a RegXML document of header metadata, rooted at the Preface, into MxfMetadata. The file
// size feeds the bit-rate estimate. Labels are named through the shared dictionary.
Result<MxfMetadata> parse_regxml(std::string_view document, std::uint64_t file_size);
Result<MxfMetadata> parse_regxml(std::string_view document, std::uint64_t file_size, const LabelLookup& lookup);

// The trimmed text of the first direct child element with this local name; nothing when absent
// or empty.
std::optional<std::string> child_text(const pugi::xml_node& element, std::string_view name);
// child_text read as an unsigned 32-bit decimal number (optional leading '+').
std::optional<std::uint32_t> parse_u32_field(const pugi::xml_node& element, std::string_view name);
// "n/d" as n divided by d (nothing for a zero denominator), or a plain number.
std::optional<double> parse_rational(std::string_view text);
// Unsigned 64-bit decimal: digits with an optional leading '+', nothing else; fails on overflow.
std::optional<std::uint64_t> parse_u64(std::string_view text);

// The start timecode (HHMMSSFF) of the first Timecode component below a package element of the
// given name that yields one.
std::optional<std::string> find_timecode(const pugi::xml_node& root, std::string_view package);

// HHMMSSFF for a start count. The count is in edit units of a track running at `rate`; it is
// rescaled to timecode frames only when that rate does not round to `fps` (an NTSC track's count
// is already in timecode frames). Drop-frame counts (30 or 60 fps) skip the dropped frame labels.
std::string format_timecode(std::uint64_t frames, std::uint64_t fps, double rate, bool drop_frame = false);

// ---- Extraction --------------------------------------------------------------------------------

// Reads one file: size, header metadata through the converter and the shared dictionary, then the
// track facts from its name.
Result<MxfFile> extract_metadata_native(const std::filesystem::path& path);
// The same with a given dictionary outcome in place of the shared one (for tests).
Result<MxfFile> extract_metadata_native(const std::filesystem::path& path, const DictionaryOutcome& dict);

}  // namespace zelk::mxf::parser
