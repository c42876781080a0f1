#include "host_client/redial.h"

#include <gtest/gtest.h>

#include <vector>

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

// The way seen closed, then open again: the first try that reaches the host
// after that is not held back by the refusals before the cut.
TEST(Redial, AClosedWayStartsTheBackOffOver) {
  Redial redial;
  for (int i = 0; i < 6; ++i) (void)redial.failed(Way::Answered);
  EXPECT_EQ(redial.failed(Way::Closed), Clock::duration(1s));
  EXPECT_EQ(redial.refusals(), 0u);
  EXPECT_EQ(redial.failed(Way::Answered), Clock::duration(2s));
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
  // closed, and the first try after it opens is not held back.
  Redial cut;
  cut.connected(t0);
  EXPECT_EQ(cut.lost(t0 + 1s), Clock::duration::zero());
  EXPECT_EQ(cut.failed(Way::Closed), Clock::duration(1s));
  cut.connected(t0 + 5s);
  EXPECT_EQ(cut.lost(t0 + 6s), Clock::duration::zero());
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
  };
  for (const auto& c : cases) EXPECT_EQ(way_of(c.text), c.way) << c.text;
}

// The words come from the real ssh against a real sshd: stopped, unknown
// by name, or dropping each login.
TEST(RedialWay, TheRealSshTellsAClosedWayFromAHostThatDropsTheLink) {
  const auto failure_of = [](const SshServer& sshd, std::string host) {
    sys::Command command{.program = "ssh",
                         .args = {"-o", "BatchMode=yes", "-o", "ConnectTimeout=15", "--", std::move(host), "true"}};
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
}

}  // namespace
}  // namespace host_client
