#pragma once
// Small walks over a pugixml tree, in document order, by local element names.

#include <pugixml.hpp>
#include <string_view>

namespace zelk::mxf::parser {

// The element's name without a namespace prefix.
inline std::string_view local_name(const pugi::xml_node& n) {
  std::string_view name = n.name();
  auto colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// The element's own text (its first text or CDATA child), untrimmed.
inline std::string_view element_text(const pugi::xml_node& n) { return n.text().get(); }

inline pugi::xml_node first_element_child(const pugi::xml_node& n) {
  for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element) return c;
  return {};
}

// The first element below `root` (not `root` itself), in document order, for which `stop` is
// true; an empty node when there is none. Iterative, so deep documents cannot exhaust the stack.
template <class Pred>
pugi::xml_node first_descendant(const pugi::xml_node& root, Pred&& stop) {
  pugi::xml_node n = root.first_child();
  while (n) {
    if (n.type() == pugi::node_element && stop(n)) return n;
    if (n.first_child()) {
      n = n.first_child();
      continue;
    }
    while (n != root && !n.next_sibling()) n = n.parent();
    if (n == root) break;
    n = n.next_sibling();
  }
  return {};
}

}  // namespace zelk::mxf::parser
