/*
 * Turns a walk that stopped short into a failure text, using the walk's tag and length only for
 * ItemTooLong, since the other ending leaves them zero.
 */
#include "local_set.hpp"

#include <string>

namespace mxf_regxml::detail {

Failure set_problem(std::uint64_t key_offset, const ItemWalk& walk) {
  if (walk.end == ItemWalk::End::ItemTooLong) {
    return fail("local set at offset " + std::to_string(key_offset) + ": item with tag " + std::to_string(walk.tag) +
                " declares " + std::to_string(walk.length) + " bytes, more than the set holds");
  }
  return fail("local set at offset " + std::to_string(key_offset) + " ends inside an item's tag and length");
}

}  // namespace mxf_regxml::detail
