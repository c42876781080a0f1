#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

#include "bridge_wire/busy_retry.h"
#include "korvale-cli/testing/fake_clock.h"
#include "korvale-cli/testing/scripted_bridge.h"
#include "korvale-cli/transport/endpoint.h"
#include "platform/sys/socket.h"
#include "platform/sys/tcp.h"
#include "platform/sys/unix_socket.h"
#include "test_support/test_support.h"

namespace korvale_cli::client {
namespace {

using bridge_wire::CommandKind;
using bridge_wire::WireCommand;
using bridge_wire::WireResponse;
using korvale_cli::testing::FakeClock;
using korvale_cli::testing::ScriptedBridge;
using namespace std::chrono_literals;

const bridge_wire::WireAuth kAuth{"terminal-1", "token-of-a"};

// A server that answers every connection with fixed bytes after reading
// one line, then closes it: for replies no bridge would give.
class FixedAnswer {
 public:
  FixedAnswer(const std::filesystem::path& path, std::string answer) : answer_(std::move(answer)) {
    listener_ = std::move(*sys::unix_listen(path.string(), 0600));
    thread_ = std::thread([this] {
      while (!stop_) {
        auto conn = sys::accept_for(listener_.get(), 20ms);
        if (!conn || !*conn) continue;
        char byte = 0;
        while (::recv((*conn)->get(), &byte, 1, 0) == 1 && byte != '\n') {
        }
        for (std::string_view left = answer_; !left.empty();) {
          const ssize_t n = ::send((*conn)->get(), left.data(), left.size(), MSG_NOSIGNAL);
          if (n <= 0) break;
          left.remove_prefix(static_cast<size_t>(n));
        }
      }
    });
  }
  ~FixedAnswer() {
    stop_ = true;
    thread_.join();
  }

 private:
  std::string answer_;
  sys::Fd listener_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A plain-HTTP proxy on loopback that answers CONNECT with a status line of
// the test's and then, for a 200, relays bytes to the bridge's TCP port.
class FakeProxy {
 public:
  FakeProxy(std::string status_line, uint16_t bridge_port)
      : status_(std::move(status_line)), bridge_port_(bridge_port) {
    auto listener = sys::tcp_listen_loopback(0);
    port_ = listener->port;
    listener_ = std::move(listener->fd);
    thread_ = std::thread([this] {
      while (!stop_) {
        auto conn = sys::accept_for(listener_.get(), 20ms);
        if (!conn || !*conn) continue;
        serve(std::move(**conn));
      }
    });
  }
  ~FakeProxy() {
    stop_ = true;
    thread_.join();
  }
  uint16_t port() const { return port_; }
  std::string last_request() const { return request_; }

 private:
  void serve(sys::Fd client) {
    std::string head;
    char byte = 0;
    while (!head.ends_with("\r\n\r\n") && ::recv(client.get(), &byte, 1, 0) == 1) head += byte;
    request_ = head;
    if (status_.empty()) return;  // close without an answer
    const std::string answer = status_ + "\r\nProxy-Agent: test\r\n\r\n";
    ::send(client.get(), answer.data(), answer.size(), MSG_NOSIGNAL);
    if (status_.find(" 200") == std::string::npos) return;
    auto bridge = sys::tcp_connect_loopback(bridge_port_, 1s);
    if (!bridge) return;
    pollfd fds[2] = {{client.get(), POLLIN, 0}, {bridge->get(), POLLIN, 0}};
    char buffer[65536];
    for (;;) {
      if (::poll(fds, 2, 5000) <= 0) return;
      for (int k = 0; k < 2; ++k) {
        if (!(fds[k].revents & (POLLIN | POLLHUP))) continue;
        const ssize_t n = ::recv(fds[k].fd, buffer, sizeof buffer, 0);
        if (n <= 0) return;
        ::send(fds[1 - k].fd, buffer, static_cast<size_t>(n), MSG_NOSIGNAL);
      }
    }
  }

  std::string status_;
  uint16_t bridge_port_;
  uint16_t port_ = 0;
  sys::Fd listener_;
  std::string request_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class ToolTransport : public ::testing::Test {
 protected:
  ToolTransport() : bridge_(temp_.path(), ScriptedBridge::Options{.tcp = true}) {
    bridge_.add_peer("terminal-1", "token-of-a", "A");
  }
  Endpoint local() const { return Endpoint::from_socket_value(bridge_.socket_path().string()); }
  // A socket path that cannot be reached, with the bridge's TCP address as the fallback.
  Endpoint fallback() const {
    Endpoint e = Endpoint::from_socket_value((temp_.path() / "gone" / bridge_.socket_path().filename()).string());
    e.bridge_tcp = net::SocketAddress::loopback_v4(*bridge_.tcp_port());
    return e;
  }

  test_support::TempDir temp_;
  ScriptedBridge bridge_;
  FakeClock clock_;
};

TEST_F(ToolTransport, OneRequestLineAndOneReplyOverTheLocalSocket) {
  auto reply = local().request(kAuth, "cli-7-1", WireCommand::Tasks{}, clock_);
  ASSERT_TRUE(reply) << reply.error().text();
  EXPECT_NE(reply->get_if<WireResponse::Tasks>(), nullptr);
  const auto requests = bridge_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].request_id, "cli-7-1");
  EXPECT_EQ(requests[0].auth, kAuth);
  EXPECT_EQ(requests[0].version, 1u);
}

TEST_F(ToolTransport, AnUnreachableSocketIsTriedFourTimes) {
  const Endpoint gone = Endpoint::from_socket_value((temp_.path() / "nothing.sock").string());
  auto reply = gone.request(kAuth, "cli-7-1", WireCommand::Tasks{}, clock_);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().text(),
            "cannot reach the Korvale bridge (No such file or directory (os error 2)); is Korvale's terminal service "
            "running?");
  EXPECT_EQ(clock_.sleeps(), (std::vector<std::chrono::nanoseconds>{250ms, 750ms, 1500ms}));
}

TEST_F(ToolTransport, BusyAnswersAreRetriedTwice) {
  bridge_.script(CommandKind::Tasks, [](const auto&) { return bridge_wire::busy(); });
  auto reply = local().request(kAuth, "cli-7-1", WireCommand::Tasks{}, clock_);
  ASSERT_TRUE(reply);
  EXPECT_TRUE(bridge_wire::is_busy(*reply));
  EXPECT_EQ(bridge_.requests().size(), 3u);
  EXPECT_EQ(clock_.sleeps(), (std::vector<std::chrono::nanoseconds>{200ms, 1000ms}));

  bridge_.script_times(CommandKind::Peers, 1, [](const auto&) { return bridge_wire::busy(); });
  reply = local().request(kAuth, "cli-7-2", WireCommand::Peers{}, clock_);
  ASSERT_TRUE(reply);
  EXPECT_NE(reply->get_if<WireResponse::Peers>(), nullptr);
}

TEST_F(ToolTransport, RepliesThatAreNoReplyLines) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "the bridge closed the connection"},
      {"{\"version\":1,\"request_id\":\"x\",\"response\":{\"type\":\"tasks\",\"tasks\":[]}}",
       "the bridge closed the connection"},
      {"{\"version\":1,\"request_id\":\"x\"}\n",
       "request is not valid orchestration JSON: missing field `response` at line 1 column 30"},
      {"[1,\"x\",{\"type\":\"tasks\",\"tasks\":[]}] [2]\n",
       "request is not valid orchestration JSON: trailing characters at line 1 column 37"},
  };
  int n = 0;
  for (const auto& [answer, detail] : cases) {
    const auto path = temp_.path() / ("fixed-" + std::to_string(n++) + ".sock");
    FixedAnswer server(path, answer);
    auto reply = Endpoint::from_socket_value(path.string()).request(kAuth, "cli-7-1", WireCommand::Tasks{}, clock_);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), ClientError::invalid_reply(detail));
  }
}

TEST_F(ToolTransport, AReplyLineMayBeSixteenMebibytesAndNoLonger) {
  const std::string head = "{\"version\":1,\"request_id\":\"x\",\"response\":{\"type\":\"screen\",\"text\":\"";
  const std::string tail = "\"}}\n";
  const size_t limit = 16u * 1024 * 1024;
  const std::string fits = head + std::string(limit - head.size() - tail.size(), 'a') + tail;
  {
    FixedAnswer server(temp_.path() / "big.sock", fits);
    auto reply = Endpoint::from_socket_value((temp_.path() / "big.sock").string())
                     .request(kAuth, "i", WireCommand::Screen{"B"}, clock_);
    ASSERT_TRUE(reply) << reply.error().text();
    EXPECT_EQ(reply->get_if<WireResponse::Screen>()->text.size(), limit - head.size() - tail.size());
  }
  const std::string too_long = head + std::string(limit - head.size() - tail.size() + 1, 'a') + tail;
  FixedAnswer server(temp_.path() / "bigger.sock", too_long);
  auto reply = Endpoint::from_socket_value((temp_.path() / "bigger.sock").string())
                   .request(kAuth, "i", WireCommand::Screen{"B"}, clock_);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), ClientError::invalid_reply("the bridge closed the connection"));
}

TEST_F(ToolTransport, TheTcpFallbackIdentifiesTheBridgeFirst) {
  auto reply = fallback().request(kAuth, "cli-7-1", WireCommand::Peers{}, clock_);
  ASSERT_TRUE(reply) << reply.error().text();
  const auto requests = bridge_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].request_id, "identify");
  EXPECT_EQ(requests[0].auth, bridge_wire::WireAuth{});
  EXPECT_EQ(requests[1].auth, kAuth);
}

TEST_F(ToolTransport, ABusyIdentifyIsTheBusyAnswer) {
  bridge_.script(CommandKind::Identify, [](const auto&) { return bridge_wire::busy(); });
  auto reply = fallback().request(kAuth, "cli-7-1", WireCommand::Peers{}, clock_);
  ASSERT_TRUE(reply);
  EXPECT_TRUE(bridge_wire::is_busy(*reply));
  EXPECT_EQ(bridge_.requests_of(CommandKind::Peers).size(), 0u);
}

TEST_F(ToolTransport, ThroughAProxyThatOpensTheTunnel) {
  FakeProxy proxy("HTTP/1.1 200 Connection established", *bridge_.tcp_port());
  Endpoint e = fallback();
  e.proxy = net::SocketAddress::loopback_v4(proxy.port());
  auto reply = e.request(kAuth, "cli-7-1", WireCommand::Peers{}, clock_);
  ASSERT_TRUE(reply) << reply.error().text();
  const std::string bridge = "127.0.0.1:" + std::to_string(*bridge_.tcp_port());
  EXPECT_EQ(proxy.last_request(), "CONNECT " + bridge + " HTTP/1.1\r\nHost: " + bridge + "\r\n\r\n");
  EXPECT_EQ(bridge_.requests_of(CommandKind::Peers).size(), 1u);
}

TEST_F(ToolTransport, AProxyThatRefusesOrHangsUp) {
  const std::pair<std::string, std::string> cases[] = {
      {"HTTP/2 200", "the proxy answered \"HTTP/2 200\""},
      {"HTTP/1.1 403 Forbidden", "the proxy answered \"HTTP/1.1 403 Forbidden\""},
      {"", "the proxy closed the connection"},
  };
  for (const auto& [status, detail] : cases) {
    FakeProxy proxy(status, *bridge_.tcp_port());
    Endpoint e = fallback();
    e.proxy = net::SocketAddress::loopback_v4(proxy.port());
    auto reply = e.request(kAuth, "cli-7-1", WireCommand::Peers{}, clock_);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), ClientError::unreachable(detail));
  }
  EXPECT_TRUE(bridge_.requests().empty());
}

TEST_F(ToolTransport, ATcpTargetMustBeThisMachineOrItsContainerHost) {
  Endpoint e = Endpoint::from_socket_value("tcp://127.0.0.1:" + std::to_string(*bridge_.tcp_port()));
  e.gateways.clear();
  auto reply = e.request(kAuth, "cli-7-1", WireCommand::Peers{}, clock_);
  ASSERT_TRUE(reply) << reply.error().text();

  // A name that resolves elsewhere gets nothing: not even a connection.
  Endpoint far = Endpoint::from_socket_value("tcp://[2001:db8::1]:4100");
  far.gateways.clear();
  reply = far.request(kAuth, "cli-7-1", WireCommand::Peers{}, clock_);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(),
            ClientError::unreachable("[2001:db8::1]:4100: 2001:db8::1 is neither this machine nor its container host"));
  const auto bad_port =
      Endpoint::from_socket_value("tcp://localhost:http").request(kAuth, "i", WireCommand::Peers{}, clock_);
  EXPECT_EQ(bad_port.error(), ClientError::unreachable("localhost:http: invalid port value"));
}

}  // namespace
}  // namespace korvale_cli::client
