#include "register_parser.hpp"

#include <cstring>
#include <string>

namespace mxf_regxml {

RegisterParser::RegisterParser() : state_(std::make_unique<State>()) {}
RegisterParser::~RegisterParser() = default;

namespace detail {

namespace {

// Element text is all the readers look at: skipping end-of-line handling, whitespace nodes and the
// comment banners makes the parse several times faster, and keeping each element's text in the
// element rather than in a node of its own halves the tree. Escapes stay decoded in case a symbol
// ever carries one.
constexpr unsigned kParseFlags = pugi::parse_minimal | pugi::parse_escapes | pugi::parse_embed_pcdata;

}  // namespace

void RegisterParserAccess::reserve(RegisterParser& parser, std::size_t bytes) { parser.state_->buffer.reserve(bytes); }

Result<pugi::xml_node> RegisterParserAccess::root(RegisterParser& parser, std::string_view text, const char* name,
                                                  const char* root_name) {
  RegisterParser::State& s = *parser.state_;
  s.buffer.assign(text.begin(), text.end());
  const pugi::xml_parse_result r =
      s.doc.load_buffer_inplace(s.buffer.data(), s.buffer.size(), kParseFlags, pugi::encoding_utf8);
  if (!r) {
    return fail(std::string(name) + " register is not well-formed XML: " + r.description() + " at offset " +
                std::to_string(r.offset));
  }
  const pugi::xml_node root = s.doc.document_element();
  if (std::strcmp(root.name(), root_name) != 0) {
    return fail(std::string(name) + " register has the root element <" + root.name() + ">, expected <" + root_name +
                ">");
  }
  return root;
}

}  // namespace detail
}  // namespace mxf_regxml
