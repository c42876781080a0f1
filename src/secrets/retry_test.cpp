/*
 * Checks the retry rules of both waits on a clock moved by hand, and their time-outs with calls
 * that hang on a promise. The lambdas count their runs, which tells a remembered answer from a new
 * attempt. The two hanging tests do spend real time, one second each, because a condition
 * variable's wait takes no notice of the fake clock. They run the slow call on a second thread,
 * wait until it has started, ask again from the main thread, then release it and join before
 * reading the thread's result.
 */
#include "secrets/retry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>

namespace secrets::retry {
namespace {

using namespace std::chrono_literals;

// A clock the test moves by hand, so the retry intervals take no real time.
struct FakeClock {
  // Starts well above the epoch so that a test can step back and still have a positive time: with
  // nanosecond ticks this is 1,000 s, and the largest step back is 120 s.
  std::atomic<TimePoint::rep> ticks{TimePoint{}.time_since_epoch().count() + 1'000'000'000'000};
  // The function returned points at this object, so the clock must outlive the store that reads
  // it; each test declares it first, which destroys it last.
  Clock clock() {
    return [this] { return TimePoint(TimePoint::duration(ticks.load())); };
  }
  void advance(std::chrono::steady_clock::duration by) { ticks += by.count(); }
};

struct Handle {
  int id;
};

TEST(SecretsRetry, AFailedOpenIsRememberedForTheIntervalOfEachRule) {
  FakeClock clock;
  int attempts = 0;
  Retry<Handle> store([&]() -> std::expected<std::shared_ptr<Handle>, StoreFailure> {
    ++attempts;
    return std::unexpected(StoreFailure{StoreFailure::Kind::Platform, "no bus"});
  }, clock.clock());

  EXPECT_EQ(store.get_with_open(false).error().text, "no bus");
  // One second short of the 60 s interval, so the next call gets the stored failure.
  clock.advance(59s);
  EXPECT_EQ(store.get_with_open(false).error().text, "no bus");
  EXPECT_EQ(attempts, 1) << "a second call within 60 s makes no new attempt";

  // The readiness rule tries again after 2 s (here, 59 s have passed).
  EXPECT_EQ(store.get_with_open(true).error().text, "no bus");
  // This attempt failed too and moved the start of the interval to 59 s on the test's time line.
  EXPECT_EQ(attempts, 2);
  clock.advance(1s);
  EXPECT_EQ(store.get_with_open(true).error().text, "no bus");
  EXPECT_EQ(attempts, 2) << "within 2 s of the last attempt";
  // Now at 62 s, 3 s after the attempt at 59 s. The call turned away at 60 s did not restart the
  // interval, since only a real attempt sets its start.
  clock.advance(2s);
  EXPECT_FALSE(store.get_with_open(true));
  EXPECT_EQ(attempts, 3);

  // Exactly 60 s is enough, because only a gap smaller than the interval is too soon.
  clock.advance(60s);
  EXPECT_FALSE(store.get_with_open(false));
  EXPECT_EQ(attempts, 4);
}

TEST(SecretsRetry, AClockThatWentBackCountsAsTooSoon) {
  FakeClock clock;
  int attempts = 0;
  Retry<Handle> store([&]() -> std::expected<std::shared_ptr<Handle>, StoreFailure> {
    ++attempts;
    return std::unexpected(StoreFailure{StoreFailure::Kind::Platform, "no bus"});
  }, clock.clock());
  ASSERT_FALSE(store.get_with_open(false));
  // The time is now 120 s before the failed attempt, so even the short interval of the prompting
  // call has not passed.
  clock.advance(-std::chrono::steady_clock::duration(120s));
  EXPECT_EQ(store.get_with_open(true).error().text, "no bus");
  EXPECT_EQ(attempts, 1);
}

TEST(SecretsRetry, AnOpenThatThrowsIsAFailureWithItsOwnText) {
  FakeClock clock;
  Retry<Handle> store([]() -> std::expected<std::shared_ptr<Handle>, StoreFailure> {
    // The exception is caught while the lock is free, and the opening flag is cleared after it;
    // otherwise the second call below would wait for an open that had already ended.
    throw std::runtime_error("boom");
  }, clock.clock());
  const auto failed = store.get_with_open(false);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, StoreFailure::Kind::Other);
  EXPECT_EQ(failed.error().text, "opening the keychain failed");
  EXPECT_EQ(store.get_with_open(false).error().text, "opening the keychain failed") << "remembered";
}

TEST(SecretsRetry, AnOpenStoreIsSharedAndDroppedOnlyByAFailureOnItsOwnGeneration) {
  FakeClock clock;
  int attempts = 0;
  Retry<Handle> store([&]() -> std::expected<std::shared_ptr<Handle>, StoreFailure> {
    ++attempts;
    // The id is the attempt's number, so a test can tell which open made a store.
    return std::make_shared<Handle>(Handle{attempts});
  }, clock.clock());

  auto first = store.get_with_open(false);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->generation, 1u);
  auto again = store.get_with_open(false);
  EXPECT_EQ(again->store, first->store);
  EXPECT_EQ(attempts, 1);

  // A failure on the open store drops it, and the next call opens a new
  // one at once, without waiting out an interval: the connection broke, no
  // open failed (a keyring daemon that restarted answers the new one).
  store.drop(1, {StoreFailure::Kind::Platform, "the service went away"});
  auto reopened = store.get_with_open(false);
  ASSERT_TRUE(reopened);
  // A drop leaves the generation as it is and the next open raises it from 1 to 2, so a number is
  // not used twice and late news can be told from current news.
  EXPECT_EQ(reopened->generation, 2u);
  EXPECT_EQ(reopened->store->id, 2);

  // A thread that still used the first store does not drop the new one.
  store.drop(1, {StoreFailure::Kind::Platform, "late news about the old store"});
  auto kept = store.get_with_open(false);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->generation, 2u);
  // The late drop carried generation 1 while 2 is open, so it changed nothing and no third attempt
  // was needed.
  EXPECT_EQ(attempts, 2);
}

// When the service is gone for good, the open after the drop fails and the
// usual intervals hold from that failed open.
TEST(SecretsRetry, AnOpenThatFailsAfterADropWaitsOutTheInterval) {
  FakeClock clock;
  int attempts = 0;
  bool service = true;
  Retry<Handle> store([&]() -> std::expected<std::shared_ptr<Handle>, StoreFailure> {
    ++attempts;
    if (!service) return std::unexpected(StoreFailure{StoreFailure::Kind::Platform, "no service"});
    return std::make_shared<Handle>(Handle{attempts});
  }, clock.clock());
  ASSERT_TRUE(store.get_with_open(false));
  // The opener reads this variable by reference, so its next run fails.
  service = false;
  store.drop(1, {StoreFailure::Kind::Platform, "the service went away"});
  // The text comes from the new open, which ran at once and replaced the reason given to the drop.
  EXPECT_EQ(store.get_with_open(false).error().text, "no service");
  EXPECT_EQ(attempts, 2);
  clock.advance(59s);
  EXPECT_EQ(store.get_with_open(false).error().text, "no service");
  EXPECT_EQ(attempts, 2) << "within 60 s of the failed open";
  service = true;
  // 59 s and 2 s make 61 s since the failed open, past the 60 s interval.
  clock.advance(2s);
  EXPECT_TRUE(store.get_with_open(false));
  EXPECT_EQ(attempts, 3);
}

TEST(SecretsRetry, WaitersOfAHangingOpenGiveUpAfterTheTimeOutAndItsLaterSuccessCounts) {
  FakeClock clock;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> started;
  Retry<Handle> store(
      [&]() -> std::expected<std::shared_ptr<Handle>, StoreFailure> {
        // A promise can be set only once, so a second run of the opener would throw here and show
        // up as a failure of kind Other.
        started.set_value();
        released.wait();
        return std::make_shared<Handle>(Handle{1});
      },
      clock.clock(), 1s);

  std::expected<Retry<Handle>::Opened, StoreFailure> first_result = std::unexpected(StoreFailure{});
  std::thread first([&] { first_result = store.get_with_open(false); });
  // Without this wait the main thread might come first and run the hanging opener itself, with
  // nobody left to release it.
  started.get_future().wait();

  const std::string timed_out = "the keychain did not answer within 1 s; restart Korvale if this lasts";
  const auto waited = store.get_with_open(false);
  ASSERT_FALSE(waited);
  EXPECT_EQ(waited.error().kind, StoreFailure::Kind::NoAnswer);
  EXPECT_EQ(waited.error().text, timed_out);
  // Later callers get the same text at once while the open still hangs.
  EXPECT_EQ(store.get_with_open(false).error().text, timed_out);

  release.set_value();
  first.join();
  // The thread that ran the open gets its store although a waiter had recorded NoAnswer meanwhile;
  // the success also clears that error for later callers.
  ASSERT_TRUE(first_result);
  auto later = store.get_with_open(false);
  ASSERT_TRUE(later);
  EXPECT_EQ(later->store, first_result->store);
}

TEST(SecretsChecked, AnAnswerIsReusedWhileFreshAndAskedAgainAfter) {
  FakeClock clock;
  int checks = 0;
  bool answer = false;
  Checked<bool> locked([&] { ++checks; return answer; }, true, clock.clock());

  EXPECT_FALSE(locked.get());
  answer = true;
  clock.advance(1900ms);
  EXPECT_FALSE(locked.get()) << "an answer younger than 2 s is reused";
  EXPECT_EQ(checks, 1);
  // From 1.9 s after the answer to 8.1 s before it.
  clock.advance(-std::chrono::steady_clock::duration(10s));
  EXPECT_FALSE(locked.get()) << "a clock that went back makes the answer fresh";
  EXPECT_EQ(checks, 1);
  // 3.9 s after the answer, which is past the 2 s of freshness.
  clock.advance(12s);
  EXPECT_TRUE(locked.get());
  EXPECT_EQ(checks, 2);
}

TEST(SecretsChecked, ACheckThatThrowsGivesTheFallback) {
  FakeClock clock;
  Checked<bool> locked([]() -> bool { throw std::runtime_error("no bus"); }, true, clock.clock());
  EXPECT_TRUE(locked.get());
}

TEST(SecretsChecked, AWaiterOfAHangingCheckGetsTheFallback) {
  FakeClock clock;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> started;
  // The answer stays fresh for 2 s and a waiter gives up after 1 s of real time.
  Checked<bool> locked(
      [&] {
        started.set_value();
        released.wait();
        return false;
      },
      true, clock.clock(), 2s, 1s);

  // Starts as the opposite of what the check returns, so a false below proves that the thread
  // stored its answer.
  bool first_answer = true;
  std::thread first([&] { first_answer = locked.get(); });
  started.get_future().wait();
  EXPECT_TRUE(locked.get()) << "the fallback: locked";
  release.set_value();
  first.join();
  EXPECT_FALSE(first_answer);
  // The waiter's fallback was returned but not stored, so it does not hide the real answer; the
  // clock has not moved, so that answer is still fresh.
  EXPECT_FALSE(locked.get()) << "the finished check's answer, reused";
}

}  // namespace
}  // namespace secrets::retry
