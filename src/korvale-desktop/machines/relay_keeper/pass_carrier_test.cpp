#include "korvale-desktop/machines/relay_keeper/pass_carrier.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/sys/thread.h"
#include "test_support/test_support.h"

namespace korvale_desktop::machines::relay_keeper {
namespace {

using IfBusy = PassCarrier::IfBusy;

// A pass that tells when it began and waits to be let go.
struct HeldPass {
  std::promise<void> go;
  std::shared_future<void> gate = go.get_future().share();
  std::promise<std::string> began;

  PassCarrier::Pass pass() {
    return [this] {
      began.set_value(sys::thread_name());
      gate.wait();
    };
  }
};

TEST(PassCarrier, RunsOnItsNamedThreadStartedByTheFirstPass) {
  const size_t before = test_support::threads_named("korvale-relay-p");
  PassCarrier passes("korvale-relay-pass");
  EXPECT_EQ(test_support::threads_named("korvale-relay-p"), before) << "no thread before a pass";
  EXPECT_FALSE(passes.busy());
  HeldPass held;
  ASSERT_TRUE(passes.carry(held.pass(), IfBusy::Skip));
  EXPECT_EQ(held.began.get_future().get(), "korvale-relay-p") << "the kernel keeps 15 bytes";
  EXPECT_TRUE(passes.busy());
  held.go.set_value();
  EXPECT_TRUE(test_support::wait_until([&] { return !passes.busy(); }));
}

// While one pass runs, a heartbeat's ask is dropped and told asks fold into
// one run of the last of them, right after the running one.
TEST(PassCarrier, WhileAPassRunsSkippedAsksDropAndToldOnesFoldIntoTheLast) {
  struct Case {
    const char* name;
    std::vector<IfBusy> asks;
    std::vector<int> after;  // which asks run once the first ends, in order
  };
  const std::vector<Case> cases = {
      {"a heartbeat", {IfBusy::Skip}, {}},
      {"a told item", {IfBusy::RunAfter}, {0}},
      {"three told items", {IfBusy::RunAfter, IfBusy::RunAfter, IfBusy::RunAfter}, {2}},
      {"a heartbeat after a told item", {IfBusy::RunAfter, IfBusy::Skip}, {0}},
      {"a told item after a heartbeat", {IfBusy::Skip, IfBusy::RunAfter}, {1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int> ran;
    std::atomic<bool> last_done{false};
    {
      PassCarrier passes("korvale-relay-test");
      HeldPass held;
      ASSERT_TRUE(passes.carry(held.pass(), IfBusy::Skip));
      held.began.get_future().wait();
      for (size_t i = 0; i < c.asks.size(); ++i) {
        const bool taken = passes.carry(
            [&ran, &last_done, i] {
              ran.push_back(static_cast<int>(i));
              last_done = true;
            },
            c.asks[i]);
        EXPECT_EQ(taken, c.asks[i] == IfBusy::RunAfter) << "ask " << i;
      }
      held.go.set_value();
      if (!c.after.empty()) {
        ASSERT_TRUE(test_support::wait_until([&] { return last_done.load(); }));
      }
      ASSERT_TRUE(test_support::wait_until([&] { return !passes.busy(); }));
    }
    EXPECT_EQ(ran, c.after);
  }
}

// Dropping the carrier waits for the pass it runs, drops the one waiting
// its turn and joins the thread.
TEST(PassCarrier, DroppedItWaitsForThePassItRunsAndJoinsItsThread) {
  const size_t before = test_support::threads_named("korvale-relay-t");
  std::atomic<bool> finished{false};
  std::atomic<bool> waiting_ran{false};
  {
    PassCarrier passes("korvale-relay-test");
    std::promise<void> began;
    ASSERT_TRUE(passes.carry(
        [&] {
          began.set_value();
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
          finished = true;
        },
        IfBusy::Skip));
    began.get_future().wait();
    ASSERT_TRUE(passes.carry([&] { waiting_ran = true; }, IfBusy::RunAfter));
  }
  EXPECT_TRUE(finished) << "dropping it waited for the running pass";
  EXPECT_FALSE(waiting_ran) << "the pass waiting its turn was dropped";
  EXPECT_TRUE(test_support::wait_until([&] { return test_support::threads_named("korvale-relay-t") == before; }));
}

// A carrier moved into another place keeps its thread and its passes.
TEST(PassCarrier, MovedItKeepsItsThread) {
  PassCarrier first("korvale-relay-test");
  std::atomic<int> runs{0};
  ASSERT_TRUE(first.carry([&] { ++runs; }, IfBusy::RunAfter));
  PassCarrier moved = std::move(first);
  ASSERT_TRUE(test_support::wait_until([&] { return runs.load() == 1 && !moved.busy(); }));
  ASSERT_TRUE(moved.carry([&] { ++runs; }, IfBusy::Skip));
  EXPECT_TRUE(test_support::wait_until([&] { return runs.load() == 2; }));
}

}  // namespace
}  // namespace korvale_desktop::machines::relay_keeper
