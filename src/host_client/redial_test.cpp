#include "host_client/redial.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "host_client/remote.h"
#include "host_client/remote_connect.h"
#include "host_client/testing/ssh_server.h"
#include "platform/sys/process.h"

namespace host_client {
namespace {

using host_client::testing::SshServer;
using namespace std::chrono_literals;
using Clock = Redial::Clock;

std::vector<long> seconds_of(const std::vector<Clock::duration>& waits) {
  std::vector<long> out;
  for (const auto wait : waits) out.push_back(std::chrono::duration_cast<std::chrono::seconds>(wait).count());
  return out;
}

TEST(Redial, AClosedWayIsTriedEverySecondForAsLongAsItStaysClosed) {
  Redial redial;
  std::vector<Clock::duration> waits;
  for (int i = 0; i < 200; ++i) waits.push_back(redial.failed(Way::Closed));
  EXPECT_EQ(seconds_of(waits), std::vector<long>(200, 1));
  EXPECT_EQ(redial.refusals(), 0u);
}

// A host that keeps refusing sees five tries in the first minute (at 0, 2,
// 6, 14 and 30 s), then one a minute.
TEST(Redial, AHostThatKeepsRefusingIsTriedLessAndLessOftenUpToOnceAMinute) {
  Redial redial;
  std::vector<Clock::duration> waits;
  for (int i = 0; i < 9; ++i) waits.push_back(redial.failed(Way::Answered));
  EXPECT_EQ(seconds_of(waits), (std::vector<long>{2, 4, 8, 16, 32, 60, 60, 60, 60}));
  Clock::duration at{};
  int in_first_minute = 0;
  Redial again;
  while (at < 60s) {
    ++in_first_minute;
    at += again.failed(Way::Answered);
  }
  EXPECT_EQ(in_first_minute, 5);
}

// The way seen closed after refusals is tried every second, so the host is
// reached again within a second of the way opening; but a login taken
// keeps the back-off: a host whose sshd restarts over and over, closed at
// one try and taking the login and dropping it at the next, gets a few
// logins in the first minute and then about one a minute.
TEST(Redial, AClosedWayKeepsTheBackOffOfTheLoginsTakenBeforeIt) {
  Redial redial;
  for (int i = 0; i < 6; ++i) (void)redial.failed(Way::Answered);
  EXPECT_EQ(redial.failed(Way::Closed), Clock::duration(1s));
  EXPECT_EQ(redial.refusals(), 6u);
  EXPECT_EQ(redial.failed(Way::Answered), Clock::duration(60s));

  Redial restarting;
  Clock::duration at{};
  std::vector<long> logins;
  for (int tried = 0; at < 600s; ++tried) {
    const bool taken = tried % 2 == 1;
    if (taken) logins.push_back(std::chrono::duration_cast<std::chrono::seconds>(at).count());
    at += restarting.failed(taken ? Way::Answered : Way::Closed);
  }
  const auto in = [&](long from, long to) {
    return std::ranges::count_if(logins, [&](long t) { return t >= from && t < to; });
  };
  EXPECT_LE(in(0, 60), 5) << "logins in the first minute";
  for (long minute = 120; minute < 540; minute += 60)
    EXPECT_LE(in(minute, minute + 60), 1) << "in minute " << minute / 60;
}

// A link that stood is tried again at once when it ends; one the host drops
// as it opens is tried again at once the first time (a cut just after it
// was made looks the same), then backed off like any refusal, so such a
// host is not flooded.
TEST(Redial, AConnectionLostSoonAfterItWasMadeCountsAsARefusal) {
  const auto t0 = Clock::now();
  Redial stood;
  (void)stood.failed(Way::Answered);
  stood.connected(t0);
  EXPECT_EQ(stood.lost(t0 + Redial::kSteady), Clock::duration::zero());
  EXPECT_EQ(stood.refusals(), 0u);

  Redial dropped;
  std::vector<Clock::duration> waits;
  auto now = t0;
  for (int i = 0; i < 7; ++i) {
    dropped.connected(now);
    now += 1s;
    waits.push_back(dropped.lost(now));
  }
  EXPECT_EQ(seconds_of(waits), (std::vector<long>{0, 4, 8, 16, 32, 60, 60}));
  // A cut just after the link was made: tried again at once, the way found
  // closed and tried every second; a second drop soon after the way opened
  // again is backed off.
  Redial cut;
  cut.connected(t0);
  EXPECT_EQ(cut.lost(t0 + 1s), Clock::duration::zero());
  EXPECT_EQ(cut.failed(Way::Closed), Clock::duration(1s));
  cut.connected(t0 + 5s);
  EXPECT_EQ(cut.lost(t0 + 6s), Clock::duration(4s));
  // After refusals, a drop waits like one.
  Redial refused;
  (void)refused.failed(Way::Answered);
  refused.connected(t0);
  EXPECT_EQ(refused.lost(t0 + 1s), Clock::duration(4s));
}

TEST(RedialWay, SshsWordsForAWayWithNothingAtItsEndReadClosed) {
  const struct {
    std::string_view text;
    Way way;
  } cases[] = {
      {"protocol error: the remote host closed the connection: ssh: connect to host 10.1.1.1 port 22: Connection "
       "refused",
       Way::Closed},
      {"ssh: connect to host gpu port 22: No route to host", Way::Closed},
      {"ssh: connect to host gpu port 22: Network is unreachable", Way::Closed},
      {"ssh: connect to host gpu port 22: Connection timed out", Way::Closed},
      {"ssh: Could not resolve hostname gpu: Temporary failure in name resolution", Way::Closed},
      {"kex_exchange_identification: Connection closed by remote host", Way::Answered},
      {"kex_exchange_identification: read: Connection reset by peer", Way::Answered},
      {"Connection closed by 10.1.1.1 port 22", Way::Answered},
      {"Connection timed out during banner exchange", Way::Answered},
      {"me@gpu: Permission denied (publickey).", Way::Answered},
      {"protocol error: the remote host closed the connection", Way::Answered},
      {"", Way::Answered},
      {"ssh: connect to host gpu port 22: Connection refused\r\n\r\n", Way::Closed},
      // The far sshd's banner holds the words, then ssh tells how the
      // login ended: something answered at the port.
      {"protocol error: the remote host closed the connection: ssh: connect to host m2.example port 22: Connection "
       "refused\nConnection closed by 127.0.0.1 port 2399",
       Way::Answered},
      {"ssh: Could not resolve hostname db: Name or service not known\nme@gpu: Permission denied (publickey).",
       Way::Answered},
      // The far side took the login, then printed ssh's words (a login
      // that runs ssh on to another host).
      {"Authenticated to 10.1.1.1 ([10.1.1.1]:22) using \"publickey\".\r\nssh: connect to host db.internal port 22: "
       "Connection refused",
       Way::Answered},
  };
  for (const auto& c : cases) EXPECT_EQ(way_of(c.text), c.way) << c.text;
}

// The words come from the real ssh against a real sshd: stopped, unknown
// by name, or dropping each login.
TEST(RedialWay, TheRealSshTellsAClosedWayFromAHostThatDropsTheLink) {
  const auto failure_of = [](const SshServer& sshd, std::string host) {
    // As the links run it.
    auto base = remote::ssh_base(host, std::nullopt, std::nullopt);
    EXPECT_TRUE(base);
    sys::Command command = base ? *base : sys::Command{};
    command.args.insert(command.args.end(), {"--", std::move(host), "true"});
    command.env["PATH"] = sshd.path_with_wrapper();
    command.env["LC_ALL"] = "C";
    command.timeout = 60s;
    auto out = sys::run(command);
    EXPECT_TRUE(out.has_value());
    EXPECT_TRUE(out && !out->status.success()) << (out ? out->stdout_data : std::string());
    return out ? out->stderr_data : std::string();
  };
  {
    SshServer sshd;
    sshd.pause();
    const std::string text = failure_of(sshd, std::string(SshServer::kHost));
    EXPECT_EQ(way_of(text), Way::Closed) << text;
    EXPECT_EQ(way_of(failure_of(sshd, "korvale-no-such-host.invalid")), Way::Closed);
  }
  {
    SshServer sshd(SshServer::Variant::DropsLinks);
    const std::string text = failure_of(sshd, std::string(SshServer::kHost));
    EXPECT_EQ(way_of(text), Way::Answered) << text;
    EXPECT_EQ(sshd.logins(), 1u) << sshd.log();
  }
  {
    SshServer sshd(SshServer::Variant::WrongKey);
    const std::string text = failure_of(sshd, std::string(SshServer::kHost));
    EXPECT_NE(text.find("Permission denied"), std::string::npos) << text;
    EXPECT_EQ(way_of(text), Way::Answered) << text;
  }
  {
    // Its logins print ssh's words for a closed way, as a host that runs
    // ssh on to another would: the way here was open.
    SshServer sshd(SshServer::Variant::PrintsSshWords);
    const std::string text = failure_of(sshd, std::string(SshServer::kHost));
    EXPECT_NE(text.find("ssh: connect to host "), std::string::npos) << text;
    EXPECT_EQ(way_of(text), Way::Answered) << text;
    EXPECT_EQ(sshd.logins(), 1u) << sshd.log();
  }
  {
    // Its banner holds ssh's words for a closed way, and it drops the
    // connection before any login: its port answered.
    SshServer sshd(SshServer::Variant::BannerThenCloses);
    const std::string text = failure_of(sshd, std::string(SshServer::kHost));
    EXPECT_NE(text.find("ssh: connect to host m2.example port 22"), std::string::npos) << text;
    EXPECT_EQ(way_of(text), Way::Answered) << text;
    EXPECT_EQ(sshd.logins(), 0u) << sshd.log();
  }
}

// The host client's error for a link whose far login printed ssh's words:
// a way that was open, and nothing of ssh's own notes in its text.
TEST(RedialWay, AFailedLinkAfterTheLoginIsAHostThatAnswered) {
  SshServer sshd(SshServer::Variant::PrintsSshWords);
  auto command = remote::ssh_command(std::string(SshServer::kHost), std::nullopt, "korvaled", std::nullopt);
  ASSERT_TRUE(command);
  command->env["PATH"] = sshd.path_with_wrapper();
  command->env["LC_ALL"] = "C";
  auto session = remote::connect_via_opts(std::move(*command), "desk", host_wire::Access::Writable, false, {});
  ASSERT_FALSE(session);
  EXPECT_TRUE(session.error().after_login()) << session.error().text();
  EXPECT_EQ(way_of(session.error()), Way::Answered) << session.error().text();
  EXPECT_NE(session.error().text().find("ssh: connect to host db.internal"), std::string::npos)
      << session.error().text();
  EXPECT_EQ(session.error().text().find("Authenticated to"), std::string::npos) << session.error().text();

  SshServer closed(SshServer::Variant::NothingListens);
  auto refused = remote::ssh_command(std::string(SshServer::kHost), std::nullopt, "korvaled", std::nullopt);
  ASSERT_TRUE(refused);
  refused->env["PATH"] = closed.path_with_wrapper();
  refused->env["LC_ALL"] = "C";
  auto none = remote::connect_via_opts(std::move(*refused), "desk", host_wire::Access::Writable, false, {});
  ASSERT_FALSE(none);
  EXPECT_FALSE(none.error().after_login()) << none.error().text();
  EXPECT_EQ(way_of(none.error()), Way::Closed) << none.error().text();
}

}  // namespace
}  // namespace host_client
