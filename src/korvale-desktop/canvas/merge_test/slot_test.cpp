#include "korvale-desktop/canvas/merge_test/merge_test.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace korvale_desktop::canvas::merge_test {
namespace {

Running record(std::string workspace, std::string canvas, std::string layer) {
  return Running{std::move(workspace), std::move(canvas), std::move(layer), std::make_shared<std::atomic<bool>>(false)};
}

// Each test has a slot of its own, empty at first.
struct EmptySlot : ::testing::Test {
  Slot slot;
};

TEST_F(EmptySlot, OneTestHoldsTheSlotUntilItIsCleared) {
  EXPECT_FALSE(slot.request_stop());  // nothing runs: nothing to stop
  Running first = record("w1", "c1", "Fix login");
  auto stop = first.stop;
  ASSERT_TRUE(slot.claim(first));
  // A second test, of this canvas or any other, is refused and changes nothing.
  EXPECT_FALSE(slot.claim(record("w1", "c1", "Docs")));
  EXPECT_FALSE(slot.claim(record("w2", "c9", "Other")));
  auto now = slot.running();
  ASSERT_TRUE(now.has_value());
  EXPECT_EQ(now->layer, "Fix login");
  EXPECT_EQ(now->stop, stop);  // the copy shares the flag

  struct Case {
    std::string workspace, canvas;
    bool busy;
  };
  for (const Case& c : {Case{"w1", "c1", true}, Case{"w1", "c2", false}, Case{"w2", "c1", false},
                        Case{"w1c", "1", false}, Case{"", "", false}}) {
    EXPECT_EQ(slot.busy(c.workspace, c.canvas), c.busy) << c.workspace << " " << c.canvas;
  }

  EXPECT_FALSE(stop->load());
  EXPECT_TRUE(slot.request_stop());
  EXPECT_TRUE(stop->load());
  // Stopping asks; the slot stays held until the result is in.
  EXPECT_TRUE(slot.busy("w1", "c1"));

  slot.clear();
  EXPECT_FALSE(slot.running().has_value());
  EXPECT_FALSE(slot.busy("w1", "c1"));
  EXPECT_TRUE(slot.claim(record("w2", "c9", "Other")));
}

TEST_F(EmptySlot, TheEndOfOneTestNeverFreesTheNext) {
  Running first = record("w1", "c1", "A");
  ASSERT_TRUE(slot.claim(first));
  slot.release(first.stop);
  EXPECT_FALSE(slot.running().has_value());
  Running second = record("w1", "c1", "B");
  ASSERT_TRUE(slot.claim(second));
  slot.release(first.stop);  // the first test's late clean-up
  ASSERT_TRUE(slot.running().has_value());
  EXPECT_EQ(slot.running()->layer, "B");
  slot.release(second.stop);
  EXPECT_FALSE(slot.running().has_value());
}

TEST_F(EmptySlot, ThreadsRacingForTheSlotLeaveExactlyOneHolder) {
  constexpr int kThreads = 8;
  std::atomic<int> won{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      if (slot.claim(record("w", "c", std::to_string(i)))) ++won;
      for (int k = 0; k < 200; ++k) {
        (void)slot.running();
        (void)slot.busy("w", "c");
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(won.load(), 1);
  EXPECT_TRUE(slot.busy("w", "c"));
}

}  // namespace
}  // namespace korvale_desktop::canvas::merge_test
