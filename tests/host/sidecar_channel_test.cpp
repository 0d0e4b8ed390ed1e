// The sidecar event channel: groups go in whole and in order, the receiver
// takes everything held at once, a full channel makes senders wait (but an
// empty one admits any group), and a released receiver never leaves a
// sender waiting.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "lib/sidecar/event_channel.h"
#include "sidecar_test_support.h"

namespace qvl {
namespace {

using test_support::wait_until;

TEST(SidecarChannel, GroupsArriveWholeAndInOrder) {
  GroupChannel<int> channel;
  EXPECT_TRUE(channel.send({1, 2, 3}, 3));
  EXPECT_TRUE(channel.send(4));
  EXPECT_EQ(channel.receive_all(), (std::vector<int>{1, 2, 3, 4}));
  channel.send({5}, 1);
  channel.close();
  EXPECT_EQ(channel.receive_all(), (std::vector<int>{5}));  // held values outlast the close
  EXPECT_TRUE(channel.receive_all().empty());
}

TEST(SidecarChannel, FullChannelMakesSendersWaitButAnEmptyOneAdmitsAnyGroup) {
  GroupChannel<int> channel({4, 100});
  // Larger than both bounds, into an empty channel: admitted at once.
  EXPECT_TRUE(channel.send(std::vector<int>(10, 7), 1000));

  std::atomic<bool> sent{false};
  std::thread sender([&] {
    EXPECT_TRUE(channel.send({8}, 1));
    sent = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(sent.load());  // waits while the channel is over its bounds
  EXPECT_EQ(channel.receive_all().size(), 10u);
  ASSERT_TRUE(wait_until([&] { return sent.load(); }));
  sender.join();
  EXPECT_EQ(channel.receive_all(), (std::vector<int>{8}));

  // Within the bounds, groups join what is held.
  EXPECT_TRUE(channel.send({1, 2}, 50));
  EXPECT_TRUE(channel.send({3, 4}, 50));
  EXPECT_EQ(channel.receive_all(), (std::vector<int>{1, 2, 3, 4}));
}

TEST(SidecarChannel, ReleasedReceiverDropsValuesAndFreesWaitingSenders) {
  GroupChannel<int> channel({1, 100});
  channel.send(1);
  std::atomic<int> result{-1};
  std::thread sender([&] { result = channel.send(2) ? 1 : 0; });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  channel.release_receiver();
  ASSERT_TRUE(wait_until([&] { return result.load() != -1; }));
  sender.join();
  EXPECT_EQ(result.load(), 0);
  EXPECT_FALSE(channel.send(3));
}

TEST(SidecarChannel, ReceiverWaitsForTheFirstValueOrTheClose) {
  GroupChannel<int> channel;
  std::vector<int> got;
  std::thread receiver([&] { got = channel.receive_all(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  channel.send({9, 10}, 2);
  receiver.join();
  EXPECT_EQ(got, (std::vector<int>{9, 10}));

  std::thread closing([&] { got = channel.receive_all(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  channel.close();
  closing.join();
  EXPECT_TRUE(got.empty());
}

}  // namespace
}  // namespace qvl
