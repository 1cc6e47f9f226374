#pragma once
// The inside of RegisterParser, for the register importer and the labels reader.

#include <pugixml.hpp>

#include <string_view>
#include <vector>

#include "mxf_regxml/register_parser.hpp"
#include "mxf_regxml/result.hpp"

namespace mxf_regxml {

struct RegisterParser::State {
  std::vector<char> buffer;  // the text being parsed, in place
  pugi::xml_document doc;
};

namespace detail {

struct RegisterParserAccess {
  // Makes room for texts of up to `bytes` at once, so that a larger one later is not a second copy.
  static void reserve(RegisterParser& parser, std::size_t bytes);

  // The root element of the register `text` (named `name`, with root element `root_name`), valid
  // until the parser's next use.
  static Result<pugi::xml_node> root(RegisterParser& parser, std::string_view text, const char* name,
                                     const char* root_name);
};

}  // namespace detail
}  // namespace mxf_regxml
