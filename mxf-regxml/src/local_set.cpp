#include "local_set.hpp"

#include <string>

namespace mxf_regxml::detail {

namespace {

// What check_set() finds wrong, kept out of its loop.
[[gnu::cold]] Failure set_problem(std::uint64_t key_offset, const ItemWalk& walk) {
  if (walk.end == ItemWalk::End::ItemTooLong) {
    return fail("local set at offset " + std::to_string(key_offset) + ": item with tag " + std::to_string(walk.tag) +
                " declares " + std::to_string(walk.length) + " bytes, more than the set holds");
  }
  return fail("local set at offset " + std::to_string(key_offset) + " ends inside an item's tag and length");
}

}  // namespace

Result<const std::uint8_t*> check_set(std::span<const std::uint8_t> value, std::uint64_t key_offset,
                                      std::uint16_t uid_tag) {
  const std::uint8_t* uid = nullptr;
  const ItemWalk walk = walk_items(value, [&](const SetItem& item) {
    // InstanceUID usually comes first
    if (uid == nullptr && item.tag == uid_tag && item.value.size() == 16) uid = item.value.data();
  });
  if (walk.end != ItemWalk::End::Whole) return set_problem(key_offset, walk);
  return uid;
}

}  // namespace mxf_regxml::detail
