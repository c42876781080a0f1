#include "korvaled/relayer/link.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "korvaled/askpass_offers/askpass_offers.h"

namespace korvaled::relayer {
namespace {

namespace target = host_wire::relay::target;
using namespace std::chrono_literals;

TEST(RelayLinkDown, TransientFailuresWaitOneTwoFourToThirtySecondsThenFiveMinutes) {
  const auto now = Clock::now();
  std::optional<PreviousBackoff> previous;
  std::vector<long> waits;
  for (int attempt = 0; attempt < 12; ++attempt) {
    const slot::Down d = down(previous, "gone", FailureKind::Transient, now);
    waits.push_back(std::chrono::duration_cast<std::chrono::seconds>(d.delay).count());
    EXPECT_EQ(d.retry_at, now + d.delay);
    EXPECT_FALSE(d.wants_prompt);
    EXPECT_EQ(d.attempts, static_cast<std::uint32_t>(attempt + 1));
    previous = PreviousBackoff{d.attempts, d.delay};
  }
  EXPECT_EQ(waits, (std::vector<long>{1, 2, 4, 8, 16, 30, 30, 30, 30, 30, 300, 300}));
}

// A link the far side's agents may need keeps trying for as long as the
// cut lasts, never backing off to minutes.
TEST(RelayLinkDown, AKeptLinksTransientFailuresWaitHalfASecondThenASecondForAsLongAsTheyLast) {
  const auto now = Clock::now();
  std::optional<PreviousBackoff> previous;
  std::vector<long> waits;
  for (int attempt = 0; attempt < 40; ++attempt) {
    const slot::Down d = down(previous, "gone", FailureKind::Transient, now, Retry::Keep);
    waits.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(d.delay).count());
    EXPECT_EQ(d.retry_at, now + d.delay);
    EXPECT_EQ(d.attempts, static_cast<std::uint32_t>(attempt + 1));
    previous = PreviousBackoff{d.attempts, d.delay, d.why};
  }
  std::vector<long> expected(40, 1000);
  expected[0] = 500;
  EXPECT_EQ(waits, expected);
  // What waits for the user or a changed key is not hurried.
  EXPECT_EQ(down(std::nullopt, "x", FailureKind::NeedsUser, now, Retry::Keep).delay, kLongDelay);
  EXPECT_EQ(down(PreviousBackoff{3, 1s, "x"}, "x", FailureKind::KeyChanged, now, Retry::Keep).delay, kLongDelay);
}

TEST(RelayLinkDown, OtherKindsWaitFiveMinutesAndOnlySignInWantsAPrompt) {
  const auto now = Clock::now();
  const struct {
    FailureKind kind;
    bool prompt;
  } cases[] = {{FailureKind::Outdated, false},
               {FailureKind::NeedsUser, true},
               {FailureKind::KeyChanged, false},
               {FailureKind::KeyUnverified, false}};
  for (const auto& c : cases) {
    const slot::Down first = down(std::nullopt, "x", c.kind, now);
    EXPECT_EQ(first.delay, kLongDelay);
    EXPECT_EQ(first.wants_prompt, c.prompt);
    const slot::Down again = down(PreviousBackoff{2, 2s}, "x", c.kind, now);
    EXPECT_EQ(again.delay, kLongDelay);
    EXPECT_EQ(again.attempts, 3u);
  }
  EXPECT_EQ(down(PreviousBackoff{1, 0s}, "x", FailureKind::Transient, now).delay, Clock::duration(1s));
  EXPECT_EQ(down(PreviousBackoff{3, 16s + 1ns}, "x", FailureKind::Transient, now).delay, Clock::duration(30s));
  EXPECT_EQ(down(PreviousBackoff{UINT32_MAX, 1s}, "x", FailureKind::Transient, now).attempts, UINT32_MAX);
}

TEST(RelayLinkExplain, FailuresBecomeReasonsInWords) {
  using host_client::client::ClientError;
  // Told by its kind, whatever words the far side's own text has.
  const Explained old = explain(ClientError::relay_unsupported(), "me@gpu:2222", "/home/me/.korvale/bin/korvaled");
  EXPECT_EQ(old.kind, FailureKind::Outdated);
  EXPECT_EQ(old.why, "open Korvale to update me@gpu:2222");
  const struct {
    std::string failure;
    FailureKind kind;
    std::string why;
  } cases[] = {
      // The same words from somewhere else are no such sign.
      {"protocol error: the Korvale server there is too old to relay while Korvale is closed", FailureKind::Transient,
       "me@gpu:2222 can't be reached now"},
      {"@@@ WARNING: REMOTE HOST IDENTIFICATION HAS CHANGED! @@@", FailureKind::KeyChanged,
       "the host key of me@gpu:2222 changed: check it before connecting (Korvale won't connect to it)"},
      {"No ED25519 host key is known for gpu and you have requested strict checking.\nHost key verification failed.",
       FailureKind::NeedsUser, "the host key of me@gpu:2222 is not known yet: open Korvale to connect to it once"},
      // Without the strict-checking half it is not an unknown key.
      {"host key is known for gpu\nHost key verification failed.", FailureKind::KeyUnverified,
       "the host key of me@gpu:2222 could not be verified: check it before connecting (Korvale won't connect to it)"},
      {"me@gpu: Permission denied (publickey,password).", FailureKind::NeedsUser, "waiting for sign-in to me@gpu:2222"},
      {"Received disconnect: Too many authentication failures", FailureKind::NeedsUser,
       "waiting for sign-in to me@gpu:2222"},
      {"bash: /home/me/.korvale/bin/korvaled: No such file or directory", FailureKind::Outdated,
       "open Korvale to update me@gpu:2222"},
      {"sh: 1: korvaled: not found", FailureKind::Outdated, "open Korvale to update me@gpu:2222"},
      {"bash: line 1: korvaled: command not found", FailureKind::Outdated, "open Korvale to update me@gpu:2222"},
      // The far service of this very version, not reachable for the moment:
      // its words name other files.
      {"protocol error: korvaled --proxy: could not connect to korvaled at /run/user/1000/korvale/korvaled.sock: No "
       "such file or directory (os error 2)",
       FailureKind::Transient, "me@gpu:2222 can't be reached now"},
      {"protocol error: the daemon published no endpoint: state file not found", FailureKind::Transient,
       "me@gpu:2222 can't be reached now"},
      {"ssh: connect to host gpu port 2222: Connection refused", FailureKind::Transient,
       "me@gpu:2222 can't be reached now"},
      {"timed out waiting for korvaled", FailureKind::Transient, "me@gpu:2222 can't be reached now"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failure);
    const Explained e = explain(ClientError::host(c.failure), "me@gpu:2222", "/home/me/.korvale/bin/korvaled");
    EXPECT_EQ(e.kind, c.kind);
    EXPECT_EQ(e.why, c.why);
  }
}

TEST(RelayLinkNames, DisplayAndPolicyNames) {
  const host_wire::relay::MachineTarget full = target::Ssh{"gpu", "me", 2222, "~/.korvale/bin/korvaled"};
  const host_wire::relay::MachineTarget bare = target::Ssh{"gpu", std::nullopt, std::nullopt, "korvaled"};
  const host_wire::relay::MachineTarget wsl = target::Wsl{"Ubuntu", "korvaled"};
  EXPECT_EQ(display_name(full), "me@gpu:2222");
  EXPECT_EQ(policy_host(full), "gpu");
  EXPECT_EQ(display_name(bare), "gpu");
  EXPECT_EQ(display_name(wsl), "wsl:Ubuntu");
  EXPECT_EQ(policy_host(wsl), "wsl:Ubuntu");
}

TEST(RelayLinkTransport, SshRunsTheFarProxyInTheCLocaleWithTheServicesOwnPrompt) {
  host_client::remote::AskpassEnv askpass;
  askpass.program = "/opt/korvale/korvale-askpass";
  askpass.socket = "/run/askpass.sock";
  askpass.token = "secret";
  const auto command = transport_with(target::Ssh{"gpu", "me", 2222, "~/.korvale/bin/korvaled"}, askpass);
  ASSERT_TRUE(command) << command.error();
  EXPECT_EQ(command->program, "ssh");
  EXPECT_EQ(command->env.at("LC_ALL"), "C");
  EXPECT_EQ(command->env.at("KORVALE_ASKPASS_REASON"), "This PC's Korvale service connecting to me@gpu to relay tasks");
  const auto& args = command->args;
  ASSERT_GE(args.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(args.end() - 3, args.end()),
            (std::vector<std::string>{"me@gpu", "~/.korvale/bin/korvaled", "--proxy"}));
  EXPECT_NE(std::find(args.begin(), args.end(), "2222"), args.end());
}

TEST(RelayLinkTransport, TargetsThatGetNoLink) {
  EXPECT_EQ(transport_with(target::Ssh{"gpu", std::nullopt, std::nullopt, "/tmp/x;rm"}, std::nullopt).error(),
            "the server path recorded for gpu is not one Korvale uses");
  EXPECT_EQ(transport_with(target::Wsl{"Ubuntu", "../x"}, std::nullopt).error(),
            "the server path recorded for wsl:Ubuntu is not one Korvale uses");
  EXPECT_EQ(transport_with(target::StandIn{"/bin/korvaled", "/tmp/s"}, std::nullopt).error(),
            "a stand-in machine is for debug builds only");
  EXPECT_FALSE(transport_with(target::Wsl{"Ubuntu", "korvaled"}, std::nullopt));
}

TEST(RelayLinkKeys, OneTargetPlannedByTwoDesktopsIsTwoLinks) {
  const host_wire::relay::MachineTarget gpu = target::Ssh{"gpu", std::nullopt, std::nullopt, "korvaled"};
  const LinkKey a{"desk-a", gpu}, b{"desk-b", gpu}, a2{"desk-a", gpu};
  LinkKeyLess less;
  EXPECT_TRUE(less(a, b) != less(b, a));
  EXPECT_FALSE(less(a, a2) || less(a2, a));
  const LinkKey other{"desk-a", target::Ssh{"gpu", std::nullopt, 22, "korvaled"}};
  EXPECT_TRUE(less(a, other) || less(other, a));
}

// A link thread whose connection fails stores the classified reason, and the
// link is not woken again before its retry time.
TEST(RelayLinkWake, AFailedConnectionGoesDownWithItsReasonAndWaits) {
  Link link;
  int calls = 0;
  Connector refuse = [&](sys::Command, const std::string& desktop, const host_client::remote::ConnectOpts& opts)
      -> std::expected<host_client::remote::RemoteSession, host_client::client::ClientError> {
    ++calls;
    EXPECT_EQ(desktop, "desk-a");
    EXPECT_EQ(opts.greeting_timeout, std::chrono::milliseconds(45'000));
    EXPECT_TRUE(opts.own_group);
    return std::unexpected(host_client::client::ClientError::host("me@gpu: Permission denied (publickey)."));
  };
  sys::ThreadSet threads;  // after what its threads use, so joined before it goes
  const LinkKey key{"desk-a", target::Ssh{"gpu", "me", std::nullopt, "korvaled"}};
  const auto now = Clock::now();
  link.wake(key, 0, now, nullptr, refuse, threads);
  for (int i = 0; i < 500; ++i) {
    {
      std::lock_guard lock(link.slot->mutex);
      if (std::holds_alternative<slot::Down>(link.slot->state)) break;
    }
    std::this_thread::sleep_for(10ms);
  }
  {
    std::lock_guard lock(link.slot->mutex);
    const auto* d = std::get_if<slot::Down>(&link.slot->state);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->why, "waiting for sign-in to me@gpu");
    EXPECT_TRUE(d->wants_prompt);
    EXPECT_EQ(d->delay, kLongDelay);
  }
  link.wake(key, 0, now + 1s, nullptr, refuse, threads);
  EXPECT_EQ(calls, 1);
  std::lock_guard lock(link.slot->mutex);
  EXPECT_TRUE(std::holds_alternative<slot::Down>(link.slot->state));
}

TEST(RelayLinkWake, NoMoreThanEightWakeUpsAtOnce) {
  Link link;
  Connector never = [](sys::Command, const std::string&, const host_client::remote::ConnectOpts&)
      -> std::expected<host_client::remote::RemoteSession, host_client::client::ClientError> { return std::unexpected(host_client::client::ClientError::host("x")); };
  sys::ThreadSet threads;
  link.wake({"d", target::Ssh{"gpu", std::nullopt, std::nullopt, "korvaled"}}, kMostWaking, Clock::now(), nullptr,
            never, threads);
  std::lock_guard lock(link.slot->mutex);
  EXPECT_TRUE(std::holds_alternative<slot::New>(link.slot->state));
}

void wait_settled(const Link& link) {
  for (int i = 0; i < 500; ++i) {
    {
      std::lock_guard lock(link.slot->mutex);
      if (!std::holds_alternative<slot::Waking>(link.slot->state)) return;
    }
    std::this_thread::sleep_for(10ms);
  }
}

// A desktop's new askpass offer hurries only the links that wait for a
// sign-in; they then connect with the offer and the longer time limit.
TEST(RelayLinkWake, ANewAskpassOfferWakesOnlyTheLinksWaitingForASignIn) {
  askpass_offers::AskpassOffers offers;
  const auto now = Clock::now();
  struct Seen {
    int calls = 0;
    std::optional<std::string> reason;
    std::chrono::milliseconds limit{};
  };
  auto seen = std::make_shared<Seen>();
  Connector record = [seen](sys::Command command, const std::string&, const host_client::remote::ConnectOpts& opts)
      -> std::expected<host_client::remote::RemoteSession, host_client::client::ClientError> {
    ++seen->calls;
    if (command.env.contains("KORVALE_ASKPASS_REASON")) seen->reason = command.env.at("KORVALE_ASKPASS_REASON");
    seen->limit = opts.greeting_timeout;
    return std::unexpected(host_client::client::ClientError::host("Permission denied (publickey)."));
  };
  const LinkKey key{"desk-a", target::Ssh{"gpu", std::nullopt, std::nullopt, "korvaled"}};
  Link waiting_for_sign_in, key_changed;
  sys::ThreadSet threads;
  {
    std::lock_guard lock(waiting_for_sign_in.slot->mutex);
    waiting_for_sign_in.slot->state = down(std::nullopt, "waiting for sign-in to gpu", FailureKind::NeedsUser, now);
  }
  {
    std::lock_guard lock(key_changed.slot->mutex);
    key_changed.slot->state = down(std::nullopt, "changed", FailureKind::KeyChanged, now);
  }
  waiting_for_sign_in.wake(key, 0, now + 1s, &offers, record, threads);
  EXPECT_EQ(seen->calls, 0);

  offers.offer(4, host_wire::relay::AskpassOffer{"/opt/korvale/korvale-askpass", "/run/a.sock", "t", "desk"});
  key_changed.wake(key, 0, now + 1s, &offers, record, threads);
  waiting_for_sign_in.wake(key, 0, now + 1s, &offers, record, threads);
  wait_settled(waiting_for_sign_in);
  wait_settled(key_changed);
  EXPECT_EQ(seen->calls, 1);
  EXPECT_EQ(seen->reason, "This PC's Korvale service connecting to gpu to relay tasks");
  EXPECT_EQ(seen->limit, std::chrono::milliseconds(345'000));
  EXPECT_EQ(waiting_for_sign_in.offer_seen, offers.generation());
  // The same offer does not wake it again.
  waiting_for_sign_in.wake(key, 0, now + 2s, &offers, record, threads);
  wait_settled(waiting_for_sign_in);
  EXPECT_EQ(seen->calls, 1);
}

}  // namespace
}  // namespace korvaled::relayer
