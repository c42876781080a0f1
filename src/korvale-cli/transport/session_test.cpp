/*
 * Checks how a session is set up from the environment, how its requests are numbered, what each
 * outcome says to the user, and when an attempt is repeated. The retry tests feed prepared
 * outcomes to patiently() and retry_once_on_no_answer() and count the calls made. Time in them
 * comes from a FakeClock or from fixed durations, so the 14 s limit can be checked exactly. Only
 * the numbering test sends its requests to a ScriptedBridge.
 */
#include "korvale-cli/transport/session.h"

#include <gtest/gtest.h>

#include <regex>

#include "korvale-cli/testing/scripted_bridge.h"
#include "korvale-cli/testing/test_tool.h"
#include "test_support/test_support.h"

namespace korvale_cli::session {
namespace {

using bridge_wire::ErrorCode;
using client::ClientError;
using korvale_cli::testing::FakeClock;
using korvale_cli::testing::TestTool;
using namespace std::chrono_literals;

TEST(ToolSession, NamesTheFirstMissingVariable) {
  using Env = std::map<std::string, std::string>;
  // Each environment is paired with the variable the error must name. With both the socket and the
  // peer id empty, the socket is named, as it is checked first. The TCP address doesn't stand in
  // for the socket, and a peer id of \xff counts as not set because it isn't text.
  const std::pair<Env, std::string> cases[] = {
      {{}, "KORVALE_BRIDGE_SOCKET"},
      {{{"KORVALE_BRIDGE_TCP", "tcp://127.0.0.1:1"}, {"KORVALE_PEER_ID", "p"}, {"KORVALE_PEER_TOKEN", "t"}},
       "KORVALE_BRIDGE_SOCKET"},
      {{{"KORVALE_BRIDGE_SOCKET", ""}, {"KORVALE_PEER_ID", ""}}, "KORVALE_BRIDGE_SOCKET"},
      {{{"KORVALE_BRIDGE_SOCKET", "/s"}, {"KORVALE_PEER_ID", "\xff"}, {"KORVALE_PEER_TOKEN", "t"}}, "KORVALE_PEER_ID"},
      {{{"KORVALE_BRIDGE_SOCKET", "/s"}, {"KORVALE_PEER_ID", "p"}}, "KORVALE_PEER_TOKEN"},
  };
  for (const auto& [env, name] : cases) {
    TestTool t(env);
    auto session = Session::from_env(t.tool);
    ASSERT_FALSE(session) << name;
    EXPECT_EQ(session.error(), name + " is not set; run this command inside a Korvale terminal");
  }
  // Spaces around a value are kept, so the path stays exactly as the environment gave it.
  TestTool t({{"KORVALE_BRIDGE_SOCKET", " /s "}, {"KORVALE_PEER_ID", "p"}, {"KORVALE_PEER_TOKEN", "t"}});
  auto session = Session::from_env(t.tool);
  ASSERT_TRUE(session);
  EXPECT_EQ(session->endpoint().path, " /s ");
  EXPECT_EQ(session->auth(), (bridge_wire::WireAuth{"p", "t"}));
}

TEST(ToolSession, BridgedNeedsTheThreeVariablesButNotText) {
  Environment env;
  env.set("KORVALE_BRIDGE_TCP", "tcp://127.0.0.1:1");
  EXPECT_FALSE(bridged(env));
  env.set("KORVALE_BRIDGE_SOCKET", "/s");
  // These bytes aren't valid text, and from_env() would refuse them, but bridged() only asks that
  // the value is there and not empty.
  env.set("KORVALE_PEER_ID", "\xff\xfe");
  env.set("KORVALE_PEER_TOKEN", "t");
  EXPECT_TRUE(bridged(env));
  env.set("KORVALE_PEER_TOKEN", "");
  EXPECT_FALSE(bridged(env));
}

// Both calls go through one session, since the counter belongs to it and a new session would start
// from 1 again. The 4242 in the expected ids is the pid that the test tool carries.
TEST(ToolSession, RequestsAreNumberedFromOne) {
  test_support::TempDir temp;
  korvale_cli::testing::ScriptedBridge bridge(temp.path());
  bridge.add_peer("terminal-1", "tok", "A");
  TestTool t(bridge.terminal_env("terminal-1"));
  auto session = Session::from_env(t.tool);
  ASSERT_TRUE(session);
  ASSERT_TRUE(session->call(bridge_wire::WireCommand::Tasks{}));
  ASSERT_TRUE(session->call(bridge_wire::WireCommand::Tasks{}));
  const auto requests = bridge.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].request_id, "cli-4242-1");
  EXPECT_EQ(requests[1].request_id, "cli-4242-2");
}

TEST(ToolSession, AnswersBecomeMessages) {
  // The bridge's words for people, without the wire's code for them.
  for (const auto code : {ErrorCode::Forbidden, ErrorCode::InvalidRequest, ErrorCode::NotFound, ErrorCode::Conflict,
                          ErrorCode::Held, ErrorCode::Internal}) {
    // These codes all take the default branch of answer(), so the message must come out with
    // nothing added. The code's name is printed only if the check fails.
    EXPECT_EQ(answer(bridge_wire::error(code, "B is not wired to this terminal; wire them on the canvas")).error(),
              "B is not wired to this terminal; wire them on the canvas")
        << json::wire_name(code);
  }
  // A terminal the bridge does not know is told what brings it back.
  EXPECT_EQ(answer(bridge_wire::error(ErrorCode::AuthenticationFailed, "this terminal is not registered with the bridge"))
                .error(),
            "this terminal is not registered with the bridge; open this terminal's canvas in Korvale, or if it is "
            "open, restart this terminal from its node's menu (Restart)");
  // A tool of another build than the bridge's.
  const std::string other_version =
      "restart this terminal from its node's menu (Restart): its korvale may be of another Korvale version than the "
      "one running";
  EXPECT_EQ(answer(bridge_wire::error(ErrorCode::UnsupportedVersion, "unsupported bridge protocol version 2")).error(),
            "unsupported bridge protocol version 2; " + other_version);
  // A client error has no bridge message to show, so its own text is used, with the seconds it was
  // made with.
  EXPECT_EQ(answer(std::unexpected(ClientError::timeout(10))).error(), "the Korvale bridge didn't answer within 10 s");
  EXPECT_TRUE(answer(bridge_wire::WireResponse::UrlOpened{}));
  EXPECT_EQ(unexpected(bridge_wire::WireResponse::UrlOpened{}),
            "the Korvale bridge answered with a url_opened reply, which is not what was asked; " + other_version);
}

// answer() passes these texts to the user unchanged, so the wording is fixed here at its source.
TEST(ToolSession, ClientErrorTexts) {
  EXPECT_EQ(ClientError::io("Broken pipe (os error 32)").text(),
            "the connection to the Korvale bridge broke before it answered (Broken pipe (os error 32)); try again");
  EXPECT_EQ(ClientError::sandboxed("Permission denied (os error 13)").text(),
            "cannot reach the Korvale bridge (Permission denied (os error 13)); this agent's sandbox blocks it");
  EXPECT_EQ(ClientError::proxy_unreachable().text(),
            "cannot reach the Korvale bridge through the proxy: the bridge isn't reachable; is Korvale's terminal "
            "service running?");
}

// Each attempt takes 0.4 s and each pause 1 s, so attempt k ends at 1.4k - 1 seconds. The tenth
// ends at 13.0 s and is followed by another; the eleventh ends at 14.4 s, past the limit, which
// gives the count of 11.
TEST(ToolSession, PatientWhileUnreachableForFourteenSeconds) {
  FakeClock clock;
  int attempts = 0;
  auto outcome = patiently(
      [&]() -> Reply {
        ++attempts;
        clock.advance(400ms);  // each round of connecting takes its time
        return std::unexpected(ClientError::unreachable("gone"));
      },
      clock);
  const auto* gave_up = std::get_if<Session::GaveUp>(&outcome);
  ASSERT_NE(gave_up, nullptr);
  EXPECT_EQ(gave_up->reason, "gone");
  EXPECT_GE(gave_up->spent, 14s);
  EXPECT_LT(gave_up->spent, 15s);
  EXPECT_EQ(attempts, 11);

  // An unreachable proxy is tried again, but an unreadable reply ends the loop on the second
  // attempt and comes back as a Reply, not as a GaveUp. The clock runs on from the first part,
  // which does no harm because patiently() measures from its own start.
  attempts = 0;
  outcome = patiently(
      [&]() -> Reply {
        ++attempts;
        if (attempts == 1) return std::unexpected(ClientError::proxy_unreachable());
        return std::unexpected(ClientError::invalid_reply("x"));
      },
      clock);
  EXPECT_EQ(attempts, 2);
  EXPECT_EQ(std::get<Reply>(outcome).error().kind, ClientError::Kind::InvalidReply);

  // The two values lie on either side of the rounding point between 14 and 15 seconds.
  EXPECT_EQ(unreachable_for("gone", 14'499ms), "cannot reach the Korvale bridge (gone) for 14 s; nothing was sent");
  EXPECT_EQ(unreachable_for("gone", 14'500ms), "cannot reach the Korvale bridge (gone) for 15 s; nothing was sent");
}

// Each case lists the outcomes handed out in turn, the number of attempts expected, and the
// failure text, or nothing for success. Only a timeout leads to a second attempt: a give-up, a
// sandbox error and an unreadable reply each end after one.
TEST(ToolSession, OneResendAfterATimeoutOnly) {
  struct Case {
    std::vector<Session::Patient> attempts;
    size_t made;
    std::optional<std::string> failure;
  };
  const Reply timeout = std::unexpected(ClientError::timeout(10));
  const Reply sent = bridge_wire::WireResponse::TaskSent{};
  const Session::GaveUp gave_up{"gone", 14'400ms};
  const Case cases[] = {
      {{sent}, 1, std::nullopt},
      {{timeout, sent}, 2, std::nullopt},
      {{timeout, timeout}, 2, "the Korvale bridge didn't answer within 10 s, twice"},
      {{timeout, gave_up},
       2,
       "the Korvale bridge didn't answer within 10 s, then couldn't be reached for 14 s; the task may have been made "
       "\u2014 run korvale tasks before sending again"},
      {{gave_up}, 1, "cannot reach the Korvale bridge (gone) for 14 s; nothing was sent"},
      {{Reply(std::unexpected(ClientError::sandboxed("x")))},
       1,
       "cannot reach the Korvale bridge (x); this agent's sandbox blocks it"},
      {{Reply(std::unexpected(ClientError::invalid_reply("x")))},
       1,
       "the Korvale bridge's answer could not be read (x); try again, and if it happens again, restart this terminal "
       "from its node's menu (Restart): its korvale may be of another Korvale version than the one running"},
  };
  for (const auto& c : cases) {
    size_t made = 0;
    // at() throws when the list runs out, so an attempt too many fails the test instead of reading
    // past the end.
    auto got = retry_once_on_no_answer([&] { return c.attempts.at(made++); });
    EXPECT_EQ(made, c.made);
    if (c.failure) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), *c.failure);
    } else {
      EXPECT_TRUE(got);
    }
  }
}

// The fake clock shows the same time for both keys, so only the counter tells them apart. The
// counter is shared by the process and may have moved before this test, so the check is that the
// second number is one more than the first, not that they are 0 and 1.
TEST(ToolSession, IdempotencyKeysCountWithinTheProcess) {
  FakeClock clock;
  const std::string first = idempotency_key(31, clock);
  const std::string second = idempotency_key(31, clock);
  std::smatch a, b;
  ASSERT_TRUE(std::regex_match(first, a, std::regex("cli-31-1700000000000000000-([0-9]+)")));
  ASSERT_TRUE(std::regex_match(second, b, std::regex("cli-31-1700000000000000000-([0-9]+)")));
  EXPECT_EQ(std::stoull(b[1]), std::stoull(a[1]) + 1);
}

}  // namespace
}  // namespace korvale_cli::session
