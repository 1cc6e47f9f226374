// The lookup of sets by InstanceUID: first set wins, and UIDs crafted to crowd the table fall back
// to a sorted lookup with the same answers.
#include <gtest/gtest.h>

#include <random>

#include "instance_index.hpp"

namespace mxf_regxml::detail {
namespace {

InstanceEntry entry(std::uint64_t high, std::uint64_t low, std::int32_t set) {
  InstanceEntry e;
  e.high = high;
  e.low = low;
  e.set = set;
  return e;
}

std::array<std::uint8_t, 16> bytes_of(const InstanceEntry& e) {
  std::array<std::uint8_t, 16> b{};
  std::memcpy(b.data(), &e.high, 8);
  std::memcpy(b.data() + 8, &e.low, 8);
  return b;
}

TEST(InstanceTable, FindsTheFirstSetOfEachUidWhetherSpreadOrCrowded) {
  std::mt19937_64 random(16);
  // 200 UIDs as real files have them, and 200 chosen so that all land on one slot of the table.
  std::vector<InstanceEntry> spread, crowded;
  for (std::int32_t i = 0; i < 200; ++i) spread.push_back(entry(random(), random(), i));
  while (crowded.size() < 200) {
    const InstanceEntry e = entry(random(), random(), static_cast<std::int32_t>(crowded.size()));
    if ((e.hash() & 511) == 7) crowded.push_back(e);
  }
  // 200 UIDs whose home slots follow one another (the table has 1,024 slots for 400 entries): each
  // sits in its own home, yet together they make one run of 200 occupied slots.
  std::vector<InstanceEntry> one_run;
  std::vector<bool> homed(1024);
  while (one_run.size() < 200) {
    const InstanceEntry e = entry(random(), random(), static_cast<std::int32_t>(one_run.size()));
    const std::size_t home = e.hash() & 1023;
    if (home < 300 || home >= 500 || homed[home]) continue;
    homed[home] = true;
    one_run.push_back(e);
  }
  struct Case {
    const char* name;
    std::vector<InstanceEntry> uids;
    bool sorted;
  };
  const Case cases[] = {{"spread", spread, false}, {"crowded", crowded, true}, {"one run", one_run, false}};
  // A UID in none of the tables whose home is the start of the long run: its lookup must stop
  // short of walking the run and still answer that no set holds it.
  InstanceEntry absent = entry(0, 0, 0);
  for (std::uint64_t k = 1; (absent.hash() & 1023) != 300; ++k) absent = entry(k, ~k, 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InstanceIndex index;
    index.by_instance = c.uids;
    // Every UID again, held by a later set: the first one stays.
    for (const InstanceEntry& e : c.uids) index.by_instance.push_back(entry(e.high, e.low, e.set + 1000));
    index.build();
    EXPECT_EQ(index.instances_sorted, c.sorted);
    for (const InstanceEntry& e : c.uids) EXPECT_EQ(index.find(bytes_of(e).data()), e.set);
    EXPECT_EQ(index.find(bytes_of(entry(1, 2, 0)).data()), kNone);
    EXPECT_EQ(index.find(bytes_of(absent).data()), kNone);
  }
}

}  // namespace
}  // namespace mxf_regxml::detail
