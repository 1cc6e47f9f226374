#pragma once
// The reader's view of a pugixml tree: elements by local name, in document order.

#include <cstdint>
#include <pugixml.hpp>
#include <string_view>
#include <vector>

namespace zelk::mxf::parser {

// The element's name without a namespace prefix.
inline std::string_view local_name(const pugi::xml_node& n) {
  // One pass to the first ':' (prefixes are short) or the end.
  const char* name = n.name();
  const char* p = name;
  while (*p != '\0' && *p != ':') ++p;
  return *p == ':' ? std::string_view(p + 1) : std::string_view(name, static_cast<std::size_t>(p - name));
}

// The element's own text (its first text or CDATA child), untrimmed.
inline std::string_view element_text(const pugi::xml_node& n) { return n.text().get(); }

// The elements of a subtree in document order, each with the index range of its own subtree, so
// that the reader's many "first descendant named X" questions are scans of one flat array rather
// than walks of the tree. Built without recursion: deep documents cannot exhaust the stack.
class ElementIndex {
 public:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  struct Entry {
    pugi::xml_node node;
    std::string_view name;  // local name
    std::size_t end;        // one past the last element of this element's subtree
    std::size_t parent;     // npos for the root
  };

  // `expected` elements are made room for at once, so that a document's index is not copied
  // as it grows.
  explicit ElementIndex(const pugi::xml_node& root, std::size_t expected = 0) {
    entries_.reserve(expected);
    entries_.push_back({root, local_name(root), 0, npos});
    // Down to an element's first child, on to the next sibling, back up to the parent's next
    // sibling when the children run out: document order, without recursion.
    // A null node's type is node_null: one call tells both whether there is a node and what it is.
    std::size_t parent = 0;
    pugi::xml_node n = root.first_child();
    for (;;) {
      const pugi::xml_node_type type = n.type();
      if (type != pugi::node_null) {
        if (type == pugi::node_element) {
          const std::size_t index = entries_.size();
          entries_.push_back({n, local_name(n), index + 1, parent});
          if (pugi::xml_node child = n.first_child(); child.type() != pugi::node_null) {
            parent = index;
            n = child;
            continue;
          }
        }
        n = n.next_sibling();
        continue;
      }
      entries_[parent].end = entries_.size();
      if (parent == 0) break;
      n = entries_[parent].node.next_sibling();
      parent = entries_[parent].parent;
    }
  }

  const Entry& operator[](std::size_t i) const { return entries_[i]; }

  // The first element strictly below element `i` for which `pred(index)` holds, or npos.
  template <class Pred>
  std::size_t first_below(std::size_t i, Pred&& pred) const {
    for (std::size_t k = i + 1; k < entries_[i].end; ++k)
      if (pred(k)) return k;
    return npos;
  }

  // The first element strictly below `i` with the given local name, or npos.
  std::size_t first_named(std::size_t i, std::string_view name) const {
    return first_below(i, [&](std::size_t k) { return entries_[k].name == name; });
  }

 private:
  std::vector<Entry> entries_;
};

}  // namespace zelk::mxf::parser
