#pragma once
// Lexical path comparison by components. std::filesystem::path equality and ordering treat
// "a/./b" and "a/b" as different and compare the separator as a character; the engine compares
// and sorts paths component by component instead, so "folder/a/b" sorts before "folder/a-b".
// Nothing here touches the file system or resolves links.

#include <compare>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelk::paths {

// One component of a path. Kinds order as listed: a root sorts before ".", before "..", before names.
struct Component {
  enum class Kind { Root, Current, Parent, Normal };
  Kind kind = Kind::Normal;
  std::string_view name;  // the bytes of a Normal component; empty for the others

  friend auto operator<=>(const Component&, const Component&) = default;
};

// The components of a path's native text: repeated separators and a trailing separator are
// ignored, "." is dropped except as the first component of a relative path ("./a" keeps it).
// The views point into `native`.
std::vector<Component> components(std::string_view native);

// Orders by components; a Normal component compares by its bytes.
std::strong_ordering compare(const std::filesystem::path& a, const std::filesystem::path& b);
bool equal(const std::filesystem::path& a, const std::filesystem::path& b);

// A comparator for std::sort, std::map and the like.
struct Less {
  bool operator()(const std::filesystem::path& a, const std::filesystem::path& b) const { return compare(a, b) < 0; }
};
void sort(std::vector<std::filesystem::path>& list);

// A text that two paths share exactly when equal() holds for them: a hash key where a sorted
// map by Less would compare whole paths over and over.
std::string key(const std::filesystem::path& path);
// Whether key(path) is the path's own text, which can then stand for it without a copy.
bool is_own_key(const std::filesystem::path& path);

// The last component when it is a name ("a/b/" gives "b", "a/." gives "a"); nothing for a path
// that ends in "..", is a root, or is empty.
std::optional<std::string> file_name(const std::filesystem::path& path);

// The components of `prefix` are the first components of `path` (equal paths included).
bool starts_with(const std::filesystem::path& path, const std::filesystem::path& prefix);

// `path` names something below `folder`: it starts with the folder's components and has at least one
// more, none of which is "..". Lexical only, so "folder/../x" is not inside "folder".
bool is_inside(const std::filesystem::path& path, const std::filesystem::path& folder);

}  // namespace zelk::paths
