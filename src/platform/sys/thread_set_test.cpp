#include "platform/sys/thread_set.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "platform/sys/pipe.h"
#include "test_support/test_support.h"

namespace sys {
namespace {

using namespace std::chrono_literals;

TEST(ThreadSet, JoinWaitsForEveryThreadAndThoseTheyStart) {
  ThreadSet threads;
  std::atomic<int> done{0};
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(threads.spawn("korvale-test", [&] {
      // A thread of the set starts another; join() waits for that one too.
      ASSERT_TRUE(threads.spawn("korvale-test", [&] {
        std::this_thread::sleep_for(20ms);
        done.fetch_add(1);
      }));
      done.fetch_add(1);
    }));
  }
  threads.join();
  EXPECT_EQ(done.load(), 8);
  EXPECT_EQ(threads.running(), 0u);
}

TEST(ThreadSet, WhatABodyHoldsIsReleasedBeforeItsEndIsCounted) {
  ThreadSet threads;
  auto held = std::make_shared<int>(1);
  std::weak_ptr<int> watch = held;
  ASSERT_TRUE(threads.spawn("korvale-test", [held = std::move(held)] { (void)held; }));
  ASSERT_TRUE(threads.wait_idle_until(std::chrono::steady_clock::now() + 20s));
  EXPECT_TRUE(watch.expired());
}

// A blocked read that polls the stop descriptor ends at stop(), and the
// stopped set starts nothing more.
TEST(ThreadSet, StopWakesAReadThatPollsItsDescriptor) {
  auto pipe = make_pipe();
  ASSERT_TRUE(pipe);
  ThreadSet threads;
  std::promise<bool> woken;
  ASSERT_TRUE(threads.spawn("korvale-test", [&, fd = pipe->read_end.get()] {
    pollfd fds[2] = {{fd, POLLIN, 0}, {threads.stop_fd(), POLLIN, 0}};
    ::poll(fds, 2, -1);
    woken.set_value((fds[1].revents & POLLIN) != 0);
  }));
  EXPECT_FALSE(threads.wait_idle_until(std::chrono::steady_clock::now() + 50ms)) << "nothing was written";
  threads.stop();
  threads.join();
  EXPECT_TRUE(woken.get_future().get());
  EXPECT_TRUE(threads.stopped());
  bool ran = false;
  const auto refused = threads.spawn("korvale-test", [&] { ran = true; });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code(), ECANCELED);
  EXPECT_EQ(refused.error().text(), "no new threads: stopping");
  threads.join();
  EXPECT_FALSE(ran);
}

TEST(ThreadSet, StopWithinEndsAtTheStopOrAfterItsTime) {
  ThreadSet threads;
  EXPECT_FALSE(stop_within(threads.stop_fd(), 10ms));
  EXPECT_FALSE(stop_within(threads.stop_fd(), 0ms));
  threads.stop();
  EXPECT_TRUE(stop_within(threads.stop_fd(), 20s));
  // Without a wait it only looks, and still sees the stop.
  EXPECT_TRUE(stop_within(threads.stop_fd(), 0ms));
}

// A blocking read of a thread the owner must be able to end: data, an end
// of stream and the stop each end the wait, the stop winning when both
// came; without a stop descriptor only the data does.
TEST(ThreadSet, ReadableBeforeStopTellsTheDataFromTheStop) {
  auto data = make_pipe();
  ASSERT_TRUE(data);
  ThreadSet threads;
  ASSERT_EQ(::write(data->write_end.get(), "x", 1), 1);
  EXPECT_TRUE(readable_before_stop(data->read_end.get(), threads.stop_fd()));
  EXPECT_TRUE(readable_before_stop(data->read_end.get(), -1));
  threads.stop();
  EXPECT_FALSE(readable_before_stop(data->read_end.get(), threads.stop_fd())) << "the stop wins";

  auto ended = make_pipe();
  ASSERT_TRUE(ended);
  ended->write_end.reset();
  ThreadSet running;
  EXPECT_TRUE(readable_before_stop(ended->read_end.get(), running.stop_fd())) << "an end of stream is for the read";

  // A thread blocked on a silent pipe ends at its set's stop.
  auto silent = make_pipe();
  ASSERT_TRUE(silent);
  std::promise<bool> woke;
  ASSERT_TRUE(running.spawn("korvale-test", [&, fd = silent->read_end.get(), stop = running.stop_fd()] {
    woke.set_value(readable_before_stop(fd, stop));
  }));
  running.stop();
  running.join();
  EXPECT_FALSE(woke.get_future().get());
}

// Threads that have ended are joined when the next one starts, so a set
// that serves many short jobs never keeps them all.
TEST(ThreadSet, EndedThreadsDoNotPileUp) {
  ThreadSet threads;
  for (int i = 0; i < 200; ++i) {
    ASSERT_TRUE(threads.spawn("korvale-test", [] {}));
    ASSERT_TRUE(threads.wait_idle_until(std::chrono::steady_clock::now() + 20s));
  }
  EXPECT_EQ(threads.running(), 0u);
}

// A thread stuck in a read that never looks at the stop descriptor does not
// hold up the owner's end for ever: it is let go and named, the others are
// joined, and a later join() does not wait for it either.
TEST(ThreadSet, JoinUntilLetsGoAThreadStuckPastTheDeadline) {
  auto pipe = make_pipe();
  ASSERT_TRUE(pipe);
  auto threads = std::make_unique<ThreadSet>();
  std::atomic<bool> quick_done{false};
  std::atomic<bool> stuck_done{false};
  ASSERT_TRUE(threads->spawn("korvale-quick", [&] { quick_done = true; }));
  ASSERT_TRUE(threads->spawn("korvale-stuck", [&, fd = pipe->read_end.get()] {
    char byte = 0;
    (void)!::read(fd, &byte, 1);
    stuck_done = true;
  }));
  threads->stop();
  EXPECT_EQ(threads->join_until(std::chrono::steady_clock::now() + 100ms), std::vector<std::string>{"korvale-stuck"});
  EXPECT_TRUE(quick_done.load());
  threads->join();
  threads.reset();
  EXPECT_FALSE(stuck_done.load());
  // Let go, it still ends on its own once its read returns.
  ASSERT_TRUE(write_all(pipe->write_end.get(), "x"));
  EXPECT_TRUE(test_support::wait_until([&] { return stuck_done.load(); }));
  // With nothing stuck, nothing is let go.
  ThreadSet calm;
  ASSERT_TRUE(calm.spawn("korvale-quick", [] {}));
  EXPECT_TRUE(calm.join_until(std::chrono::steady_clock::now() + 20s).empty());
}

// The last owner of a set can be one of its own threads: that thread is let
// go instead of waiting for itself, and every other thread is still joined.
TEST(ThreadSet, ASetDestroyedByItsOwnThreadDoesNotWaitForThatThread) {
  auto threads = std::make_shared<ThreadSet>();
  std::atomic<bool> other_done{false};
  ASSERT_TRUE(threads->spawn("korvale-test", [&] {
    std::this_thread::sleep_for(20ms);
    other_done = true;
  }));
  std::promise<void> started;
  std::promise<void> destroyed;
  auto* raw = threads.get();
  ASSERT_TRUE(raw->spawn("korvale-test", [&, go = started.get_future(), last = std::move(threads)]() mutable {
    go.wait();
    last.reset();
    destroyed.set_value();
  }));
  started.set_value();
  auto ended = destroyed.get_future();
  ASSERT_EQ(ended.wait_for(20s), std::future_status::ready);
  EXPECT_TRUE(other_done.load());
}

}  // namespace
}  // namespace sys
