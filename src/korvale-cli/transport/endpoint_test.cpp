#include "korvale-cli/transport/endpoint.h"

#include <gtest/gtest.h>

namespace korvale_cli::client {
namespace {

// Gives a refused address a printable value, so that one table can hold accepted and refused
// cases.
std::string text_of(const std::optional<net::SocketAddress>& address) { return address ? address->text() : "none"; }

TEST(ToolEndpoint, SocketValueIsATcpTargetOnlyWithTheLowerCaseScheme) {
  EXPECT_EQ(Endpoint::from_socket_value("tcp://host.docker.internal:4100").tcp_target, "host.docker.internal:4100");
  // The scheme alone makes a target, even an empty one, which differs from having none.
  EXPECT_EQ(Endpoint::from_socket_value("tcp://").tcp_target, "");
  EXPECT_FALSE(Endpoint::from_socket_value("TCP://127.0.0.1:1").tcp_target);
  EXPECT_FALSE(Endpoint::from_socket_value("/run/w-1.sock").tcp_target);
  EXPECT_EQ(Endpoint::from_socket_value("/run/k/w-1.sock").name(), "w-1.sock");
  EXPECT_EQ(Endpoint::from_socket_value("/run/k/w-1.sock/").name(), "w-1.sock");
  EXPECT_EQ(Endpoint::from_socket_value("/").name(), "");
}

TEST(ToolEndpoint, BridgeTcpAddressIsNumeric) {
  // A space after the scheme is not trimmed, 65536 is one above the highest port, and an IPv6
  // address needs brackets to carry a port.
  const std::pair<std::string, std::string> cases[] = {
      {"tcp://127.0.0.1:4100", "127.0.0.1:4100"},
      {"  tcp://[::1]:80 \n", "[::1]:80"},
      {"tcp:// 127.0.0.1:4100", "none"},
      {"tcp://localhost:4100", "none"},
      {"TCP://127.0.0.1:4100", "none"},
      {"tcp://127.0.0.1", "none"},
      {"tcp://127.0.0.1:65536", "none"},
      {"tcp://::1:80", "none"},
      {"127.0.0.1:80", "none"},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(text_of(bridge_tcp_addr(value)), expected) << value;
}

TEST(ToolEndpoint, OnlyAPlainHttpProxyOnLoopbackIsUsed) {
  // A plus sign before the port is accepted, but an empty or negative port refuses the whole value
  // instead of falling back to 80.
  const std::pair<std::string, std::string> cases[] = {
      {"http://LOCALHOST", "127.0.0.1:80"},
      {"HTTP://127.9.9.9:8080/some/path", "127.9.9.9:8080"},
      {"http://10.0.0.1:3128", "none"},
      {"http://[::1]:3128", "[::1]:3128"},
      {"http://[::1]", "none"},
      {"https://127.0.0.1:3128", "none"},
      {"http://127.0.0.1:+3128", "127.0.0.1:3128"},
      {"http://127.0.0.1:", "none"},
      {"http://127.0.0.1:-1", "none"},
      {"http://127.0.0.1:65536", "none"},
      {"  http://127.0.0.1:3128  ", "127.0.0.1:3128"},
      {"http://proxy.example:3128", "none"},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(text_of(loopback_http(value)), expected) << value;
}

TEST(ToolEndpoint, NoProxyEntriesThatCoverTheBridge) {
  const auto bridge = *net::SocketAddress::parse("127.0.0.1:4100");
  for (const char* list :
       {"*", "127.0.0.1", "127.0.0.0/8", "0.0.0.0/0", "127.0.0.1, example.com", " x , 127.0.0.1/+32"}) {
    EXPECT_TRUE(no_proxy_covers(list, bridge)) << list;
  }
  // An address with a port is not a plain address and matches nothing; ::1/128 fails because
  // prefixes are compared for IPv4 only.
  for (const char* list :
       {"example.com", "127.0.0.0/33", "::1/128", "", "127.0.0.1:4100", "128.0.0.0/8", "127.0.0.0/-8"}) {
    EXPECT_FALSE(no_proxy_covers(list, bridge)) << list;
  }
}

TEST(ToolEndpoint, ProxyChoiceFollowsTheVariablesInOrder) {
  const auto bridge = *net::SocketAddress::parse("127.0.0.1:4100");
  Environment env;
  // Only white space, so this variable is passed over and http_proxy is reached.
  env.set("HTTPS_PROXY", "  ");
  env.set("http_proxy", "http://127.0.0.1:3128");
  EXPECT_EQ(text_of(proxy_for(bridge, env)), "127.0.0.1:3128");
  // The first value taken decides, even when it cannot be used.
  env.set("HTTPS_PROXY", "https://127.0.0.1:3128");
  EXPECT_EQ(text_of(proxy_for(bridge, env)), "none");
  env.unset("HTTPS_PROXY");
  // http_proxy still holds a usable proxy here, so only the exclusion list can lead to none.
  env.set("no_proxy", "127.0.0.0/8");
  EXPECT_EQ(text_of(proxy_for(bridge, env)), "none");

  const auto endpoint = Endpoint::with_tcp("/gone.sock", std::string_view("tcp://127.0.0.1:4100"), Environment{});
  EXPECT_EQ(text_of(endpoint.bridge_tcp), "127.0.0.1:4100");
  EXPECT_FALSE(endpoint.proxy);
  EXPECT_FALSE(Endpoint::with_tcp("/gone.sock", std::string_view("tcp://192.168.1.5:4100"), Environment{}).bridge_tcp);
}

TEST(ToolEndpoint, DefaultGatewaysFromTheRoutingTables) {
  // Only the first row counts: the second has a destination of its own and no gateway flag, and
  // the third has a gateway that isn't hex.
  const std::string v4 =
      "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
      "eth0\t00000000\t010011AC\t0003\t0\t0\t0\t00000000\t0\t0\t0\n"
      "eth0\t000011AC\t00000000\t0001\t0\t0\t0\t0000FFFF\t0\t0\t0\n"
      "eth1\t00000000\tZZZZZZZZ\t0003\t0\t0\t0\t00000000\t0\t0\t0\n";
  const std::string v6 =
      "00000000000000000000000000000000 00 00000000000000000000000000000000 00 fe800000000000000000000000000001 "
      "00000400 00000001 00000000 00000003 eth0\n";
  const auto gateways = default_gateways(v4, v6);
  ASSERT_EQ(gateways.size(), 2u);
  EXPECT_EQ(gateways[0].ip_text(), "172.17.0.1");
  EXPECT_EQ(gateways[1].ip_text(), "fe80::1");
}

TEST(ToolEndpoint, ReadTimeoutIsTheBridgesWaitAndTenSeconds) {
  using bridge_wire::WireCommand;
  EXPECT_EQ(read_timeout(WireCommand::SendTask{}), std::chrono::seconds(10));
  // The bridge's own wait is what exceeds 10 s: 15 s here, then 60 s for Portal and 45 s for Sync.
  EXPECT_EQ(read_timeout(WireCommand::NoteRead{"n"}), std::chrono::seconds(25));
  EXPECT_EQ(read_timeout(WireCommand::Portal{}), std::chrono::seconds(70));
  EXPECT_EQ(read_timeout(WireCommand::Sync{}), std::chrono::seconds(55));
  EXPECT_EQ(read_timeout(WireCommand::WaitResult{"t", 600000}), std::chrono::seconds(610));
  // The wait is given in milliseconds, and its fraction of a second is kept: 1500 + 10000 = 11500.
  EXPECT_EQ(read_timeout(WireCommand::NextTask{1500}), std::chrono::milliseconds(11500));
}

}  // namespace
}  // namespace korvale_cli::client
