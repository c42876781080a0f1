/*
 * Exercises the worker and its undo guard through what a caller can observe: replies, undo counts
 * and the log. The tests use a reply's wait as their synchronisation point, since it returns only
 * after the job has finished or has been dropped. That lets them check counters and recorded steps
 * right afterwards, without sleeping.
 */
#include "korvale-desktop/desk/keychain_jobs/worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "diag/logging.h"
#include "diag/testing/logged.h"
#include "korvale-desktop/desk/keychain_jobs/unfinished.h"
#include "platform/sys/thread.h"
#include "test_support/test_support.h"

namespace korvale_desktop::desk::keychain_jobs {
namespace {

namespace fs = std::filesystem;
using test_support::TempDir;

using diag::testing::logged;

// A door a job waits at until the test opens it.
class Gate {
 public:
  void open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    changed_.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex_);
    // The predicate covers a gate opened before the job gets here: the wait then returns at once
    // instead of missing the notification.
    changed_.wait(lock, [&] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

TEST(KeychainWorker, RunsItsJobsOneAtATimeInTheOrderQueuedOnAThreadOfItsName) {
  Worker worker("accounts-test");
  Gate gate;
  std::mutex mutex;
  std::vector<std::string> steps;
  std::atomic<int> inside{0};
  auto job = [&](int n) {
    return [&, n] {
      // The count before this job entered: 0 means it is alone. Had job 3 come in while another
      // was still inside, it would record "overlap 3" and fail the comparison of steps.
      const int was = inside.fetch_add(1);
      if (n == 0) gate.wait();  // the rest queue up behind the first
      {
        std::lock_guard lock(mutex);
        steps.push_back((was == 0 ? "start " : "overlap ") + std::to_string(n));
      }
      inside.fetch_sub(1);
      return sys::thread_name();
    };
  };
  std::vector<Reply<std::string>> replies;
  for (int n = 0; n < 6; ++n) replies.push_back(worker.run<std::string>(job(n)));
  // Job 0 is still held at the gate, so the last job cannot have run yet, however fast the worker
  // is.
  EXPECT_FALSE(replies.back().ready()) << "run only queues";
  gate.open();
  // Each job hands back the name of the thread it ran on. Once all six replies are in, no job
  // touches steps any more, so it is read below without the mutex.
  for (auto& reply : replies) EXPECT_EQ(reply.wait(), "accounts-test");
  EXPECT_EQ(steps, (std::vector<std::string>{"start 0", "start 1", "start 2", "start 3", "start 4", "start 5"}));
}

TEST(KeychainWorker, AJobThatThrowsIsUndoneAndLoggedAndTheNextJobStillRuns) {
  TempDir temp;
  diag::init_logging_with_files("info", {}, temp / "logs", "test");
  Worker worker("accounts-test");
  std::atomic<int> undone{0};
  auto thrown = worker.run<int>([guard = Unfinished([&] { ++undone; })]() mutable -> int {
    throw std::runtime_error("the keychain library threw");
  });
  // The worker closes this reply when it drops the job, after logging the throw and running the
  // guard's undo. The count and the log line are therefore settled once wait returns.
  EXPECT_EQ(thrown.wait(), std::nullopt) << "the reply closes without a value";
  EXPECT_EQ(undone.load(), 1) << "the undo ran before the reply closed";

  auto next = worker.run<int>([guard = Unfinished([&] { ++undone; })]() mutable {
    guard.disarm();
    return 7;
  });
  EXPECT_EQ(next.wait(), 7);
  EXPECT_EQ(undone.load(), 1) << "a finished job undoes nothing";
  const std::string log = logged(temp / "logs");
  EXPECT_NE(log.find("a keychain job panicked worker=accounts-test"), std::string::npos) << log;
}

TEST(KeychainWorker, AWorkerWhoseThreadCannotStartDropsEveryJobUnrunAndTriesNoMore) {
  TempDir temp;
  diag::init_logging_with_files("info", {}, temp / "logs", "test");
  int starts = 0;
  // Stands in for start_thread and refuses the thread. Everything then happens on the test's own
  // thread, which is why plain ints and a bool are enough here.
  Worker worker("no-thread", [&](const std::string&, std::function<void()>) -> std::optional<std::thread> {
    ++starts;
    return std::nullopt;
  });
  int undone = 0;
  bool ran = false;
  // The first round makes the one attempt to start a thread; the second finds it already made, so
  // starts stays at 1 while undone and the log lines reach 2.
  for (int k = 0; k < 2; ++k) {
    auto reply = worker.run<int>([&, guard = Unfinished([&] { ++undone; })]() mutable {
      ran = true;
      guard.disarm();
      return 1;
    });
    EXPECT_TRUE(reply.ready()) << "closed at once, never waited on";
    EXPECT_EQ(reply.wait(), std::nullopt);
  }
  EXPECT_FALSE(ran);
  EXPECT_EQ(undone, 2);
  EXPECT_EQ(starts, 1);
  const std::string log = logged(temp / "logs");
  size_t said = 0;
  for (size_t at = log.find("keychain worker not running worker=no-thread"); at != std::string::npos;
       at = log.find("keychain worker not running worker=no-thread", at + 1)) {
    ++said;
  }
  EXPECT_EQ(said, 2u) << log;
}

TEST(KeychainUnfinished, UndoesOnlyWhileArmedAndOnlyOnce) {
  int undone = 0;
  { Unfinished guard([&] { ++undone; }); }
  EXPECT_EQ(undone, 1);
  {
    Unfinished guard([&] { ++undone; });
    guard.disarm();
  }
  EXPECT_EQ(undone, 1);
  {
    Unfinished first([&] { ++undone; });
    // The move empties first, so of the two guards leaving this scope only moved runs the undo,
    // taking the count from 1 to 2.
    Unfinished moved(std::move(first));
  }
  // The last guard's undo throws. An exception leaving a destructor would terminate the program,
  // so reaching the end of the test is itself the check.
  EXPECT_EQ(undone, 2) << "a moved guard undoes once";
  { Unfinished guard([&] { throw std::runtime_error("undo failed"); }); }
}

}  // namespace
}  // namespace korvale_desktop::desk::keychain_jobs
