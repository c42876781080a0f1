#include "korvaled/server/liveness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "test_support/test_support.h"

namespace korvaled::server {
namespace {

using namespace std::chrono_literals;

// A driver on one connection and a desktop waiting to drive on another,
// with what the waiting one hears of the driver.
struct Pair {
  Pair() {
    lease::Member driving{std::make_shared<std::atomic<bool>>(false), [] {}, 1, [] {}, [](bool) {}};
    lease::Member waiting{waiting_flag, [] {}, 2, [] {}, [this](bool answering) { told.push_back(answering); }};
    lease->admit("A", host_wire::Access::Writable, false, std::move(driving));
    lease->admit("B", host_wire::Access::Writable, false, std::move(waiting));
  }
  std::shared_ptr<lease::Lease> lease = std::make_shared<lease::Lease>();
  lease::Flag waiting_flag = std::make_shared<std::atomic<bool>>(false);
  std::vector<bool> told;
};

constexpr auto kSilentAfter = 400ms;

// Asks the writer's question until a ping is due; its id.
std::optional<std::uint64_t> next_ping(Liveness& live) {
  std::optional<std::uint64_t> ping;
  test_support::wait_until([&] { return (ping = live.due(true)).has_value(); }, 20s);
  return ping;
}

TEST(Liveness, AQuietDriverIsPingedAndToldSilentOnlyWhenThePingGoesUnanswered) {
  Pair pair;
  Liveness live(pair.lease, 1, kSilentAfter);
  live.answers_pings();
  // Answered each time: the waiting desktop hears nothing.
  for (int round = 0; round < 3; ++round) {
    ASSERT_TRUE(next_ping(live)) << "round " << round;
    live.heard();
  }
  EXPECT_TRUE(pair.told.empty());

  // Unanswered: the waiting desktop is told, once.
  const auto ping = next_ping(live);
  ASSERT_TRUE(ping);
  ASSERT_TRUE(test_support::wait_until(
      [&] {
        EXPECT_FALSE(live.due(true)) << "pinged again before an answer";
        return !pair.told.empty();
      },
      20s));
  EXPECT_EQ(pair.told, std::vector<bool>{false});
  EXPECT_FALSE(pair.lease->driver_answering());

  // Whatever comes from it next is its answer.
  live.heard();
  EXPECT_EQ(pair.told, (std::vector<bool>{false, true}));
  EXPECT_TRUE(pair.lease->driver_answering());
}

// A desktop that sends but does not read, or reads but stopped answering:
// it answers again only once neither holds.
TEST(Liveness, AWriteStallAndAnUnansweredPingEachKeepItSilent) {
  Pair pair;
  Liveness live(pair.lease, 1, kSilentAfter);
  live.answers_pings();
  live.write_stalled(true);
  EXPECT_EQ(pair.told, std::vector<bool>{false});
  // Its requests still arrive: the stall stands.
  live.heard();
  EXPECT_EQ(pair.told, std::vector<bool>{false});
  live.write_stalled(false);
  EXPECT_EQ(pair.told, (std::vector<bool>{false, true}));

  ASSERT_TRUE(next_ping(live));
  ASSERT_TRUE(test_support::wait_until(
      [&] {
        (void)live.due(true);
        return pair.told.size() == 3;
      },
      20s));
  live.write_stalled(true);
  live.heard();
  EXPECT_EQ(pair.told, (std::vector<bool>{false, true, false})) << "the writes still stall";
  live.write_stalled(false);
  EXPECT_EQ(pair.told, (std::vector<bool>{false, true, false, true}));
}

TEST(Liveness, OnlyADriverThatAnswersPingsIsPinged) {
  Pair pair;
  Liveness older(pair.lease, 1, kSilentAfter);  // its desktop never said it answers
  Liveness watcher(pair.lease, 1, kSilentAfter);
  watcher.answers_pings();
  EXPECT_FALSE(test_support::wait_until([&] { return older.due(true) || watcher.due(false); }, kSilentAfter));
  EXPECT_TRUE(pair.told.empty());

  // A driver taken over while its ping waits: nobody waits on that answer.
  Liveness driver(pair.lease, 1, kSilentAfter);
  driver.answers_pings();
  ASSERT_TRUE(next_ping(driver));
  EXPECT_FALSE(test_support::wait_until([&] { return driver.due(false).has_value(); }, kSilentAfter));
  EXPECT_TRUE(pair.told.empty());
}

}  // namespace
}  // namespace korvaled::server
