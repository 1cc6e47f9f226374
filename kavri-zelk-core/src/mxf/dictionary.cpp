// The SMPTE dictionary: built once per process from the embedded registers.

#include <array>
#include <exception>
#include "zelk/registers.hpp"

#include "mxf/dictionary_internal.hpp"

namespace zelk::mxf::parser {
namespace {

DictionaryOutcome failed(std::string text) { return DictionaryOutcome{nullptr, std::move(text)}; }

DictionaryOutcome build_from_embedded() noexcept {
  return build_dictionary(
      {zelk::registers::elements(), zelk::registers::groups(), zelk::registers::types(), zelk::registers::labels()});
}

}  // namespace

DictionaryOutcome build_dictionary(const RegisterTexts& texts) noexcept {
  // The importer may throw (allocation); a build must end in an outcome all the same, because a
  // throwing once-only initialiser would be run again by the next caller.
  const char* stage = "loading SMPTE registers: ";
  try {
    const std::array<std::string_view, 3> register_texts = {texts.elements, texts.groups, texts.types};
    // One parser for all four registers: each reuses the memory the one before it took.
    mxf_regxml::RegisterParser parser;
    auto metadata = mxf_regxml::import_registers(register_texts, parser);
    if (!metadata) return failed(stage + metadata.error());
    stage = "loading SMPTE labels: ";
    auto labels = mxf_regxml::read_labels(texts.labels, parser);
    if (!labels) return failed(stage + labels.error());
    return DictionaryOutcome{
        std::make_shared<const LoadedDictionary>(LoadedDictionary{std::move(*metadata), std::move(*labels)}), {}};
  } catch (const std::exception& e) {
    return failed(stage + std::string(e.what()));
  } catch (...) {
    return failed(stage + std::string("unknown error"));
  }
}

const DictionaryOutcome& SharedDictAccess::get() const {
  // Never destroyed: freeing thousands of register entries would only lengthen every exit, and an
  // analysis thread still running at exit keeps a valid dictionary.
  static const OnceDictionary& shared = *new OnceDictionary(build_from_embedded);
  return shared.get();
}

std::optional<std::string> label_name(const LoadedDictionary& dict, std::string_view urn) {
  return dict.labels.lookup(urn);
}

std::optional<std::string> label_name(std::string_view urn) {
  const DictionaryOutcome& outcome = SHARED_DICT.get();
  if (!outcome.ok()) return std::nullopt;
  return label_name(*outcome.loaded, urn);
}

}  // namespace zelk::mxf::parser
