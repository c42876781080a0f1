#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>

#include "bridge_net/testing/served.h"
#include "bridge_net/tcp.h"
#include "bridge_wire/frame.h"
#include "platform/sys/process.h"

namespace bridge_net::server {
namespace {

using bridge_core_testing::agent;
using bridge_core_testing::alice_and_bob;
using bridge_core_testing::LineClient;
using bridge_core_testing::peer_edge;
using bridge_core_testing::request_of;
using bridge_net_testing::Served;
using bridge_core_testing::topology;
namespace bw = bridge_wire;
using Cmd = bw::WireCommand;

in_addr loopback() {
  in_addr a{};
  a.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

uint16_t listen_on_loopback(Served& s) {
  auto address = s.server->listen_tcp(loopback());
  if (!address) ADD_FAILURE() << address.error();
  return address ? address->port : 0;
}

// A connection turns idle only once its reply is written, so a newcomer
// may meet the only place still busy and be turned away at the door (a
// reply without a request id), as a real client would be: it tries again
// until `request` itself is answered.
struct Admitted {
  std::optional<LineClient> client;
  std::optional<bw::WireReply> reply;
};
Admitted admitted(uint16_t port, const bw::WireRequest& request) {
  Admitted out;
  const bool answered = test_support::wait_until(
      [&] {
        auto client = LineClient::tcp(port);
        if (!client) return false;
        out.client.emplace(std::move(*client));
        out.reply = out.client->exchange(request);
        return out.reply && out.reply->request_id == request.request_id;
      },
      std::chrono::seconds(60));
  if (!answered) ADD_FAILURE() << "the newcomer's request \"" << request.request_id << "\" was never answered";
  return out;
}

TEST(BridgeTcp, AClientOfTheSameUserIsServed) {
  Served s(alice_and_bob());
  const uint16_t port = listen_on_loopback(s);
  EXPECT_EQ(s.server->tcp()->text(), "127.0.0.1:" + std::to_string(port));
  auto c = LineClient::tcp(port);
  ASSERT_TRUE(c) << c.error().text();
  const auto reply = c->exchange(request_of(1, Cmd::Identify{}, "tcp"));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->request_id, "tcp");
  EXPECT_EQ(reply->response.kind(), bw::ResponseKind::Identified);
}

TEST(BridgeTcp, AClientOfAnotherUserIsClosedWithoutAWord) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a client as another user";
  if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "setpriv is not installed";
  Served s(alice_and_bob());
  const uint16_t port = listen_on_loopback(s);
  // The client, as nobody, sends one request and prints whatever comes back.
  const std::string line = bw::encode_line(request_of(1, Cmd::Identify{}));
  const std::string script = "exec 3<>/dev/tcp/127.0.0.1/" + std::to_string(port) +
                             "; echo connected >&2; printf '%s' '" + line.substr(0, line.size() - 1) +
                             "' >&3; echo >&3; cat <&3; true";
  sys::Command client;
  client.program = "/usr/bin/setpriv";
  client.args = {"--reuid=65534", "--regid=65534", "--clear-groups", "/bin/bash", "-c", script};
  client.timeout = std::chrono::seconds(30);
  auto run = sys::run(client);
  ASSERT_TRUE(run) << run.error().text();
  EXPECT_FALSE(run->timed_out);
  EXPECT_TRUE(run->stderr_data.starts_with("connected\n")) << run->stderr_data;
  EXPECT_EQ(run->stdout_data, "") << "nothing may be answered to another user";
  // The same request from this user is answered.
  auto c = LineClient::tcp(port);
  ASSERT_TRUE(c && c->exchange(request_of(1, Cmd::Identify{})));
}

TEST(BridgeTcp, AnIdleConnectionMakesRoomForANewcomer) {
  Limits limits;
  limits.max_connections = 1;
  Served s(alice_and_bob(), limits);
  const uint16_t port = listen_on_loopback(s);
  auto first = LineClient::tcp(port);
  ASSERT_TRUE(first && first->exchange(request_of(1, Cmd::Identify{})));
  const auto second = admitted(port, request_of(1, Cmd::Peers{}, "new"));
  ASSERT_TRUE(second.reply);
  EXPECT_EQ(second.reply->response.kind(), bw::ResponseKind::Peers);
  EXPECT_TRUE(first->closed_by_server()) << "the idle one gave its place";
}

TEST(BridgeTcp, ALongWaitLeavesItsPlaceAndIsRefusedWhenNoWaitPlaceIsFree) {
  Limits limits;
  limits.max_connections = 1;
  limits.max_waits = 1;
  Served s(alice_and_bob(), limits);
  const uint16_t port = listen_on_loopback(s);
  auto alice = LineClient::tcp(port);
  ASSERT_TRUE(alice);
  const auto sent = alice->exchange(request_of(1, Cmd::SendTask{"Bob", "Count the files.", {}, {}, {}, {}}));
  ASSERT_TRUE(sent && sent->response.get_if<bw::WireResponse::TaskSent>());
  const std::string id = sent->response.get_if<bw::WireResponse::TaskSent>()->task.id;
  ASSERT_TRUE(alice->send_raw(bw::encode_line(request_of(1, Cmd::WaitResult{id, 600'000}, "long"))));
  ASSERT_TRUE(test_support::wait_until([&] { return s.shared->lock().bridge().waited_on(id); }));

  // The only place is free again: a short request is served.
  auto second = LineClient::tcp(port);
  ASSERT_TRUE(second);
  const auto peers = second->exchange(request_of(1, Cmd::Peers{}));
  ASSERT_TRUE(peers);
  EXPECT_EQ(peers->response.kind(), bw::ResponseKind::Peers);

  // A newcomer's long wait finds no wait place free.
  auto third = admitted(port, request_of(1, Cmd::WaitResult{id, 600'000}, "also long"));
  ASSERT_TRUE(third.reply);
  EXPECT_EQ(third.reply->response.get_if<bw::WireResponse::Error>()->message, "the bridge is busy; try again");
  EXPECT_TRUE(third.client->closed_by_server());
}

TEST(BridgeTcp, APeerThatSendsNothingInTimeIsDisconnected) {
  Limits limits;
  limits.request_time = std::chrono::milliseconds(200);
  Served s(alice_and_bob(), limits);
  auto c = LineClient::tcp(listen_on_loopback(s));
  ASSERT_TRUE(c);
  EXPECT_TRUE(c->closed_by_server());
}

TEST(BridgeTcp, DroppingTheServerClosesTheListener) {
  auto s = std::make_unique<Served>(alice_and_bob());
  const uint16_t port = listen_on_loopback(*s);
  auto idle = LineClient::tcp(port);
  ASSERT_TRUE(idle);
  s->server.reset();
  EXPECT_TRUE(idle->closed_by_server());
  EXPECT_FALSE(LineClient::tcp(port)) << "nothing listens on the port any more";
}

TEST(BridgeTcp, LongWaitsAreTheCommandsThatMayHoldAConnection) {
  const struct {
    Cmd command;
    bool long_wait;
  } cases[] = {
      {Cmd::WaitResult{"t", 15'000}, false},
      {Cmd::WaitResult{"t", 15'001}, true},
      {Cmd::NextTask{15'001}, true},
      {Cmd::Portal{"p", {}}, true},
      {Cmd::PortalClose{"p"}, true},
      {Cmd::Sync{}, true},
      {Cmd::Peers{}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(tcp::is_long_wait(c.command), c.long_wait) << c.command.name();
}

}  // namespace
}  // namespace bridge_net::server
