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
// stored order, with strong references (single, arrays and sets of them) wrapping the set they
// refer to. Element names carry a namespace prefix (r<n>:) for their register namespace.
//
// Value forms: labels "urn:smpte:ul:" + four dot-separated groups of eight lower-case hex digits
// (an AUID that is a swapped UUID as "urn:uuid:..."); UUIDs "urn:uuid:..."; UMIDs "urn:smpte:umid:"
// + eight groups of eight hex digits; rationals "n/d"; integers in decimal; timestamps
// YYYY-MM-DDThh:mm:ss.mmmZ; strings as UTF-8, ending at a NUL; booleans "true"/"false"; other
// enumerations by their register symbol (decimal when unnamed); records and arrays of other
// types as child elements named by member or item type; byte arrays and opaque data as hex.
//
// Sets and properties that no register names (private sets, dark metadata, dynamic tags of
// unregistered elements) are left out, as is a value that does not fit its type; a set referenced
// a second time is written only once. Reference cycles, nesting deeper than 64 sets, RegXML longer
// than 32 times the header byte count plus 1 MiB, longer than 16 MiB or of more than 400,000
// elements (checked as it is written), more than 16 MiB of sets (each set counted with some 60
// bytes of bookkeeping beside its value) or of primer pack, and damaged, truncated or non-MXF
// bytes give a failure with the reason, and `out` is then left as it was. Every length and offset is checked
// against the header byte count and the source size; only the sets themselves are read, so fill
// and essence inside a claimed header byte count cost nothing, and zeros where a key belongs end
// the header metadata.
Result<void> convert_header_to_regxml(ByteSource& source, std::string& out, const MetadataDictionary& dict);

}  // namespace mxf_regxml
