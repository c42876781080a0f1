#include "korvaled/server/liveness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvaled::server {
namespace {

using namespace std::chrono_literals;
using Clock = Liveness::Clock;

constexpr auto kSilentAfter = 400ms;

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

// The driver's connection as its writer sees it, on a clock the test steps
// one writer tick at a time.
struct Driver {
  explicit Driver(bool answers_pings = true) {
    if (answers_pings) live.answers_pings();
  }
  // One tick of the writer: the id of the ping it sends now.
  std::optional<std::uint64_t> tick(bool driving = true) {
    now += live.every();
    return live.due(driving);
  }
  // Ticks until a ping goes out, for at most `limit`: its id.
  std::optional<std::uint64_t> next_ping(std::chrono::milliseconds limit = kSilentAfter) {
    for (const auto until = now + limit; now < until;) {
      if (auto ping = tick()) return ping;
    }
    return std::nullopt;
  }
  // Ticks for `span`; whether a ping went out meanwhile.
  bool pinged_within(std::chrono::milliseconds span, bool driving = true) {
    bool pinged = false;
    for (const auto until = now + span; now < until;) pinged = tick(driving).has_value() || pinged;
    return pinged;
  }

  Pair pair;
  Clock::time_point now = Clock::time_point{} + 1h;
  Liveness live{pair.lease, 1, kSilentAfter, [this] { return now; }};
};

TEST(Liveness, AnsweredPingsKeepADriverAnsweringAndOneUnansweredIsToldOnceUntilItsLatePong) {
  Driver d;
  for (int round = 0; round < 5; ++round) {
    const auto ping = d.next_ping();
    ASSERT_TRUE(ping) << "round " << round;
    EXPECT_TRUE(d.live.pong(*ping));
  }
  EXPECT_TRUE(d.pair.told.empty());

  // Unanswered: the waiting desktop is told, once, and no other ping goes
  // out while this one waits.
  const auto ping = d.next_ping();
  ASSERT_TRUE(ping);
  EXPECT_FALSE(d.pinged_within(2 * kSilentAfter)) << "pinged again before an answer";
  EXPECT_EQ(d.pair.told, std::vector<bool>{false});
  EXPECT_FALSE(d.pair.lease->driver_answering());

  // Its pong, however late, is the answer; and it is asked again at once.
  EXPECT_TRUE(d.live.pong(*ping));
  EXPECT_EQ(d.pair.told, (std::vector<bool>{false, true}));
  EXPECT_TRUE(d.pair.lease->driver_answering());
  EXPECT_TRUE(d.tick());
}

// A running desktop answers each ping, at once or slowly; a hung one stops
// at some moment of the schedule. The waiting desktop hears nothing of the
// first, and of the second within `silent_after` of its last answer.
TEST(Liveness, AHungDriverIsToldWithinSilentAfterOfItsLastAnswerAndARunningOneNever) {
  struct Case {
    std::string name;
    std::chrono::milliseconds answers_after;
    std::optional<std::chrono::milliseconds> stops_after;
  };
  const std::vector<Case> cases = {
      {"answers at once", 0ms, std::nullopt},
      {"answers in half the time", kSilentAfter / 2, std::nullopt},
      {"stops at once", 0ms, 0ms},
      {"stops just after an answer", 0ms, kSilentAfter / 8 + 1ms},
      {"stops between pings", 0ms, kSilentAfter / 8 + kSilentAfter / 16},
      {"stops while slow", kSilentAfter / 2, kSilentAfter},
      {"stops while slow, later", kSilentAfter / 2, 3 * kSilentAfter},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Driver d;
    const auto start = d.now;
    std::optional<std::pair<std::uint64_t, Clock::time_point>> waiting;
    std::optional<Clock::time_point> last_answer;
    std::optional<Clock::time_point> told;
    while (!told && d.now < start + 20 * kSilentAfter) {
      if (auto ping = d.tick()) {
        ASSERT_FALSE(waiting) << "a second ping while one waits";
        waiting.emplace(*ping, d.now);
      }
      const bool runs = !c.stops_after || d.now < start + *c.stops_after;
      if (waiting && runs && d.now >= waiting->second + c.answers_after) {
        ASSERT_TRUE(d.live.pong(waiting->first));
        last_answer = d.now;
        waiting.reset();
      }
      if (!d.pair.told.empty()) told = d.now;
    }
    if (!c.stops_after) {
      EXPECT_FALSE(told) << "told of a driver that answers";
      continue;
    }
    ASSERT_TRUE(told) << "never told";
    EXPECT_EQ(d.pair.told, std::vector<bool>{false});
    EXPECT_LE(*told - last_answer.value_or(start), kSilentAfter);
  }
}

// Only the pong of the ping that waits answers: none without an id or
// under one the service never pinged with, nor that of an older ping (one
// answered before, or one dropped when the connection stopped driving).
// Any of the service's ids is taken as a pong, never served as a request.
TEST(Liveness, OnlyAPongUnderTheWaitingPingsIdAnswers) {
  struct Case {
    std::string name;
    std::function<std::optional<std::uint64_t>(std::uint64_t waiting)> id;
    bool taken;
    bool answers;
  };
  const std::vector<Case> cases = {
      {"no id", [](std::uint64_t) { return std::nullopt; }, false, false},
      {"id 0", [](std::uint64_t) { return 0; }, false, false},
      {"an id never pinged with", [](std::uint64_t w) { return w + 1; }, false, false},
      {"the answered ping's", [](std::uint64_t w) { return w - 2; }, true, false},
      {"the ping dropped when taken over", [](std::uint64_t w) { return w - 1; }, true, false},
      {"the waiting ping's", [](std::uint64_t w) { return w; }, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Driver d;
    const auto answered = d.next_ping();
    ASSERT_TRUE(answered);
    ASSERT_TRUE(d.live.pong(*answered));
    // Taken over while its next ping waits, then driving again.
    ASSERT_TRUE(d.next_ping());
    EXPECT_FALSE(d.pinged_within(kSilentAfter, false));
    const auto waiting = d.next_ping();
    ASSERT_TRUE(waiting);
    d.pinged_within(kSilentAfter);
    ASSERT_EQ(d.pair.told, std::vector<bool>{false});

    EXPECT_EQ(d.live.pong(c.id(*waiting)), c.taken);
    const std::vector<bool> expected = c.answers ? std::vector<bool>{false, true} : std::vector<bool>{false};
    EXPECT_EQ(d.pair.told, expected);
  }
}

// A desktop that sends but does not read, or reads but stopped answering:
// it answers again only once neither holds.
TEST(Liveness, AWriteStallAndAnUnansweredPingEachKeepItSilent) {
  Driver d;
  d.live.write_stalled(true);
  EXPECT_EQ(d.pair.told, std::vector<bool>{false});
  // Its pings are still answered: the stall stands.
  const auto first = d.next_ping();
  ASSERT_TRUE(first);
  d.live.pong(*first);
  EXPECT_EQ(d.pair.told, std::vector<bool>{false});
  d.live.write_stalled(false);
  EXPECT_EQ(d.pair.told, (std::vector<bool>{false, true}));

  const auto unanswered = d.next_ping();
  ASSERT_TRUE(unanswered);
  d.pinged_within(kSilentAfter);
  ASSERT_EQ(d.pair.told.size(), 3u);
  d.live.write_stalled(true);
  d.live.pong(*unanswered);
  EXPECT_EQ(d.pair.told, (std::vector<bool>{false, true, false})) << "the writes still stall";
  d.live.write_stalled(false);
  EXPECT_EQ(d.pair.told, (std::vector<bool>{false, true, false, true}));
}

TEST(Liveness, OnlyADriverThatAnswersPingsIsPinged) {
  Driver older(false);  // its desktop never said it answers
  EXPECT_FALSE(older.pinged_within(2 * kSilentAfter));
  Driver watcher;
  EXPECT_FALSE(watcher.pinged_within(2 * kSilentAfter, false));
  EXPECT_FALSE(older.live.wanted(true));
  EXPECT_FALSE(watcher.live.wanted(false));
  EXPECT_TRUE(watcher.live.wanted(true));

  // A driver taken over while its ping waits: nobody waits on that answer.
  Driver driver;
  ASSERT_TRUE(driver.next_ping());
  EXPECT_FALSE(driver.pinged_within(2 * kSilentAfter, false));
  EXPECT_TRUE(driver.pair.told.empty());
}

}  // namespace
}  // namespace korvaled::server
