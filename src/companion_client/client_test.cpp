/*
 * Tests the client's address handling, its backoff steps and one session that fails, without
 * needing a relay. The address tests are tables run through socket_url and parse_address. The last
 * test starts a real client thread and collects its events under a mutex.
 */
#include "companion_client/client.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "companion_client/socket.h"

namespace companion_client {
namespace {

TEST(SocketUrl, MakesTheRelayAddressFromItsBase) {
  struct Case {
    std::string base;
    std::string url;
  };
  const std::vector<Case> cases = {
      {"https://relay.example", "wss://relay.example/v1/relay"},
      {"https://relay.example/", "wss://relay.example/v1/relay"},
      {"https://relay.example///", "wss://relay.example/v1/relay"},
      {"  http://relay.example:8080/  ", "ws://relay.example:8080/v1/relay"},
      {"https://relay.example/v1/relay", "wss://relay.example/v1/relay"},
      {"https://relay.example/v1/relay//", "wss://relay.example/v1/relay"},
      {"wss://relay.example", "wss://relay.example/v1/relay"},
      {"HTTPS://relay.example", "HTTPS://relay.example/v1/relay"},
      {"ftp://relay.example", "ftp://relay.example/v1/relay"},
      {"", "/v1/relay"},
  };
  for (const auto& c : cases) EXPECT_EQ(socket_url(c.base), c.url) << c.base;
}

TEST(CloudRelayAddress, ReadsSchemeHostPortAndTarget) {
  struct Case {
    std::string url;
    bool tls;
    std::string host;
    std::string port;
    std::string target;
  };
  // A missing port follows the scheme, 443 or 80; a missing path becomes "/". IPv6 brackets are
  // removed from the host, and a query stays in the target.
  const std::vector<Case> cases = {
      {"wss://relay.example/v1/relay", true, "relay.example", "443", "/v1/relay"},
      {"ws://relay.example/v1/relay", false, "relay.example", "80", "/v1/relay"},
      {"wss://relay.example:8443/v1/relay?x=1", true, "relay.example", "8443", "/v1/relay?x=1"},
      {"ws://[::1]:9000/v1/relay", false, "::1", "9000", "/v1/relay"},
      {"wss://relay.example", true, "relay.example", "443", "/"},
  };
  for (const auto& c : cases) {
    const auto address = parse_address(c.url);
    // ASSERT rather than EXPECT, as the lines below dereference the address.
    ASSERT_TRUE(address.has_value()) << c.url;
    EXPECT_EQ(address->tls, c.tls);
    EXPECT_EQ(address->host, c.host);
    EXPECT_EQ(address->port, c.port);
    EXPECT_EQ(address->target, c.target);
  }
  // The relay path alone, which an empty base produces, is refused here; the client test below
  // relies on that.
  for (const std::string bad :
       {"/v1/relay", "https://relay.example/v1/relay", "WSS://relay.example/v1/relay", "wss:///v1/relay",
        "wss://:443/v1/relay", "wss://relay.example:port/v1/relay", "wss://[::1/v1/relay"}) {
    EXPECT_EQ(parse_address(bad), std::nullopt) << bad;
  }
}

TEST(Backoff, DoublesToThirtySeconds) {
  // Starts from 1 as run does; the repeated 30s show that the cap holds.
  std::vector<uint32_t> waits = {1};
  while (waits.size() < 8) waits.push_back(next_backoff_s(waits.back()));
  EXPECT_EQ(waits, (std::vector<uint32_t>{1, 2, 4, 8, 16, 30, 30, 30}));
}

TEST(CloudRelayClient, ABadAddressEndsEachSessionWithItsReason) {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<CloudRelayEvent> events;
  {
    // The address cannot be parsed, so the session ends before any connection is tried and Closed
    // comes without a Connected.
    CloudRelayClient client = CloudRelayClient::start(socket_url(""), *seal::Pairing::generate(),
                                                      companion_wire::Role::desktop, [&](CloudRelayEvent e) {
                                                        std::lock_guard lock(mutex);
                                                        events.push_back(std::move(e));
                                                        changed.notify_all();
                                                      });
    EXPECT_TRUE(client.running());
    client.send(companion_wire::Message::Notice{"dropped with the failed session"});
    // Declared after the client, so it unlocks before the client is destroyed. Otherwise a
    // callback waiting for the mutex would keep the destructor's join from returning.
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(60), [&] { return !events.empty(); }));
  }
  // Dropping the client during its wait ends the thread with no more events.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], CloudRelayEvent{CloudRelayEvent::Closed{"bad relay address /v1/relay"}});
}

}  // namespace
}  // namespace companion_client
