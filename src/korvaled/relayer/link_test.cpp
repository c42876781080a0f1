#include "korvaled/relayer/link.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "korvaled/askpass_offers/askpass_offers.h"

namespace korvaled::relayer {
namespace {

namespace target = host_wire::relay::target;
using namespace std::chrono_literals;

// The machines' one policy: a closed way is tried every second for as long
// as it stays closed; a host that answers and refuses is backed off
// towards a minute, and a closed way in between starts that over.
TEST(RelayLinkDown, TransientFailuresAreRetriedEverySecondWhileTheWayIsClosedAndBackedOffWhileTheHostRefuses) {
  const auto now = Clock::now();
  using host_client::Way;
  const struct {
    std::vector<Way> ways;
    std::vector<long> waits;
  } cases[] = {
      {std::vector<Way>(40, Way::Closed), std::vector<long>(40, 1)},
      {std::vector<Way>(9, Way::Answered), {2, 4, 8, 16, 32, 60, 60, 60, 60}},
      // A closed way between refusals is tried every second, but the
      // logins taken before it keep their back-off.
      {{Way::Answered, Way::Answered, Way::Answered, Way::Closed, Way::Answered}, {2, 4, 8, 1, 16}},
  };
  for (const auto& c : cases) {
    std::optional<PreviousBackoff> previous;
    std::vector<long> waits;
    for (std::size_t attempt = 0; attempt < c.ways.size(); ++attempt) {
      const slot::Down d = down(previous, "gone", FailureKind::Transient, c.ways[attempt], now);
      waits.push_back(std::chrono::duration_cast<std::chrono::seconds>(d.delay).count());
      EXPECT_EQ(d.retry_at, now + d.delay);
      EXPECT_FALSE(d.wants_prompt);
      EXPECT_EQ(d.attempts, static_cast<std::uint32_t>(attempt + 1));
      previous = PreviousBackoff{d.attempts, d.delay, d.why, d.redial};
    }
    EXPECT_EQ(waits, c.waits);
  }
  EXPECT_EQ(down(PreviousBackoff{UINT32_MAX, 1s}, "x", FailureKind::Transient, Way::Closed, now).attempts, UINT32_MAX);
}

// A link that stood is tried again at once once lost; one the far side drops
// as soon as it is up is tried again at once the first time, then backed
// off like a refusal, so a host that drops every link is not flooded with
// logins.
TEST(RelayLinkDown, ALinkLostSoonAfterItCameUpIsBackedOffAndOneThatStoodIsTriedAtOnce) {
  const auto now = Clock::now();
  slot::Up stood;
  stood.redial.connected(now - host_client::Redial::kSteady);
  EXPECT_EQ(lost(stood, "i/o: i/o error: Broken pipe", "gpu", now).delay, Clock::duration::zero());
  EXPECT_EQ(lost(stood, "i/o: i/o error: Broken pipe", "gpu", now).why, "gpu can't be reached now");

  std::optional<PreviousBackoff> previous;
  std::vector<long> waits;
  for (int drop = 0; drop < 7; ++drop) {
    slot::Up up;
    if (previous) up.redial = previous->redial;
    up.redial.connected(now);
    const slot::Down d = lost(up, "connection closed", "gpu", now + 1s);
    waits.push_back(std::chrono::duration_cast<std::chrono::seconds>(d.delay).count());
    previous = PreviousBackoff{d.attempts, d.delay, d.why, d.redial};
  }
  EXPECT_EQ(waits, (std::vector<long>{0, 4, 8, 16, 32, 60, 60}));
}

// A link lost once up says why in words, never the transport's text: a far
// host another desktop took over, a far service that cannot relay, or a
// machine out of reach.
TEST(RelayLinkDown, ALostLinkSaysWhyInWords) {
  const struct {
    std::string_view failure;
    std::string_view why;
    FailureKind kind;
  } cases[] = {
      {"read-only: another desktop is driving this host", "another desktop took me@gpu:2222 over: tasks with agents on me@gpu:2222 wait until it lets go",
       FailureKind::Driven},
      {"this korvaled does not relay between machines; update Korvale there", "open Korvale to update me@gpu:2222",
       FailureKind::Outdated},
      {"this korvaled does not run the bridge", "open Korvale to update me@gpu:2222", FailureKind::Outdated},
      {"i/o: i/o error: Broken pipe", "me@gpu:2222 can't be reached now", FailureKind::Transient},
      {"timed out waiting for korvaled", "me@gpu:2222 can't be reached now", FailureKind::Transient},
      {"connection closed", "me@gpu:2222 can't be reached now", FailureKind::Transient},
      {"protocol error: bridge: this canvas is not on this machine; open it in Korvale first",
       "bridge: this canvas is not on this machine; open it in Korvale first", FailureKind::Transient},
  };
  for (const auto& c : cases) {
    const Explained explained = explain_lost(c.failure, "me@gpu:2222");
    EXPECT_EQ(explained.why, c.why) << c.failure;
    EXPECT_EQ(explained.kind, c.kind) << c.failure;
  }
  // Taken over there: backed off as a refusal, and told to try again once
  // a desktop here speaks.
  slot::Up up;
  up.redial.connected(Clock::now() - host_client::Redial::kSteady);
  const slot::Down driven = lost(up, "read-only: another desktop is driving this host", "gpu", Clock::now());
  EXPECT_TRUE(driven.driven);
  EXPECT_EQ(driven.delay, Clock::duration(host_client::Redial::kFirstRefusal));
}

// A refused login is tried again as the desktop tries it: a few times in
// the first minute, then about once a minute, never five minutes apart.
TEST(RelayLinkDown, ARefusedLoginIsBackedOffTowardsAMinuteAndWantsAPrompt) {
  const auto now = Clock::now();
  std::optional<PreviousBackoff> previous;
  std::vector<long> waits;
  for (int i = 0; i < 8; ++i) {
    // However its words read: the host answered and refused.
    const slot::Down d = down(previous, "waiting for sign-in to gpu", FailureKind::NeedsUser,
                              i % 2 == 0 ? host_client::Way::Closed : host_client::Way::Answered, now);
    EXPECT_TRUE(d.wants_prompt);
    waits.push_back(std::chrono::duration_cast<std::chrono::seconds>(d.delay).count());
    previous = PreviousBackoff{d.attempts, d.delay, d.why, d.redial};
  }
  EXPECT_EQ(waits, (std::vector<long>{2, 4, 8, 16, 32, 60, 60, 60}));
}

// An old far service waits five minutes: only an update there mends it. A
// host key that changed or cannot be checked is the user's to mend at any
// moment (the old key put back, the new one checked): backed off as a
// refused login is, without a prompt, and counted by the machine's schedule.
TEST(RelayLinkDown, AnOldFarServiceWaitsFiveMinutesAndAHostKeyToCheckIsBackedOffAsARefusal) {
  const auto now = Clock::now();
  const struct {
    FailureKind kind;
    Clock::duration first, again;
    bool machine;
  } cases[] = {{FailureKind::Outdated, kLongDelay, kLongDelay, false},
               {FailureKind::KeyChanged, 2s, 4s, true},
               {FailureKind::KeyUnverified, 2s, 4s, true}};
  for (const auto& c : cases) {
    for (const auto way : {host_client::Way::Closed, host_client::Way::Answered}) {
      const slot::Down first = down(std::nullopt, "x", c.kind, way, now);
      EXPECT_EQ(first.delay, c.first);
      EXPECT_FALSE(first.wants_prompt);
      EXPECT_EQ(first.machine, c.machine);
      const slot::Down again = down(PreviousBackoff{2, 2s, "x", first.redial}, "x", c.kind, way, now);
      EXPECT_EQ(again.delay, c.again);
      EXPECT_EQ(again.attempts, 3u);
    }
  }
}

TEST(RelayLinkExplain, FailuresBecomeReasonsInWords) {
  using host_client::client::ClientError;
  // A refusal whose keys ssh did not name (host_client/link_words_test.cpp
  // reads those that do).
  constexpr std::string_view kRefused =
      "me@gpu:2222 refused this computer's key. Add this computer's public key (~/.ssh/id_ed25519.pub, say) to "
      "~/.ssh/authorized_keys on me@gpu:2222; Korvale tries again by itself";
  // Told by its kind, whatever words the far side's own text has.
  const Explained old = explain(ClientError::relay_unsupported(), "me@gpu:2222", "/home/me/.korvale/bin/korvaled");
  EXPECT_EQ(old.kind, FailureKind::Outdated);
  EXPECT_EQ(old.why, "open Korvale to update me@gpu:2222");
  using host_client::Way;
  const struct {
    std::string failure;
    FailureKind kind;
    std::string why;
    Way way = Way::Answered;
  } cases[] = {
      // The same words from somewhere else are no such sign.
      {"protocol error: the Korvale server there is too old to relay while Korvale is closed", FailureKind::Transient,
       "me@gpu:2222 can't be reached now"},
      {"@@@ WARNING: REMOTE HOST IDENTIFICATION HAS CHANGED! @@@", FailureKind::KeyChanged,
       "The host has a different key from the one this computer saved for it, so ssh refused to connect. That "
       "happens when the machine was reinstalled or its name now leads to another machine, but it can also mean "
       "someone is intercepting the connection."},
      {"No ED25519 host key is known for gpu and you have requested strict checking.\nHost key verification failed.",
       FailureKind::NeedsUser, "the host key of me@gpu:2222 is not known yet: open Korvale to connect to it once"},
      // Without the strict-checking half it is not an unknown key.
      {"host key is known for gpu\nHost key verification failed.", FailureKind::KeyUnverified,
       "the host key of me@gpu:2222 could not be verified: check it before connecting (Korvale won't connect to it)"},
      {"me@gpu: Permission denied (publickey,password).", FailureKind::NeedsUser, std::string(kRefused)},
      {"Received disconnect: Too many authentication failures", FailureKind::NeedsUser, std::string(kRefused)},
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
       "me@gpu:2222 can't be reached now", Way::Closed},
      {"ssh: Could not resolve hostname gpu: Temporary failure in name resolution", FailureKind::Transient,
       "me@gpu:2222 can't be reached now", Way::Closed},
      {"kex_exchange_identification: Connection closed by remote host", FailureKind::Transient,
       "me@gpu:2222 can't be reached now", Way::Answered},
      {"timed out waiting for korvaled", FailureKind::Transient, "me@gpu:2222 can't be reached now"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failure);
    const Explained e = explain(ClientError::host(c.failure), "me@gpu:2222", "/home/me/.korvale/bin/korvaled");
    EXPECT_EQ(e.kind, c.kind);
    EXPECT_EQ(e.why, c.why);
    if (c.kind == FailureKind::Transient) {
      EXPECT_EQ(e.way, c.way);
    }
  }
}

// A login that was taken and then ended (the far side printed something
// and exited, or its service never answered) is a machine that is there:
// said so, and backed off as a host that answered.
TEST(RelayLinkExplain, ALoginTakenThatEndsIsNotAMachineOutOfReach) {
  using host_client::client::ClientError;
  ClientError taken = ClientError::protocol("the remote host closed the connection: ssh: connect to host db port 22");
  taken.mark_after_login();
  const Explained e = explain(taken, "farbox2", "/home/me/.korvale/bin/korvaled");
  EXPECT_EQ(e.kind, FailureKind::Transient);
  EXPECT_EQ(e.why, "signed in to farbox2, but its Korvale service did not answer");
  EXPECT_EQ(e.way, host_client::Way::Answered);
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

// One place is one link, however the far program's path is spelt: the
// path a desktop names before its hub installed the server there, and the
// absolute one after, reach the one service of the machine.
TEST(RelayLinkKeys, TheFarProgramsPathIsNoPartOfTheKey) {
  LinkKeyLess less;
  const struct {
    host_wire::relay::MachineTarget a;
    host_wire::relay::MachineTarget b;
    bool same;
  } cases[] = {
      {target::Ssh{"gpu", "me", 2222, "~/.korvale/bin/korvale-server-1.2"},
       target::Ssh{"gpu", "me", 2222, "/home/me/.korvale/bin/korvale-server-1.2"}, true},
      {target::Wsl{"Ubuntu", "~/.korvale/bin/k"}, target::Wsl{"Ubuntu", "/home/me/.korvale/bin/k"}, true},
      {target::Ssh{"gpu", "me", 2222, "k"}, target::Ssh{"gpu", "you", 2222, "k"}, false},
      {target::Ssh{"gpu", "me", 2222, "k"}, target::Ssh{"gpu", "me", std::nullopt, "k"}, false},
      {target::Ssh{"gpu", "me", 2222, "k"}, target::Ssh{"cpu", "me", 2222, "k"}, false},
      {target::Ssh{"Ubuntu", std::nullopt, std::nullopt, "k"}, target::Wsl{"Ubuntu", "k"}, false},
  };
  for (const auto& c : cases) {
    const LinkKey a{"desk", c.a}, b{"desk", c.b};
    EXPECT_EQ(a == b, c.same) << display_name(c.a) << " / " << display_name(c.b);
    EXPECT_EQ(!less(a, b) && !less(b, a), c.same) << display_name(c.a) << " / " << display_name(c.b);
  }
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
    EXPECT_NE(d->why.find("me@gpu refused this computer's key"), std::string::npos) << d->why;
    EXPECT_TRUE(d->wants_prompt);
    EXPECT_EQ(d->delay, Clock::duration(host_client::Redial::kFirstRefusal));
  }
  link.wake(key, 0, now + 1s, nullptr, refuse, threads);
  EXPECT_EQ(calls, 1);
  std::lock_guard lock(link.slot->mutex);
  EXPECT_TRUE(std::holds_alternative<slot::Down>(link.slot->state));
}

TEST(RelayLinkWake, NoMoreThanEightWakeUpsAtOnce) {
  Link link;
  Connector never = [](sys::Command, const std::string&, const host_client::remote::ConnectOpts&)
      -> std::expected<host_client::remote::RemoteSession, host_client::client::ClientError> {
    return std::unexpected(host_client::client::ClientError::host("x"));
  };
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

// A try that found no far program there waits five minutes; a plan that
// names the program the desktop has installed since is tried at once.
TEST(RelayLinkWake, AFarProgramNamedAnewIsTriedAtOnce) {
  Link link;
  int calls = 0;
  Connector missing = [&](sys::Command, const std::string&, const host_client::remote::ConnectOpts&)
      -> std::expected<host_client::remote::RemoteSession, host_client::client::ClientError> {
    ++calls;
    return std::unexpected(host_client::client::ClientError::protocol(
        "the remote host closed the connection: bash: line 1: korvale-server: command not found"));
  };
  sys::ThreadSet threads;
  const auto now = Clock::now();
  link.wake({"desk-a", target::Ssh{"gpu", std::nullopt, std::nullopt, "korvale-server"}}, 0, now, nullptr, missing,
            threads);
  wait_settled(link);
  {
    std::lock_guard lock(link.slot->mutex);
    const auto* d = std::get_if<slot::Down>(&link.slot->state);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->why, "open Korvale to update gpu");
    EXPECT_EQ(d->delay, kLongDelay);
  }
  link.wake({"desk-a", target::Ssh{"gpu", std::nullopt, std::nullopt, "korvale-server"}}, 0, now + 1s, nullptr, missing,
            threads);
  EXPECT_EQ(calls, 1) << "the same program again waits";
  link.wake({"desk-a", target::Ssh{"gpu", std::nullopt, std::nullopt, "~/.korvale/bin/korvale-server-1.0"}}, 0,
            now + 1s, nullptr, missing, threads);
  wait_settled(link);
  EXPECT_EQ(calls, 2);
}

// Links to one machine (two desktops' plans here) and a desktop's hub keep
// to the machine's one schedule: no link dials while another party's try
// is under way, that try's reason stands as theirs, its back-off is theirs,
// and once it is over one of them tries while the other waits.
TEST(RelayLinkWake, LinksToOneMachineKeepToItsOneSchedule) {
  auto reach = std::make_shared<Reach>();
  auto calls = std::make_shared<std::atomic<int>>(0);
  Connector refuse = [calls](sys::Command, const std::string&, const host_client::remote::ConnectOpts&)
      -> std::expected<host_client::remote::RemoteSession, host_client::client::ClientError> {
    ++*calls;
    return std::unexpected(host_client::client::ClientError::host("me@gpu: Permission denied (publickey)."));
  };
  sys::ThreadSet threads;
  const host_wire::relay::MachineTarget gpu = target::Ssh{"gpu", "me", std::nullopt, "korvaled"};
  const LinkKey key_a{"desk-a", gpu}, key_b{"desk-b", gpu};
  Link a, b;
  const auto now = Clock::now();
  const auto why_of = [](const Link& link) -> std::optional<std::string> {
    std::lock_guard lock(link.slot->mutex);
    const auto* d = std::get_if<slot::Down>(&link.slot->state);
    return d ? std::optional<std::string>(d->why) : std::nullopt;
  };
  const auto wake = [&](Link& link, const LinkKey& key, Clock::time_point at) {
    link.wake(key, 0, at, nullptr, refuse, threads, nullptr, 0, reach);
  };

  const auto hub = std::get<Reach::Go>(reach->ask("me@gpu", 5, now));
  wake(a, key_a, now);
  EXPECT_EQ(*calls, 0);
  EXPECT_EQ(why_of(a), std::nullopt);
  (void)reach->failed("me@gpu", hub.ticket, host_client::Way::Answered, "waiting for sign-in to me@gpu", now);
  wake(a, key_a, now + 1s);
  EXPECT_EQ(*calls, 0);
  EXPECT_EQ(why_of(a), "waiting for sign-in to me@gpu");

  wake(a, key_a, now + 2s);
  wake(b, key_b, now + 2s);
  wait_settled(a);
  EXPECT_EQ(*calls, 1);
  // The link's refusal is the machine's second: four seconds, and its
  // reason the machine's.
  wake(b, key_b, now + 3s);
  EXPECT_EQ(*calls, 1);
  EXPECT_EQ(why_of(b), why_of(a));
  wake(b, key_b, now + 5s);
  wait_settled(b);
  EXPECT_EQ(*calls, 2);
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
    waiting_for_sign_in.slot->state =
        down(std::nullopt, "waiting for sign-in to gpu", FailureKind::NeedsUser, host_client::Way::Answered, now);
  }
  {
    std::lock_guard lock(key_changed.slot->mutex);
    key_changed.slot->state = down(std::nullopt, "changed", FailureKind::KeyChanged, host_client::Way::Answered, now);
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
