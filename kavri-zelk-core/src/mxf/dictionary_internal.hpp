#pragma once
// The loaded state of the SMPTE dictionary, for the sources of this module.

#include <mxf_regxml/dictionary.hpp>
#include <mxf_regxml/labels.hpp>

#include "zelk/mxf/parser.hpp"

namespace zelk::mxf::parser {

struct LoadedDictionary {
  mxf_regxml::MetadataDictionary metadata;
  mxf_regxml::LabelsTable labels;
};

}  // namespace zelk::mxf::parser
