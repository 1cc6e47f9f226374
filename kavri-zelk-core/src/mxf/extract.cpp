// Reading one MXF file into an MxfFile: header metadata through the converter, then its name.

#include "mxf_regxml/byte_source.hpp"
#include "mxf_regxml/convert.hpp"

#include <exception>
#include <string>
#include <system_error>

#include "mxf/dictionary_internal.hpp"
#include "zelk/mxf/mxf.hpp"
#include "zelk/paths.hpp"
#include "zelk/text.hpp"

namespace zelk::mxf::parser {
namespace {

// `given` is null for the shared dictionary, which is built on its first use, once the size is read.
Result<MxfFile> extract(const std::filesystem::path& path, const DictionaryOutcome* given) {
  std::error_code ec;
  // Follows links. A missing file fails here, before the dictionary is looked at.
  static_cast<void>(std::filesystem::file_size(path, ec));
  if (ec) return Error::io(ec);

  const DictionaryOutcome& dict = given ? *given : SHARED_DICT.get();
  if (!dict.ok()) return Error::mxf_native(dict.error);

  // The path may have changed since its size was read: the open neither waits on what stands there
  // now nor takes anything but a regular file, and the size used from here on is the opened file's.
  auto source = mxf_regxml::FileByteSource::open(path, ec);
  if (!source) return Error::io(ec);
  const std::uint64_t opened_size = source->size();

  // One document buffer per thread, reused file after file; a pathological document's buffer is
  // given back rather than kept.
  thread_local std::string regxml;
  struct Release {
    ~Release() {
      regxml.clear();
      if (regxml.capacity() > (std::size_t{1} << 20)) std::string().swap(regxml);
    }
  } release;
  if (auto converted = mxf_regxml::convert_header_to_regxml(*source, regxml, dict.loaded->metadata); !converted)
    return Error::mxf_native("MXF to RegXML conversion: " + converted.error());

  const LoadedDictionary& loaded = *dict.loaded;
  ZELK_TRY_ASSIGN(auto metadata, parse_regxml_in_place(regxml, opened_size, [&loaded](std::string_view urn) {
                    return label_name(loaded, urn);
                  }));

  // The header is read before the name is looked at, as users see the metadata error first.
  auto name = paths::file_name(path);
  if (!name || !text::is_valid_utf8(*name)) return Error::metadata("Invalid filename");
  ZELK_TRY_ASSIGN(auto track, parse_track_from_filename(*name));

  return MxfFile{path, std::move(metadata), std::move(track), std::move(*name)};
}

Result<MxfFile> guarded(const std::filesystem::path& path, const DictionaryOutcome* given) {
  try {
    return extract(path, given);
  } catch (const std::exception& e) {  // allocation, or a file-system call that throws
    return Error::mxf_native(std::string("MXF to RegXML conversion: ") + e.what());
  }
}

}  // namespace

Result<MxfFile> extract_metadata_native(const std::filesystem::path& path) { return guarded(path, nullptr); }

Result<MxfFile> extract_metadata_native(const std::filesystem::path& path, const DictionaryOutcome& dict) {
  return guarded(path, &dict);
}

}  // namespace zelk::mxf::parser
