#include "korvaled/terminals/output_feed.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace korvaled::terminals {
namespace {

using namespace std::chrono_literals;

FeedItem chunk(size_t n, std::uint8_t fill) { return FeedItem{std::vector<std::uint8_t>(n, fill), std::nullopt}; }

TEST(OutputFeed, JoinsWaitingOutputUpToOneChunkButNeverTheExit) {
  OutputFeed feed(1 << 20, 10);
  ASSERT_TRUE(feed.push(chunk(4, 'a')));
  ASSERT_TRUE(feed.push(chunk(4, 'b')));
  ASSERT_TRUE(feed.push(chunk(4, 'c')));
  ASSERT_TRUE(feed.push(FeedItem{{}, FeedItem::Exit{3, false}}));
  ASSERT_TRUE(feed.push(chunk(1, 'd')));

  auto first = feed.pop();
  ASSERT_TRUE(first);
  EXPECT_EQ(std::string(first->bytes.begin(), first->bytes.end()), "aaaabbbb");
  feed.finished();
  auto second = feed.pop();
  EXPECT_EQ(std::string(second->bytes.begin(), second->bytes.end()), "cccc");
  feed.finished();
  auto exit = feed.pop();
  ASSERT_TRUE(exit->exit);
  EXPECT_EQ(exit->exit->code, 3u);
  feed.finished();
  auto late = feed.pop();
  EXPECT_EQ(late->bytes.size(), 1u) << "output after the exit still comes";
  feed.finished();
  feed.wait_idle();  // all four pushes dealt with
}

TEST(OutputFeed, AFullFeedHoldsTheReaderBack) {
  OutputFeed feed(8, 8);
  ASSERT_TRUE(feed.push(chunk(8, 'a')));
  std::atomic<bool> pushed{false};
  std::thread reader([&] {
    feed.push(chunk(1, 'b'));
    pushed = true;
  });
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(pushed);
  ASSERT_TRUE(feed.pop());
  reader.join();
  EXPECT_TRUE(pushed);
}

TEST(OutputFeed, ClosingWakesEverybodyAndDropsTheRest) {
  OutputFeed feed(4, 4);
  ASSERT_TRUE(feed.push(chunk(4, 'a')));
  std::thread reader([&] { EXPECT_FALSE(feed.push(chunk(1, 'b'))); });
  std::thread idle([&] { feed.wait_idle(); });
  std::this_thread::sleep_for(20ms);
  feed.close();
  reader.join();
  idle.join();
  EXPECT_FALSE(feed.pop());
}

}  // namespace
}  // namespace korvaled::terminals
