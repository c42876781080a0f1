/*
 * Exercises Channel and OneShot with real threads: order, capacity, closing, time-outs and dropped
 * ends. Where a test needs another thread to be blocked, it sleeps briefly first, then changes the
 * channel and joins the thread, so a missed wake-up shows as a hang rather than a failed check.
 * The OneShot tests rest on the same close rules, since a reply is a channel of capacity 1 that
 * either end closes when it goes away.
 */
#include "platform/sys/channel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace sys {
namespace {

using namespace std::chrono_literals;

TEST(Channel, KeepsFirstInFirstOutOrder) {
  Channel<int> channel;
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(channel.send(i));
  for (int i = 0; i < 100; ++i) EXPECT_EQ(channel.recv(), i);
  EXPECT_EQ(channel.try_recv(), std::nullopt);
}

TEST(Channel, BoundedSendWaitsUntilARecvMakesRoom) {
  Channel<int> channel(2);
  ASSERT_TRUE(channel.send(1));
  ASSERT_TRUE(channel.send(2));
  // Size 2 has reached capacity 2, so this 3 is dropped at once and the only 3 received later is
  // the thread's.
  EXPECT_FALSE(channel.try_send(3));

  std::atomic<bool> third_sent{false};
  std::thread sender([&] {
    EXPECT_TRUE(channel.send(3));
    third_sent = true;
  });
  // The sender cannot get through while the channel is full.
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(third_sent);
  EXPECT_EQ(channel.size(), 2u);

  // Taking the 1 leaves one value queued, and 1 < 2 lets the blocked send finish. The flag is set
  // after send returns, so it is certain only after the join.
  EXPECT_EQ(channel.recv(), 1);
  sender.join();
  EXPECT_TRUE(third_sent);
  EXPECT_EQ(channel.recv(), 2);
  EXPECT_EQ(channel.recv(), 3);
}

TEST(Channel, RemoveIfTakesOutWhatItAcceptsAndKeepsTheRestInOrder) {
  Channel<int> channel(4);
  for (int i = 1; i <= 4; ++i) ASSERT_TRUE(channel.send(i));
  std::thread sender([&] { EXPECT_TRUE(channel.send(5)); });  // waits: the channel is full
  // remove_if moves 2 and 4 out and slides 3 into the second slot, leaving 1, 3. The 5 can enter
  // only after that, so it comes last even if its thread starts late.
  const std::vector<int> removed = channel.remove_if([](int v) { return v % 2 == 0; });
  EXPECT_EQ(removed, (std::vector<int>{2, 4}));
  sender.join();  // the room made lets the waiting sender in
  EXPECT_EQ(channel.recv(), 1);
  EXPECT_EQ(channel.recv(), 3);
  EXPECT_EQ(channel.recv(), 5);
  EXPECT_TRUE(channel.remove_if([](int) { return true; }).empty());
}

TEST(Channel, CloseWakesBlockedSenderOfAFullChannel) {
  Channel<int> channel(1);
  ASSERT_TRUE(channel.send(1));
  std::thread sender([&] { EXPECT_FALSE(channel.send(2)); });
  // Makes it likely that the sender is already blocked; one that starts late finds the channel
  // closed and gets false too.
  std::this_thread::sleep_for(20ms);
  channel.close();
  sender.join();
  EXPECT_EQ(channel.recv(), 1);
  EXPECT_EQ(channel.recv(), std::nullopt);
}

TEST(Channel, CloseWakesEveryWaitingReceiverAndStillDrains) {
  Channel<std::string> channel;
  std::atomic<int> woken{0};
  std::vector<std::thread> receivers;
  for (int i = 0; i < 4; ++i) {
    receivers.emplace_back([&] {
      // Nothing is ever sent here, so only the close can end these waits. Waking a single receiver
      // would leave the others asleep and the joins below would hang.
      EXPECT_EQ(channel.recv(), std::nullopt);
      ++woken;
    });
  }
  std::this_thread::sleep_for(20ms);
  channel.close();
  for (auto& t : receivers) t.join();
  EXPECT_EQ(woken, 4);

  // Values queued before close are still delivered; sends after it fail.
  Channel<std::string> queued;
  ASSERT_TRUE(queued.send("a"));
  ASSERT_TRUE(queued.send("b"));
  queued.close();
  EXPECT_FALSE(queued.send("c"));
  EXPECT_FALSE(queued.try_send("c"));
  EXPECT_TRUE(queued.closed());
  EXPECT_EQ(queued.recv(), "a");
  EXPECT_EQ(queued.recv(), "b");
  EXPECT_EQ(queued.recv(), std::nullopt);
}

TEST(Channel, TimedReceiveTellsTimeoutFromClosed) {
  Channel<int> channel;
  RecvStatus status = RecvStatus::Ok;

  EXPECT_EQ(channel.recv_for(10ms, &status), std::nullopt);
  EXPECT_EQ(status, RecvStatus::Timeout);

  ASSERT_TRUE(channel.send(7));
  EXPECT_EQ(channel.recv_for(10ms, &status), 7);
  EXPECT_EQ(status, RecvStatus::Ok);

  channel.close();
  // The 7 was drained, so closed and empty holds at once and the call returns without using its
  // second.
  EXPECT_EQ(channel.recv_until(std::chrono::steady_clock::now() + 1s, &status), std::nullopt);
  EXPECT_EQ(status, RecvStatus::Closed);
}

TEST(Channel, TimedReceiveReturnsEarlyWhenClosedMeanwhile) {
  Channel<int> channel;
  std::thread closer([&] {
    std::this_thread::sleep_for(20ms);
    channel.close();
  });
  RecvStatus status = RecvStatus::Ok;
  // A generous limit: the close, not the limit, ends the wait.
  EXPECT_EQ(channel.recv_for(60s, &status), std::nullopt);
  EXPECT_EQ(status, RecvStatus::Closed);
  closer.join();
}

TEST(OneShot, DeliversOneValueAcrossThreads) {
  OneShot<std::string> reply;
  // Sender cannot be copied, so the lambda owns it by move, and it is mutable because send() gives
  // up the channel. The channel is closed right after the value is queued, yet wait() still drains
  // it.
  std::thread worker([sender = reply.sender()]() mutable { EXPECT_TRUE(sender.send("done")); });
  EXPECT_EQ(reply.wait(), "done");
  worker.join();
}

TEST(OneShot, DroppedSenderGivesNothing) {
  OneShot<int> reply;
  { auto sender = reply.sender(); }
  // The sender's destructor has already closed the channel, so the wait below ends with Closed
  // instead of running out its second.
  RecvStatus status = RecvStatus::Ok;
  EXPECT_EQ(reply.wait_for(1s, &status), std::nullopt);
  EXPECT_EQ(status, RecvStatus::Closed);
}

TEST(OneShot, SenderReplacedByAssignmentCountsAsDropped) {
  OneShot<int> first;
  OneShot<int> second;
  auto sender = first.sender();
  // Closes the first channel before taking over the second. The temporary is left without a
  // channel, so its destructor does not close the second one.
  sender = second.sender();
  RecvStatus status = RecvStatus::Ok;
  EXPECT_EQ(first.wait_for(1s, &status), std::nullopt);
  EXPECT_EQ(status, RecvStatus::Closed);
  EXPECT_TRUE(sender.send(5));
  EXPECT_EQ(second.wait(), 5);
}

TEST(OneShot, SendFailsOnceTheWaiterIsGone) {
  // Optional because a Sender has no default constructor and this one must outlive the OneShot in
  // the inner scope.
  std::optional<OneShot<int>::Sender> sender;
  {
    OneShot<int> reply;
    sender.emplace(reply.sender());
  }
  EXPECT_FALSE(sender->send(1));

  OneShot<int> replaced;
  auto replaced_sender = replaced.sender();
  replaced = OneShot<int>();
  EXPECT_FALSE(replaced_sender.send(2));
}

TEST(OneShot, SecondSendIsRefused) {
  OneShot<int> reply;
  auto sender = reply.sender();
  EXPECT_TRUE(sender.send(1));
  // The first send let go of the channel, so this one fails without touching the queued 1.
  EXPECT_FALSE(sender.send(2));
  EXPECT_EQ(reply.wait(), 1);
}

TEST(Channel, ManyProducersManyConsumersLoseAndDuplicateNothing) {
  constexpr int kProducers = 8;
  constexpr int kPerProducer = 5000;
  constexpr int kConsumers = 4;
  // Far smaller than the 40000 values sent, so that senders meet a full queue and both kinds of
  // waiting are exercised.
  Channel<int> channel(16);

  std::vector<std::vector<int>> seen(kConsumers);
  std::vector<std::thread> consumers;
  for (int c = 0; c < kConsumers; ++c) {
    // Each consumer appends only to its own seen[c], and `seen` is not resized while they run, so
    // no lock is needed.
    consumers.emplace_back([&, c] {
      while (auto value = channel.recv()) seen[c].push_back(*value);
    });
  }
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&, p] {
      // Gives every value a unique number from 0 to 39999: item 7 of producer 2 is 2 * 5000 + 7 =
      // 10007.
      for (int i = 0; i < kPerProducer; ++i) ASSERT_TRUE(channel.send(p * kPerProducer + i));
    });
  }
  for (auto& t : producers) t.join();
  // Must follow the producers' joins, or their sends would fail; without it the consumers would
  // wait forever once the queue is empty.
  channel.close();
  for (auto& t : consumers) t.join();

  std::vector<int> count(kProducers * kPerProducer, 0);
  for (const auto& values : seen) {
    // Each consumer sees every producer's values in the order they were sent.
    std::vector<int> last(kProducers, -1);
    for (int v : values) {
      ++count[v];
      // Splits the number again: 10007 / 5000 is producer 2 and 10007 % 5000 is item 7. Starting
      // from -1 lets item 0 pass.
      EXPECT_GT(v % kPerProducer, last[v / kPerProducer]);
      last[v / kPerProducer] = v % kPerProducer;
    }
  }
  for (int n : count) ASSERT_EQ(n, 1);
}

}  // namespace
}  // namespace sys
