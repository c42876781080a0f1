/*
 * Runs the listening and connecting sides against each other over real loopback sockets. Port
 * numbers come from the kernel, never from a constant, so the tests do not depend on a particular
 * port being free.
 */
#include "platform/sys/tcp.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <thread>

#include "platform/sys/pipe.h"

namespace sys {
namespace {

using namespace std::chrono_literals;

TEST(Tcp, LoopbackRoundTripOnAKernelChosenPort) {
  auto listener = tcp_listen_loopback();
  ASSERT_TRUE(listener) << listener.error().text();
  ASSERT_NE(listener->port, 0);
  EXPECT_EQ(local_port(listener->fd.get()).value(), listener->port);

  auto client = tcp_connect_loopback(listener->port, 5s);
  ASSERT_TRUE(client) << client.error().text();
  auto server = accept_for(listener->fd.get(), 5s);
  // Two layers to check: the accept can fail, or succeed without yielding a connection.
  ASSERT_TRUE(server);
  ASSERT_TRUE(server->has_value());
  Fd connection = std::move(**server);

  ASSERT_TRUE(set_tcp_nodelay(client->get()));
  int nodelay = 0;
  socklen_t size = sizeof nodelay;
  ASSERT_EQ(::getsockopt(client->get(), IPPROTO_TCP, TCP_NODELAY, &nodelay, &size), 0);
  EXPECT_EQ(nodelay, 1);

  // Sent from a second thread: once the socket buffers are full, a blocking write waits for the
  // reader, which would never run on the same thread.
  const std::string request(300000, 'q');
  std::thread sender([&] {
    EXPECT_TRUE(write_all(client->get(), request));
    ::shutdown(client->get(), SHUT_WR);
  });
  // read_all returns at the end of the stream, which the sender's SHUT_WR supplies while the
  // client can still receive the reply.
  EXPECT_EQ(read_all(connection.get()).value(), request);
  sender.join();

  ASSERT_TRUE(write_all(connection.get(), "reply"));
  // Closing the server's end is what lets the client's read_all finish.
  connection.reset();
  EXPECT_EQ(read_all(client->get()).value(), "reply");
}

TEST(Tcp, ListensOnAGivenPortAndRefusesWhenItIsTaken) {
  auto first = tcp_listen_loopback();
  ASSERT_TRUE(first);
  auto again = tcp_listen_loopback(first->port);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().code(), EADDRINUSE);

  // A port freed by closing the listener can be taken by number.
  const std::uint16_t port = first->port;
  first->fd.reset();
  auto reused = tcp_listen_loopback(port);
  ASSERT_TRUE(reused) << reused.error().text();
  EXPECT_EQ(reused->port, port);
}

TEST(Tcp, ConnectToAClosedPortIsRefused) {
  std::uint16_t port;
  {
    // The inner scope closes the listener, leaving a port number that was valid a moment ago and
    // has no listener.
    auto listener = tcp_listen_loopback();
    ASSERT_TRUE(listener);
    port = listener->port;
  }
  auto refused = tcp_connect_loopback(port, 5s);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code(), ECONNREFUSED);
  EXPECT_EQ(refused.error().call(), "connect 127.0.0.1:" + std::to_string(port));
}

}  // namespace
}  // namespace sys
