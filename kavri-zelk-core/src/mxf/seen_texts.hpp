#pragma once
// The texts a list has taken so far, for lists that keep each text once in order of first
// appearance (package names, referenced packages): a look-up per text, never a walk of the list.

#include <cstddef>
#include <functional>
#include <set>
#include <string_view>
#include <vector>

namespace zelk::mxf::parser {

// An open-addressed table of views (which must outlive it) whose probes are bounded: texts crafted
// to share a place in it cannot make each look-up walk the whole table. When they crowd one place
// the table gives way to an ordered set, a logarithmic look-up whatever the texts.
template <class Hash = std::hash<std::string_view>>
class SeenTexts {
 public:
  SeenTexts() : slots_(16) {}

  // Adds `text`; true when it was not there yet.
  bool insert(std::string_view text) {
    if (crowded_) return ordered_.insert(text).second;
    if ((count_ + 1) * 2 > slots_.size()) grow();
    if (!crowded_) {
      switch (place(Slot{hash_(text), text, true})) {
        case Placed::New: ++count_; return true;
        case Placed::Present: return false;
        case Placed::Crowded: give_way(); break;
      }
    }
    return ordered_.insert(text).second;
  }

  bool crowded() const { return crowded_; }

 private:
  static constexpr std::size_t kMaxProbes = 64;

  struct Slot {
    std::size_t hash = 0;
    std::string_view text;
    bool used = false;
  };
  enum class Placed { New, Present, Crowded };

  Placed place(const Slot& s) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = s.hash & mask;
    for (std::size_t probe = 0; probe <= kMaxProbes; ++probe, i = (i + 1) & mask) {
      Slot& at = slots_[i];
      if (!at.used) {
        at = s;
        return Placed::New;
      }
      if (at.hash == s.hash && at.text == s.text) return Placed::Present;
    }
    return Placed::Crowded;
  }

  void grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    for (const Slot& s : old) {
      if (s.used && place(s) == Placed::Crowded) {
        slots_.swap(old);  // every text is still in the old table
        give_way();
        return;
      }
    }
  }

  void give_way() {
    for (const Slot& s : slots_)
      if (s.used) ordered_.insert(s.text);
    std::vector<Slot>().swap(slots_);
    crowded_ = true;
  }

  Hash hash_;
  std::vector<Slot> slots_;
  std::size_t count_ = 0;
  std::set<std::string_view> ordered_;
  bool crowded_ = false;
};

}  // namespace zelk::mxf::parser
