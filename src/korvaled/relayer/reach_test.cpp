#include "korvaled/relayer/reach.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace korvaled::relayer {
namespace {

namespace target = host_wire::relay::target;
namespace op = host_wire::relay::reach_op;
using namespace std::chrono_literals;
using Clock = Reach::Clock;
using host_client::Way;

const std::string kGpu = "me@gpu";

// Two parties (the service's links and a desktop's hub) asking for a
// machine that refuses every login, each as often as it likes: the machine
// sees the logins of one back-off, five in the first minute, then about one
// a minute, never the two parties' back-offs added up.
TEST(Reach, TwoPartiesAskingForARefusingMachineMakeTheLoginsOfOneBackOff) {
  for (const auto every : {100ms, 500ms, 1000ms}) {
    Reach reach;
    const auto start = Clock::now();
    std::vector<Clock::duration> logins;
    for (auto at = start; at < start + 300s; at += every) {
      for (const std::uint64_t party : {Reach::kService, std::uint64_t{7}}) {
        const auto turn = reach.ask(kGpu, party, at);
        if (const auto* go = std::get_if<Reach::Go>(&turn)) {
          logins.push_back(at - start);
          // The other party asks again while this try is under way.
          const auto other = reach.ask(kGpu, party == 7 ? Reach::kService : 7, at);
          ASSERT_TRUE(std::holds_alternative<Reach::Wait>(other));
          (void)reach.failed(kGpu, go->ticket, Way::Answered, "waiting for sign-in to me@gpu", at);
        }
      }
    }
    const auto in = [&](Clock::duration from, Clock::duration to) {
      return std::count_if(logins.begin(), logins.end(), [&](auto t) { return t >= from && t < to; });
    };
    EXPECT_EQ(in(0s, 60s), 5) << "asked every " << every.count() << " ms";
    for (auto minute = 120s; minute < 300s; minute += 60s) EXPECT_LE(in(minute, minute + 60s), 1);
  }
}

// One "try now" (Reconnect now, a prompt lent) starts the back-off over for
// every party; a try that got through lets every other party go at once and
// clears the reason; a connection that stood clears the refusals.
TEST(Reach, TryNowAndAMachineReachedLetEveryPartyTryAtOnce) {
  const auto now = Clock::now();
  const auto refused = [&](Reach& reach, int times) {
    Clock::duration wait{};
    for (int i = 0; i < times; ++i) {
      const auto go = std::get<Reach::Go>(reach.ask(kGpu, 3, now + 600s * i));
      wait = reach.failed(kGpu, go.ticket, Way::Answered, "waiting for sign-in to me@gpu", now + 600s * i);
    }
    return wait;
  };
  const auto last = now + 600s * 5;
  {
    Reach reach;
    EXPECT_EQ(refused(reach, 6), Clock::duration(60s));
    reach.try_now(kGpu, last);
    EXPECT_TRUE(std::holds_alternative<Reach::Go>(reach.ask(kGpu, Reach::kService, last)));
    EXPECT_EQ(reach.failed(kGpu, 0, Way::Answered, "still refused", last), Clock::duration(2s));
  }
  {
    Reach reach;
    (void)refused(reach, 6);
    const auto waiting = std::get<Reach::Wait>(reach.ask(kGpu, Reach::kService, last));
    EXPECT_EQ(waiting.until, last + 60s);
    EXPECT_EQ(waiting.why, "waiting for sign-in to me@gpu");
    const auto go = std::get<Reach::Go>(reach.ask(kGpu, 3, last + 60s));
    reach.reached(kGpu, go.ticket);
    const auto service = reach.ask(kGpu, Reach::kService, last + 60s);
    ASSERT_TRUE(std::holds_alternative<Reach::Go>(service));
    // Both connections stood, and one cut ends them: tried again at once.
    EXPECT_EQ(reach.lost(kGpu, 30s, last + 90s), Clock::duration::zero());
    EXPECT_EQ(reach.lost(kGpu, 29s, last + 90s), Clock::duration::zero());
    // One dropped as it opened counts as a refusal after the first.
    EXPECT_EQ(reach.lost(kGpu, 1s, last + 91s), Clock::duration::zero());
    EXPECT_EQ(reach.lost(kGpu, 1s, last + 92s), Clock::duration(4s));
  }
}

// A try holds the machine until told, until its party's connection ends,
// or until kHeldFor passes; a try never made gives it back at once.
TEST(Reach, AHeldTryEndsWithItsPartyOrItsTime) {
  const auto now = Clock::now();
  const struct {
    std::string_view name;
    std::function<void(Reach&, std::uint64_t ticket)> end;
    Clock::time_point asked_again;
  } cases[] = {
      {"released", [](Reach& r, std::uint64_t) { r.release(9); }, now},
      {"given back", [](Reach& r, std::uint64_t t) { r.give_back(kGpu, t); }, now},
      {"silent", [](Reach&, std::uint64_t) {}, now + Reach::kHeldFor},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    int rung = 0;
    Reach reach([&] { ++rung; });
    const auto go = std::get<Reach::Go>(reach.ask(kGpu, 9, now));
    EXPECT_TRUE(std::holds_alternative<Reach::Wait>(reach.ask(kGpu, Reach::kService, now)));
    EXPECT_TRUE(std::holds_alternative<Reach::Wait>(reach.ask(kGpu, Reach::kService, now + Reach::kHeldFor - 1s)));
    c.end(reach, go.ticket);
    // Whoever waits hears of it at once, but for a hold that ran out.
    EXPECT_EQ(rung, c.asked_again == now ? 1 : 0);
    EXPECT_TRUE(std::holds_alternative<Reach::Go>(reach.ask(kGpu, Reach::kService, c.asked_again)));
    // Another machine was never held.
    EXPECT_TRUE(std::holds_alternative<Reach::Go>(reach.ask("wsl:Debian", 9, now)));
  }
}

// A desktop's steps over the wire, one machine for both spellings of its
// far program: each answered with the machine's turn after it.
TEST(Reach, ADesktopsStepsAreAnsweredWithTheMachinesTurn) {
  Reach reach;
  const host_wire::relay::MachineTarget installed = target::Ssh{"gpu", "me", std::nullopt, "~/.korvale/bin/korvale-server"};
  const host_wire::relay::MachineTarget absolute = target::Ssh{"gpu", "me", std::nullopt, "/home/me/.korvale/bin/x"};
  EXPECT_EQ(machine_of(installed), kGpu);
  EXPECT_EQ(machine_of(absolute), kGpu);

  const auto go = reach.step(4, installed, op::Ask{});
  EXPECT_TRUE(go.go);
  EXPECT_NE(go.ticket, 0u);
  const auto held = reach.step(5, absolute, op::Ask{});
  EXPECT_FALSE(held.go);
  EXPECT_EQ(held.wait_ms, 0u);
  const auto failed = reach.step(4, installed, op::Failed{go.ticket, false, "waiting for sign-in to me@gpu"});
  EXPECT_EQ(failed.wait_ms, 2000u);
  EXPECT_EQ(failed.why, "waiting for sign-in to me@gpu");
  const auto later = reach.step(5, absolute, op::Ask{});
  EXPECT_FALSE(later.go);
  EXPECT_GT(later.wait_ms, 1000u);
  EXPECT_LE(later.wait_ms, 2000u);
  EXPECT_EQ(later.why, "waiting for sign-in to me@gpu");
  // The way closed: a second.
  EXPECT_EQ(reach.step(4, installed, op::Failed{0, true, "me@gpu can't be reached now"}).wait_ms, 1000u);
  (void)reach.step(5, absolute, op::TryNow{});
  const auto now = reach.step(5, absolute, op::Ask{});
  ASSERT_TRUE(now.go);
  const auto through = reach.step(5, absolute, op::Reached{now.ticket});
  EXPECT_FALSE(through.go);
  EXPECT_EQ(through.why, std::nullopt);
  EXPECT_EQ(reach.step(5, absolute, op::Lost{20'000}).wait_ms, 0u);
}

}  // namespace
}  // namespace korvaled::relayer
