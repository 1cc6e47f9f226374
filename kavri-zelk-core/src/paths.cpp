#include "zelk/paths.hpp"

#include <algorithm>

namespace zelk::paths {

namespace {

// Walks the components of a native path text one at a time, as components() lists them, without
// building the list: comparing is what sorting, maps and the conflict check do most.
class Walker {
 public:
  explicit Walker(std::string_view s) : s_(s) {
    if (!s_.empty() && s_.front() == '/') {
      root_ = true;
      i_ = 1;
    }
  }

  bool next(Component& out) {
    if (root_) {
      root_ = false;
      first_ = true;
      out = {Component::Kind::Root, {}};
      emitted_ = true;
      return true;
    }
    while (i_ <= s_.size()) {
      std::size_t end = s_.find('/', i_);
      if (end == std::string_view::npos) end = s_.size();
      const std::string_view part = s_.substr(i_, end - i_);
      const bool first = first_;
      first_ = false;
      i_ = end + 1;
      if (part == "..") {
        out = {Component::Kind::Parent, {}};
      } else if (part == ".") {
        // Only a leading "." of a relative path survives.
        if (!(first && !emitted_)) continue;
        out = {Component::Kind::Current, {}};
      } else if (!part.empty()) {
        out = {Component::Kind::Normal, part};
      } else {
        continue;
      }
      emitted_ = true;
      return true;
    }
    return false;
  }

 private:
  std::string_view s_;
  std::size_t i_ = 0;
  bool root_ = false;
  bool first_ = true;
  bool emitted_ = false;
};

}  // namespace

std::vector<Component> components(std::string_view s) {
  std::vector<Component> out;
  Walker w(s);
  for (Component c; w.next(c);) out.push_back(c);
  return out;
}

namespace {

// Whether every component of the text stands as written: no empty, "." or ".." component and no
// trailing separator. For two such texts the order by components is the byte order with the
// separator taken as the lowest byte.
bool plain(std::string_view s) {
  if (s.empty() || s.back() == '/') return false;
  std::size_t start = s.front() == '/' ? 1 : 0;
  for (std::size_t i = start; i <= s.size(); ++i) {
    if (i == s.size() || s[i] == '/') {
      const std::size_t len = i - start;
      if (len == 0 || (len == 1 && s[start] == '.') || (len == 2 && s[start] == '.' && s[start + 1] == '.')) {
        return false;
      }
      start = i + 1;
    }
  }
  return true;
}

}  // namespace

std::strong_ordering compare(const std::filesystem::path& a, const std::filesystem::path& b) {
  const std::string_view sa = a.native(), sb = b.native();
  if (sa == sb) return std::strong_ordering::equal;
  if (plain(sa) && plain(sb)) {
    const std::size_t n = std::min(sa.size(), sb.size());
    for (std::size_t i = 0; i < n; ++i) {
      if (sa[i] == sb[i]) continue;
      auto rank = [](char c) { return c == '/' ? 0 : static_cast<unsigned char>(c) + 1; };
      return rank(sa[i]) <=> rank(sb[i]);
    }
    return sa.size() <=> sb.size();
  }
  Walker wa(a.native());
  Walker wb(b.native());
  for (;;) {
    Component ca, cb;
    const bool ha = wa.next(ca);
    const bool hb = wb.next(cb);
    if (!ha || !hb) return ha <=> hb;
    if (auto c = ca <=> cb; c != 0) return c;
  }
}

bool equal(const std::filesystem::path& a, const std::filesystem::path& b) { return compare(a, b) == 0; }

std::string key(const std::filesystem::path& path) {
  // The components joined by single separators, a root as a leading one: names hold no separator
  // and are never empty, "." or "..", so the text reads back as one list of components only. A
  // plain path is its own key.
  const std::string& native = path.native();
  if (plain(native)) return native;
  std::string out;
  out.reserve(native.size());
  Walker w(native);
  bool after_name = false;
  for (Component c; w.next(c);) {
    if (c.kind == Component::Kind::Root) {
      out += '/';
      continue;
    }
    if (after_name) out += '/';
    after_name = true;
    switch (c.kind) {
      case Component::Kind::Current: out += '.'; break;
      case Component::Kind::Parent: out += ".."; break;
      default: out += c.name;
    }
  }
  return out;
}

bool is_own_key(const std::filesystem::path& path) { return plain(path.native()); }

void sort(std::vector<std::filesystem::path>& list) { std::sort(list.begin(), list.end(), Less{}); }

std::optional<std::string> file_name(const std::filesystem::path& path) {
  Walker w(path.native());
  std::optional<Component> last;
  for (Component c; w.next(c);) last = c;
  if (!last || last->kind != Component::Kind::Normal) return std::nullopt;
  return std::string(last->name);
}

namespace {

// Number of components of `prefix` that lead `path`, or nothing when prefix is not a leading part.
std::optional<std::size_t> prefix_length(const std::vector<Component>& path, const std::vector<Component>& prefix) {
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
