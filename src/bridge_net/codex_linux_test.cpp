/*
 * Checks the path from socket table text to the decision on offering the bridge. Most cases feed
 * fixed kernel-style rows through the parser, so their results don't depend on the machine running
 * them. One test opens real sockets and reads the live tables, which ties the fixed rows to what
 * the kernel really reports. The last tests cover the wording of port lists and the refusal for
 * Docker's API.
 */
#include "bridge_net/codex_linux.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>

#include "platform/sys/fd.h"
#include "test_support/test_support.h"

namespace bridge_net::codex_linux {
namespace {

// Lines as the kernel writes them (header, then one row each), taken from
// a machine running sshd on 22 and a web server on 8080 over both families,
// CUPS on loopback only, and one client connected to 8080.
constexpr std::string_view kTcpHeader =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";
constexpr std::string_view kTcp6Header =
    "  sl  local_address                         remote_address                        st tx_queue rx_queue tr "
    "tm->when retrnsmt   uid  timeout inode\n";

// Builds a whole table: the header, then each row ended by a newline. With no rows it gives a
// header alone, which is a different input from the empty text that one case below uses.
std::string tcp(std::initializer_list<std::string_view> rows) {
  std::string text(kTcpHeader);
  for (std::string_view row : rows) (text += row) += '\n';
  return text;
}
std::string tcp6(std::initializer_list<std::string_view> rows) {
  std::string text(kTcp6Header);
  for (std::string_view row : rows) (text += row) += '\n';
  return text;
}

// 0.0.0.0:22, 0.0.0.0:8080 and 127.0.0.1:631 listening.
constexpr std::string_view kSshd =
    "   0: 00000000:0016 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 21871 1 "
    "0000000000000000 100 0 0 10 0";
// Ports are written in hexadecimal: 1F90 is 8080. The 0A after the two addresses is the listening
// state, where an established connection has 01.
constexpr std::string_view kWeb =
    "   1: 00000000:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 40123 1 "
    "0000000000000000 100 0 0 10 0";
// The address is a 32-bit word printed in the machine's byte order, here little-endian, so
// 0100007F is 127.0.0.1. Port 0277 is 631.
constexpr std::string_view kCups =
    "   2: 0100007F:0277 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 19044 1 "
    "0000000000000000 100 0 0 10 0";
// A connection from 192.168.1.20:51234 to 0.0.0.0:8080's socket, established.
constexpr std::string_view kConnected =
    "   3: 1401A8C0:1F90 1401A8C0:C822 01 00000000:00000000 02:000A7B2E 00000000  1000        0 40555 2 "
    "0000000000000000 20 4 30 10 -1";
// An outgoing connection whose local port is 9000, not listening.
constexpr std::string_view kOutgoing =
    "   4: 0F02000A:2328 5DB8D822:01BB 01 00000000:00000000 02:00000D6B 00000000  1000        0 41000 2 "
    "0000000000000000 22 4 28 10 -1";
// [::]:8080 and [::]:22 listening, [::1]:5432 listening, ::ffff:0.0.0.0:7000 listening.
constexpr std::string_view kWeb6 =
    "   0: 00000000000000000000000000000000:1F90 00000000000000000000000000000000:0000 0A 00000000:00000000 "
    "00:00000000 00000000  1000        0 40124 1 0000000000000000 100 0 0 10 0";
// The same port as kSshd in the other family, so a merged list has a duplicate to drop.
constexpr std::string_view kSshd6 =
    "   1: 00000000000000000000000000000000:0016 00000000000000000000000000000000:0000 0A 00000000:00000000 "
    "00:00000000 00000000     0        0 21873 1 0000000000000000 100 0 0 10 0";
// The last of the four address words, 01000000, holds the bytes 0, 0, 0, 1, which makes this ::1,
// a loopback address. Port 1538 is 5432.
constexpr std::string_view kPostgres6 =
    "   2: 00000000000000000000000001000000:1538 00000000000000000000000000000000:0000 0A 00000000:00000000 "
    "00:00000000 00000000   112        0 23011 1 0000000000000000 100 0 0 10 0";
// The third word, FFFF0000, holds the bytes 0, 0, ff, ff: the prefix of an IPv4 address mapped
// into IPv6. The address is therefore not all zeros, and a plain comparison with :: would miss it.
constexpr std::string_view kMapped6 =
    "   3: 0000000000000000FFFF000000000000:1B58 00000000000000000000000000000000:0000 0A 00000000:00000000 "
    "00:00000000 00000000  1000        0 23012 1 0000000000000000 100 0 0 10 0";
// Docker's API on 0.0.0.0:2376 and on 127.0.0.1:2375.
constexpr std::string_view kDockerTls =
    "   5: 00000000:0948 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 31001 1 "
    "0000000000000000 100 0 0 10 0";
// Port 2375 (0947) on all addresses, for the case where both Docker ports are open.
constexpr std::string_view kDockerPlain =
    "   6: 00000000:0947 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 31002 1 "
    "0000000000000000 100 0 0 10 0";
// Differs from kDockerPlain in its local address alone, so a different outcome can come only from
// the loopback address.
constexpr std::string_view kDockerPlainLoopback =
    "   6: 0100007F:0947 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 31002 1 "
    "0000000000000000 100 0 0 10 0";

// In the whole machine case 8080 and 22 each listen in both families, yet the answer is {22,
// 8080}, sorted and without repeats. 631 and 5432 drop out as loopback, 9000 as an outgoing
// connection. The damaged case puts a row cut off inside its port before a good one, so a bad line
// must not stop the reading. Its trailing bytes are given with a length because the first is a
// NUL, which would otherwise end the string.
TEST(CodexLinuxListeners, OnlyWildcardListenersCountAndEachPortOnce) {
  const struct {
    std::string name;
    std::string tcp;
    std::optional<std::string> tcp6;
    PortList ports;
  } cases[] = {
      {"8080 on 0.0.0.0 and ::", tcp({kWeb}), tcp6({kWeb6}), {8080}},
      {"whole machine", tcp({kWeb, kSshd, kCups, kConnected, kOutgoing}), tcp6({kWeb6, kSshd6, kPostgres6}),
       {22, 8080}},
      {"loopback only", tcp({kCups}), tcp6({kPostgres6}), {}},
      {"connected, not listening", tcp({kConnected, kOutgoing}), tcp6({}), {}},
      {"the mapped any address takes every IPv4 address", tcp({}), tcp6({kMapped6}), {7000}},
      {"no IPv6 table", tcp({kSshd, kWeb}), std::nullopt, {22, 8080}},
      {"damaged lines are skipped", tcp({"   9: 00000000:1F9", kSshd, "garbage"}) + std::string("\0\xff", 2), std::nullopt, {22}},
      {"empty tables", "", std::string(), {}},
  };
  for (const auto& c : cases) {
    // Stays empty when the case has no IPv6 table, which is kept apart from a table with empty
    // text. The view points into `c`, which outlives the call.
    std::optional<std::string_view> v6;
    if (c.tcp6) v6 = *c.tcp6;
    EXPECT_EQ(wildcard_ports_in(c.tcp, v6), c.ports) << c.name;
  }
}

TEST(CodexLinuxListeners, TablesAreReadFromTheirFiles) {
  test_support::TempDir dir;
  test_support::write_file(dir / "tcp", tcp({kWeb, kDockerPlainLoopback}));
  // 2375 is missing from the answer because that row listens on loopback only.
  EXPECT_EQ(wildcard_ports_at(dir / "tcp", dir / "none"), PortList{8080}) << "a machine without IPv6";
  test_support::write_file(dir / "tcp6", tcp6({kSshd6}));
  EXPECT_EQ(wildcard_ports_at(dir / "tcp", dir / "tcp6"), (PortList{22, 8080}));
  // Only the IPv6 table may be missing; without the IPv4 one there is no answer, even though the
  // other file reads well.
  EXPECT_EQ(wildcard_ports_at(dir / "none", dir / "tcp6"), std::nullopt);
  // A table that exists but cannot be read: a folder in its place.
  std::filesystem::create_directory(dir / "folder");
  EXPECT_EQ(wildcard_ports_at(dir / "tcp", dir / "folder"), std::nullopt);
  EXPECT_EQ(wildcard_ports_at(dir / "folder", dir / "tcp6"), std::nullopt);
}

TEST(CodexLinuxListeners, ASocketListeningOnAllAddressesHereIsFound) {
  sys::Fd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  ASSERT_TRUE(socket.valid());
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_addr.s_addr = htonl(INADDR_ANY);
  // Port 0 lets the kernel choose a free port, so the test can't collide with a running program;
  // getsockname below tells which one it chose.
  any.sin_port = 0;
  ASSERT_EQ(::bind(socket.get(), reinterpret_cast<const sockaddr*>(&any), sizeof any), 0);
  ASSERT_EQ(::listen(socket.get(), 1), 0);
  socklen_t size = sizeof any;
  ASSERT_EQ(::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&any), &size), 0);
  const uint16_t port = ntohs(any.sin_port);

  // An IPv6 socket bound to the mapped any address, ::ffff:0.0.0.0, takes
  // connections to every IPv4 address of the machine just the same.
  sys::Fd mapped(::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0));
  ASSERT_TRUE(mapped.valid());
  sockaddr_in6 mapped_any{};
  mapped_any.sin6_family = AF_INET6;
  // Bytes 10 and 11 set to ff, with the rest zero, spell ::ffff:0.0.0.0. Binding to it needs a
  // socket that isn't restricted to IPv6.
  mapped_any.sin6_addr.s6_addr[10] = 0xff;
  mapped_any.sin6_addr.s6_addr[11] = 0xff;
  ASSERT_EQ(::bind(mapped.get(), reinterpret_cast<const sockaddr*>(&mapped_any), sizeof mapped_any), 0);
  ASSERT_EQ(::listen(mapped.get(), 1), 0);
  // getsockname reads this as the room available and overwrites it, so it must be set again for
  // the larger IPv6 address.
  size = sizeof mapped_any;
  ASSERT_EQ(::getsockname(mapped.get(), reinterpret_cast<sockaddr*>(&mapped_any), &size), 0);
  const uint16_t mapped_port = ntohs(mapped_any.sin6_port);

  // Both sockets are still open here; once closed, their listening rows would be gone from the
  // tables.
  const auto ports = wildcard_ports();
  ASSERT_TRUE(ports) << "this machine's tables read";
  EXPECT_TRUE(std::is_sorted(ports->begin(), ports->end()));
  // Other programs may be listening as well, so the test looks for its own ports instead of
  // comparing the whole list.
  EXPECT_NE(std::find(ports->begin(), ports->end(), port), ports->end()) << port;
  EXPECT_NE(std::find(ports->begin(), ports->end(), mapped_port), ports->end()) << mapped_port;
}

TEST(CodexLinuxListeners, PortListsAreWordedForPeople) {
  const std::pair<PortList, std::string_view> cases[] = {
      {{}, ""},
      {{8080}, "port 8080"},
      {{22, 80}, "ports 22 and 80"},
      {{22, 631, 8080}, "ports 22, 631 and 8080"},
      {{1, 2, 3, 65535}, "ports 1, 2, 3 and 65535"},
  };
  // With {1, 2, 3, 65535} the first three are joined by commas and the last follows "and".
  for (const auto& [ports, text] : cases) EXPECT_EQ(ports_text(ports), text);
}

// In the case with both ports the 2376 row comes first, yet the text must name 2375 first. Docker
// on loopback leaves the gate open with just 8080 in its list.
TEST(CodexLinuxListeners, DockersApiOnAllAddressesRefusesTheBridge) {
  const std::string prefix = "Korvale's bridge isn't offered to Codex here: Docker's API listens on all addresses ";
  const struct {
    std::string name;
    std::string tcp;
    ListenersGate gate;
  } cases[] = {
      {"2376 only", tcp({kSshd, kDockerTls}), gate::Refused{prefix + "(port 2376)"}},
      {"both", tcp({kDockerTls, kDockerPlain, kWeb}), gate::Refused{prefix + "(ports 2375 and 2376)"}},
      {"loopback only", tcp({kDockerPlainLoopback, kWeb}), gate::Open{{8080}}},
      {"nothing listening", tcp({}), gate::Open{{}}},
  };
  for (const auto& c : cases) {
    const PortList ports = wildcard_ports_in(c.tcp, std::nullopt);
    EXPECT_EQ(listeners_gate(ports), c.gate) << c.name;
    // The two functions must agree: a refusal text exists exactly when the gate is Refused.
    EXPECT_EQ(docker_refusal(ports).has_value(), std::holds_alternative<gate::Refused>(c.gate)) << c.name;
  }
  // An unknown list is not an empty one: the empty list above opens the gate, while no list makes
  // it Unavailable.
  EXPECT_EQ(listeners_gate(std::nullopt), ListenersGate{gate::Unavailable{}});
  // The check only looks: the whole list is passed on, in order.
  const PortList many = {22, 631, 8080};
  EXPECT_EQ(listeners_gate(many), ListenersGate{gate::Open{many}});
}

}  // namespace
}  // namespace bridge_net::codex_linux
