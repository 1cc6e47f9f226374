#pragma once
// The loaded state of the SMPTE dictionary and the in-place RegXML reader, for the sources of
// this module.

#include "mxf_regxml/dictionary.hpp"
#include "mxf_regxml/labels.hpp"

#include "zelk/mxf/parser.hpp"

namespace zelk::mxf::parser {

struct LoadedDictionary {
  mxf_regxml::MetadataDictionary metadata;
  mxf_regxml::LabelsTable labels;
};

// parse_regxml of a document the caller owns and no longer needs: read in place, without a copy,
// so its bytes are changed.
Result<MxfMetadata> parse_regxml_in_place(std::string& document, std::uint64_t file_size, const LabelLookup& lookup);

}  // namespace zelk::mxf::parser
