#pragma once
// MXF header metadata to RegXML (SMPTE ST 2001-1).

#include <string>

#include "mxf_regxml/byte_source.hpp"
#include "mxf_regxml/dictionary.hpp"
#include "mxf_regxml/result.hpp"

namespace mxf_regxml {

// Reads the header partition of the MXF file in `source` (partition pack, primer pack, local sets)
// and appends to `out` one RegXML document rooted at the Preface set: each set an element named by
// its Groups register symbol, each property a child named by its Elements register symbol, in
// stored order, with strong references wrapping the set they refer to. Sets and properties that
// no register names are left out. The input is untrusted: damaged, truncated or non-MXF bytes give
// a failure with the reason, and `out` is then left as it was.
Result<void> convert_header_to_regxml(ByteSource& source, std::string& out, const MetadataDictionary& dict);

}  // namespace mxf_regxml
