#include "zelk/paths.hpp"

#include <algorithm>

namespace zelk::paths {

std::vector<Component> components(std::string_view s) {
  std::vector<Component> out;
  std::size_t i = 0;
  if (!s.empty() && s.front() == '/') {
    out.push_back({Component::Kind::Root, {}});
    i = 1;
  }
  bool first = true;
  while (i <= s.size()) {
    std::size_t end = s.find('/', i);
    if (end == std::string_view::npos) end = s.size();
    const std::string_view part = s.substr(i, end - i);
    if (part == "..") {
      out.push_back({Component::Kind::Parent, {}});
    } else if (part == ".") {
      // Only a leading "." of a relative path survives.
      if (first && out.empty()) out.push_back({Component::Kind::Current, {}});
    } else if (!part.empty()) {
      out.push_back({Component::Kind::Normal, part});
    }
    first = false;
    i = end + 1;
  }
  return out;
}

std::strong_ordering compare(const std::filesystem::path& a, const std::filesystem::path& b) {
  const auto ca = components(a.native());
  const auto cb = components(b.native());
  return std::lexicographical_compare_three_way(ca.begin(), ca.end(), cb.begin(), cb.end());
}

bool equal(const std::filesystem::path& a, const std::filesystem::path& b) { return compare(a, b) == 0; }

void sort(std::vector<std::filesystem::path>& list) { std::sort(list.begin(), list.end(), Less{}); }

std::optional<std::string> file_name(const std::filesystem::path& path) {
  const auto parts = components(path.native());
  if (parts.empty() || parts.back().kind != Component::Kind::Normal) return std::nullopt;
  return std::string(parts.back().name);
}

namespace {

// Number of components of `prefix` that lead `path`, or nothing when prefix is not a leading part.
std::optional<std::size_t> prefix_length(const std::vector<Component>& path,
                                         const std::vector<Component>& prefix) {
  if (prefix.size() > path.size()) return std::nullopt;
  if (!std::equal(prefix.begin(), prefix.end(), path.begin())) return std::nullopt;
  return prefix.size();
}

}  // namespace

bool starts_with(const std::filesystem::path& path, const std::filesystem::path& prefix) {
  return prefix_length(components(path.native()), components(prefix.native())).has_value();
}

bool is_inside(const std::filesystem::path& path, const std::filesystem::path& folder) {
  const auto parts = components(path.native());
  const auto n = prefix_length(parts, components(folder.native()));
  if (!n || *n == parts.size()) return false;
  return std::none_of(parts.begin() + static_cast<std::ptrdiff_t>(*n), parts.end(),
                      [](const Component& c) { return c.kind == Component::Kind::Parent; });
}

}  // namespace zelk::paths
