/*
 * Checks the worker's two promises with real threads: a job is taken only while the thread waits
 * for one, and the last handle to go waits for the running job. Promises and futures hold a job at
 * a known point, so being busy doesn't depend on timing.
 */
#include "korvale-desktop/machines/relay_keeper/worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "platform/sys/thread.h"
#include "test_support/test_support.h"

namespace korvale_desktop::machines::relay_keeper {
namespace {

TEST(RelayWorker, RunsOneJobAtATimeOnItsNamedThread) {
  const Worker worker("korvale-relay-background");
  ASSERT_TRUE(worker.running());
  std::promise<void> go;
  std::shared_future<void> gate = go.get_future().share();
  std::promise<std::string> name;
  // The job reports its thread's name and then blocks on the gate, so once the name arrives the
  // worker is known to be busy.
  ASSERT_TRUE(worker.offer([&name, gate] {
    name.set_value(sys::thread_name());
    gate.wait();
  })) << "a new worker takes its first job";
  EXPECT_EQ(name.get_future().get(), "korvale-relay-b") << "the kernel keeps 15 bytes";
  EXPECT_FALSE(worker.offer([] { ADD_FAILURE() << "a job handed to a busy worker ran"; }));
  go.set_value();
  std::atomic<bool> second{false};
  while (!worker.offer([&second] { second = true; })) std::this_thread::yield();
  while (!second) std::this_thread::yield();
}

// The thread is its copies' own: the last one to go waits for the job it
// runs and joins it, so no worker thread outlives its last handle.
TEST(RelayWorker, TheLastCopyToGoWaitsForItsJobAndJoinsTheThread) {
  // Counts by the name cut to 15 bytes, "korvale-relay-t" for "korvale-relay-test", and compares
  // with the count from before, so other threads of that name don't matter.
  const size_t before = test_support::threads_named("korvale-relay-t");
  std::atomic<bool> finished{false};
  {
    const Worker worker("korvale-relay-test");
    const Worker copy = worker;
    std::promise<void> began;
    ASSERT_TRUE(worker.offer([&] {
      began.set_value();
      // Keeps the job running while the scope ends, so that a destructor that didn't wait would
      // leave finished false.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      finished = true;
    }));
    began.get_future().wait();
  }
  EXPECT_TRUE(finished) << "dropping the last copy waited for its job";
  EXPECT_TRUE(test_support::wait_until([&] { return test_support::threads_named("korvale-relay-t") == before; }));
}

}  // namespace
}  // namespace korvale_desktop::machines::relay_keeper
