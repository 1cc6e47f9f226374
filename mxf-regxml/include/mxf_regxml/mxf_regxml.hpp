#pragma once
// The whole library: registers, labels, byte sources and the header-to-RegXML converter.

#include "mxf_regxml/byte_source.hpp"
#include "mxf_regxml/convert.hpp"
#include "mxf_regxml/dictionary.hpp"
#include "mxf_regxml/key.hpp"
#include "mxf_regxml/labels.hpp"
#include "mxf_regxml/register_parser.hpp"
#include "mxf_regxml/result.hpp"
