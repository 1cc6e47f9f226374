#include <gtest/gtest.h>

#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "zelk/channel.hpp"

namespace zelk {
namespace {

std::vector<int> drain(Receiver<int>& rx) {
  std::vector<int> got;
  while (auto v = rx.try_recv()) got.push_back(*v);
  return got;
}

TEST(Channel, ValuesOfOneThreadArriveInTheOrderSent) {
  auto [tx, rx] = channel<int>();
  std::thread worker([tx = std::move(tx)] {
    for (int i = 0; i < 1000; ++i) ASSERT_TRUE(tx.send(i));
  });
  worker.join();
  const auto got = drain(rx);
  ASSERT_EQ(got.size(), 1000u);
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(got[static_cast<std::size_t>(i)], i);
  EXPECT_TRUE(rx.disconnected());
}

TEST(Channel, DisconnectedOnlyOnceEveryCopyOfTheSenderIsGoneAndTheQueueIsEmpty) {
  auto [tx, rx] = channel<int>();
  std::optional<Sender<int>> copy(tx);
  std::optional<Sender<int>> assigned(tx);
  *assigned = *copy;  // assignment keeps the count right
  tx.send(1);
  { Sender<int> gone = std::move(tx); }
  EXPECT_FALSE(rx.disconnected()) << "two copies are left";
  copy.reset();
  EXPECT_FALSE(rx.disconnected()) << "one copy is left";
  assigned.reset();
  EXPECT_FALSE(rx.disconnected()) << "a value is still queued";
  EXPECT_EQ(rx.try_recv(), 1);
  EXPECT_TRUE(rx.disconnected());
  EXPECT_EQ(rx.try_recv(), std::nullopt);
}

TEST(Channel, AThreadThatEndsWithoutItsLastMessageIsNoticed) {
  auto [tx, rx] = channel<int>();
  std::thread([tx = std::move(tx)] { tx.send(7); }).join();
  EXPECT_FALSE(rx.disconnected());
  EXPECT_EQ(rx.try_recv(), 7);
  EXPECT_TRUE(rx.disconnected());
}

TEST(Channel, SendsAfterTheReceiverIsGoneAreDropped) {
  auto [tx, rx] = channel<int>();
  EXPECT_TRUE(tx.send(1));
  { Receiver<int> gone = std::move(rx); }
  EXPECT_FALSE(tx.send(2));
}

TEST(Channel, WakeIsCalledOncePerDrainUntilRearmed) {
  auto [tx, rx] = channel<int>();
  int wakes = 0;
  tx.send(0);  // before a listener: no wake
  rx.set_wake([&] { ++wakes; });
  tx.send(1);
  tx.send(2);
  EXPECT_EQ(wakes, 1);
  rx.rearm();
  EXPECT_EQ(drain(rx), (std::vector<int>{0, 1, 2}));
  tx.send(3);
  EXPECT_EQ(wakes, 2);
  { Receiver<int> gone = std::move(rx); }
  EXPECT_FALSE(tx.send(4));
  EXPECT_EQ(wakes, 2);
}

}  // namespace
}  // namespace zelk
