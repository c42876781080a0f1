// The owner of a real loopback peer, as netlink and as the tables tell.
#include "bridge_net/peer_owner.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "bridge_net/sock_diag.h"
#include "bridge_net/tcp.h"
#include "platform/sys/fd.h"
#include "test_support/other_user.h"

namespace bridge_net::peer_owner {
namespace {

// A listening socket and the port it got, in host byte order.
struct Listener {
  sys::Fd fd;
  uint16_t port = 0;
};

// The port is left at zero, so bind picks a free one and getsockname writes it back into the same
// struct. A failure is recorded, but the listener is returned all the same and the calling test
// runs on.
Listener listen_on_loopback() {
  Listener l;
  l.fd = sys::Fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (::bind(l.fd.get(), reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(l.fd.get(), 16) != 0 ||
      ::getsockname(l.fd.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    ADD_FAILURE() << "cannot listen on loopback";
  }
  l.port = ntohs(address.sin_port);
  return l;
}

// Works on the same thread before accept_one is called: the kernel completes the handshake and
// queues the connection in the listener's backlog.
sys::Fd connect_to(uint16_t port) {
  sys::Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ADD_FAILURE() << "no connect";
  return fd;
}

sys::Fd accept_one(const Listener& l) { return sys::Fd(::accept4(l.fd.get(), nullptr, nullptr, SOCK_CLOEXEC)); }

// Every way of learning the owner of the accepted connection's peer.
struct Answers {
  std::optional<uint32_t> netlink;
  bool netlink_unavailable = false;
  std::optional<uint32_t> tables;
  std::optional<uint32_t> chosen;
};

// Asks in all three ways about one connection. The time is taken on entry, after the accept, so a
// table reading left by an earlier test is too old and the tables are read again.
Answers ask(int fd) {
  Answers a;
  const auto accepted = Clock::now();
  const auto ends = ends_of(fd);
  if (!ends) {
    ADD_FAILURE() << "no ends";
    return a;
  }
  // The peer's address goes first because the socket looked for is the client's, whose local end
  // is the peer as seen from here.
  a.netlink = asked_by_netlink(ends->first, ends->second, &a.netlink_unavailable);
  a.tables = read_in_tables(ends->first, ends->second, accepted);
  a.chosen = of(fd, accepted);
  return a;
}

TEST(PeerOwner, AConnectionOfThisProcessIsOwnedByItsUser) {
  const auto listener = listen_on_loopback();
  // Held to the end of the test though not used again: closing it would leave the peer without an
  // owner to find.
  const auto client = connect_to(listener.port);
  const auto served = accept_one(listener);
  const Answers a = ask(served.get());
  EXPECT_FALSE(a.netlink_unavailable) << "netlink answers for TCP sockets on this machine";
  // An empty optional is unequal to any uid, so this also fails when no owner was learnt.
  EXPECT_EQ(a.netlink, ::geteuid());
  EXPECT_EQ(a.tables, ::geteuid());
  EXPECT_EQ(a.chosen, ::geteuid());
  EXPECT_TRUE(server::tcp::same_user(served.get()));

  // The kernel's own answer names the socket's state too.
  const auto ends = ends_of(served.get());
  ASSERT_TRUE(ends);
  const auto peer = sock_diag::lookup(ends->first, ends->second);
  ASSERT_TRUE(peer) << peer.error();
  EXPECT_EQ(peer->state, proc_net::kEstablished);
}

// Needs a second user on the machine; where none can be had the test is skipped with the reason,
// not failed.
TEST(PeerOwner, AConnectionOfAnotherUserIsOwnedByThatUser) {
  std::string why;
  const auto user = test_support::OtherUser::make(&why);
  if (!user) GTEST_SKIP() << why;
  const auto listener = listen_on_loopback();
  const auto held = test_support::HeldConnections::open(*user, "127.0.0.1", listener.port, 1);
  ASSERT_TRUE(held);
  // Checked before accept_one, which would block for good if no connection had been opened.
  ASSERT_EQ(held->opened(), 1);
  const auto served = accept_one(listener);
  ASSERT_TRUE(served.valid());
  const Answers a = ask(served.get());
  EXPECT_FALSE(a.netlink_unavailable);
  EXPECT_EQ(a.netlink, user->uid());
  EXPECT_EQ(a.tables, user->uid());
  EXPECT_EQ(a.chosen, user->uid());
  EXPECT_FALSE(server::tcp::same_user(served.get()));
}

TEST(PeerOwner, APeerThatIsGoneHasNoOwner) {
  const auto listener = listen_on_loopback();
  auto client = connect_to(listener.port);
  const auto served = accept_one(listener);
  // Learnt while both ends are still connected, since getpeername may fail after the reset; the
  // two lookups below use these saved addresses.
  const auto ends = ends_of(served.get());
  ASSERT_TRUE(ends);
  // Closed with a reset: its socket is gone at once, not left waiting.
  const linger abort_close{1, 0};
  ASSERT_EQ(::setsockopt(client.get(), SOL_SOCKET, SO_LINGER, &abort_close, sizeof abort_close), 0);
  client.reset();
  // Starts as true, so the false expected below shows that the call itself cleared it.
  bool unavailable = true;
  EXPECT_EQ(asked_by_netlink(ends->first, ends->second, &unavailable), std::nullopt);
  EXPECT_FALSE(unavailable) << "a peer gone is not netlink failing";
  // The present time as the accept time makes any reading from before the reset too old, so a row
  // of the closed socket cannot be served from it.
  EXPECT_EQ(read_in_tables(ends->first, ends->second, Clock::now()), std::nullopt);
  EXPECT_EQ(of(served.get(), Clock::now()), std::nullopt);
}

}  // namespace
}  // namespace bridge_net::peer_owner
