#include "korvale-desktop/canvas/merge_test/merge_test.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace korvale_desktop::canvas::merge_test {
namespace {

Running record(std::string workspace, std::string canvas, std::string layer) {
  return Running{std::move(workspace), std::move(canvas), std::move(layer), std::make_shared<std::atomic<bool>>(false)};
}

// The slot is the program's: every test leaves it empty.
struct EmptySlot : ::testing::Test {
  void SetUp() override { ASSERT_FALSE(running().has_value()); }
  void TearDown() override { clear(); }
};

TEST_F(EmptySlot, OneTestHoldsTheSlotUntilItIsCleared) {
  EXPECT_FALSE(request_stop());  // nothing runs: nothing to stop
  Running first = record("w1", "c1", "Fix login");
  auto stop = first.stop;
  ASSERT_TRUE(claim(first));
  // A second test, of this canvas or any other, is refused and changes nothing.
  EXPECT_FALSE(claim(record("w1", "c1", "Docs")));
  EXPECT_FALSE(claim(record("w2", "c9", "Other")));
  auto now = running();
  ASSERT_TRUE(now.has_value());
  EXPECT_EQ(now->layer, "Fix login");
  EXPECT_EQ(now->stop, stop);  // the copy shares the flag

  struct Case {
    std::string workspace, canvas;
    bool busy;
  };
  for (const Case& c : {Case{"w1", "c1", true}, Case{"w1", "c2", false}, Case{"w2", "c1", false},
                        Case{"w1c", "1", false}, Case{"", "", false}}) {
    EXPECT_EQ(busy(c.workspace, c.canvas), c.busy) << c.workspace << " " << c.canvas;
  }

  EXPECT_FALSE(stop->load());
  EXPECT_TRUE(request_stop());
  EXPECT_TRUE(stop->load());
  // Stopping asks; the slot stays held until the result is in.
  EXPECT_TRUE(busy("w1", "c1"));

  clear();
  EXPECT_FALSE(running().has_value());
  EXPECT_FALSE(busy("w1", "c1"));
  EXPECT_TRUE(claim(record("w2", "c9", "Other")));
}

TEST_F(EmptySlot, TheEndOfOneTestNeverFreesTheNext) {
  Running first = record("w1", "c1", "A");
  ASSERT_TRUE(claim(first));
  release(first.stop);
  EXPECT_FALSE(running().has_value());
  Running second = record("w1", "c1", "B");
  ASSERT_TRUE(claim(second));
  release(first.stop);  // the first test's late clean-up
  ASSERT_TRUE(running().has_value());
  EXPECT_EQ(running()->layer, "B");
  release(second.stop);
  EXPECT_FALSE(running().has_value());
}

TEST_F(EmptySlot, ThreadsRacingForTheSlotLeaveExactlyOneHolder) {
  constexpr int kThreads = 8;
  std::atomic<int> won{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      if (claim(record("w", "c", std::to_string(i)))) ++won;
      for (int k = 0; k < 200; ++k) {
        (void)running();
        (void)busy("w", "c");
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(won.load(), 1);
  EXPECT_TRUE(busy("w", "c"));
}

}  // namespace
}  // namespace korvale_desktop::canvas::merge_test
