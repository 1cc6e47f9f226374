#include "instance_index.hpp"

#include "reuse.hpp"

namespace mxf_regxml::detail {

void InstanceIndex::build() {
  // A UID placed further than kMaxProbes from its home slot means UIDs that crowd one place of the
  // table, which real (random) UIDs never do; such a header is looked up by sorting instead.
  std::size_t capacity = 16;
  while (capacity < by_instance.size() * 2) capacity *= 2;
  instance_slots.assign(capacity, -1);
  const std::size_t mask = capacity - 1;
  bool crowded = false;
  std::size_t kept = 0;
  std::size_t n = 0;
  for (; n < by_instance.size() && !crowded; ++n) {
    const InstanceEntry e = by_instance[n];
    std::size_t i = e.hash() & mask;
    std::size_t probes = 0;
    bool duplicate = false;
    for (; instance_slots[i] >= 0; i = (i + 1) & mask) {
      // A UID held by two sets names the first of them.
      if (by_instance[static_cast<std::size_t>(instance_slots[i])].same_uid(e)) {
        duplicate = true;
        break;
      }
      if (++probes > kMaxProbes) {
        crowded = true;
        break;
      }
    }
    if (duplicate || crowded) continue;
    by_instance[kept] = e;  // keeps stored order; `kept` never passes `n`
    instance_slots[i] = static_cast<std::int32_t>(kept++);
  }
  // Entries before `n` are kept below `kept` or were later copies of a UID.
  by_instance.erase(by_instance.begin() + static_cast<std::ptrdiff_t>(kept),
                    by_instance.begin() + static_cast<std::ptrdiff_t>(crowded ? n - 1 : n));
  instances_sorted = crowded;
  if (!crowded) return;
  instance_slots.clear();
  std::sort(by_instance.begin(), by_instance.end());
  by_instance.erase(std::unique(by_instance.begin(), by_instance.end(),
                                [](const InstanceEntry& a, const InstanceEntry& b) { return a.same_uid(b); }),
                    by_instance.end());
}

void InstanceIndex::clear(std::size_t keep) {
  clear_keeping(by_instance, keep);
  clear_keeping(instance_slots, keep);
  instances_sorted = false;
}

}  // namespace mxf_regxml::detail
