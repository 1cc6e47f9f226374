#pragma once
// Local sets as the header keeps them, and the items of a set's value: 2-byte tag, 2-byte length,
// value. One walk over the items serves both checking a set as it is read and writing it out.

#include <cstdint>
#include <span>

#include "dictionary_data.hpp"
#include "mxf_regxml/result.hpp"

namespace mxf_regxml::detail {

struct LocalSet {
  std::uint32_t offset = 0;  // of the set's value, in HeaderMetadata::first_piece or ::bytes
  std::uint32_t length = 0;  // of the value
  std::int32_t group = kNone;
  bool in_first_piece = false;
};

struct SetItem {
  std::uint16_t tag = 0;
  std::span<const std::uint8_t> value;
};

// Where a walk over a set's items stopped.
struct ItemWalk {
  enum class End { Whole, ItemTooLong, InsideAnItem };
  End end = End::Whole;
  std::uint16_t tag = 0;     // of the item too long
  std::uint16_t length = 0;  // it declares
};

// Calls `f` with each whole item of `value`, in stored order, until one declares more bytes than the
// set holds or the value ends inside an item's tag and length.
template <class F>
ItemWalk walk_items(std::span<const std::uint8_t> value, F&& f) {
  const std::uint8_t* p = value.data();
  const std::uint8_t* const end = p + value.size();
  while (end - p >= 4) {
    const auto tag = static_cast<std::uint16_t>(p[0] << 8 | p[1]);
    const auto length = static_cast<std::uint16_t>(p[2] << 8 | p[3]);
    p += 4;
    if (length > end - p) return {ItemWalk::End::ItemTooLong, tag, length};
    f(SetItem{tag, std::span<const std::uint8_t>(p, length)});
    p += length;
  }
  return {p == end ? ItemWalk::End::Whole : ItemWalk::End::InsideAnItem};
}

// The items of a set's value, which reading has already checked to be whole (check_set).
class SetItems {
 public:
  explicit SetItems(std::span<const std::uint8_t> value) : value_(value) {}
  template <class F>
  void for_each(F&& f) const {
    walk_items(value_, f);
  }

 private:
  std::span<const std::uint8_t> value_;
};

// What check_set() finds wrong, kept out of its loop.
[[gnu::cold]] Failure set_problem(std::uint64_t key_offset, const ItemWalk& walk);

// Checks that the items of a set's value (whose key is at `key_offset` of the file) are whole and
// finds its InstanceUID: the first 16-byte item with `uid_tag`, or null. Runs for every set the
// header keeps, so it stays inline beside the reading loop.
[[gnu::always_inline]] inline Result<const std::uint8_t*> check_set(std::span<const std::uint8_t> value,
                                                                    std::uint64_t key_offset, std::uint16_t uid_tag) {
  const std::uint8_t* uid = nullptr;
  const ItemWalk walk = walk_items(value, [&](const SetItem& item) {
    // InstanceUID usually comes first
    if (uid == nullptr && item.tag == uid_tag && item.value.size() == 16) uid = item.value.data();
  });
  if (walk.end != ItemWalk::End::Whole) return set_problem(key_offset, walk);
  return uid;
}

}  // namespace mxf_regxml::detail
