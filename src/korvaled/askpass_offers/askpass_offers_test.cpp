#include "korvaled/askpass_offers/askpass_offers.h"

#include <openssl/crypto.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "korvaled/server/accept_loop.h"
#include "korvaled/startup/components.h"
#include "korvaled/testing/test_client.h"
#include "platform/sys/unix_socket.h"
#include "test_support/test_support.h"

namespace korvaled::askpass_offers {
namespace {

using namespace std::chrono_literals;
namespace hw = host_wire;
namespace body = host_wire::body;

// The offers this build starts with, counting the connection ends they
// hear of, so a test knows when the service has seen a desktop go.
class Watched final : public ports::AskpassOffers {
 public:
  explicit Watched(std::shared_ptr<ports::AskpassOffers> real) : real_(std::move(real)) {}
  void offer(std::uint64_t conn, const hw::relay::AskpassOffer& offer) override { real_->offer(conn, offer); }
  void release(std::uint64_t conn) override {
    real_->release(conn);
    ++releases;
  }
  std::optional<host_client::remote::AskpassEnv> current() const override { return real_->current(); }
  std::uint64_t generation() const override { return real_->generation(); }
  std::atomic<int> releases{0};

 private:
  std::shared_ptr<ports::AskpassOffers> real_;
};

// The service's accept loop in this process, so each desktop is a real
// connection and what the service keeps can be looked at.
struct Host {
  Host() {
    OPENSSL_init_crypto(0, nullptr);
    daemon->registry = std::make_shared<terminals::Registry>(5);
    daemon->token = "secret";
    daemon->askpass_offers = watched;
    auto fd = sys::unix_listen((temp / "k.sock").string(), 0600);
    EXPECT_TRUE(fd);
    listener = std::move(*fd);
    server = std::thread([fd = listener.get(), d = daemon] { server::serve(fd, d); });
  }
  ~Host() {
    daemon->stop->request("the tests are over");
    server.join();
    daemon->connections->stop_reading();
    (void)daemon->connections->wait_closed_until(std::chrono::steady_clock::now() + 20s);
    daemon->connections->close_and_join();
  }
  // Only the desktop that drives the service may lend it its prompts; a
  // later one takes over to do so.
  std::unique_ptr<testing::WireClient> desktop(const std::string& id, hw::Access access = hw::Access::Writable,
                                               bool take_over = false) {
    auto client = testing::WireClient::connect(temp / "k.sock");
    EXPECT_TRUE(client);
    EXPECT_TRUE((*client)->handshake());
    EXPECT_TRUE((*client)->attach(id, "secret", access, take_over));
    return std::move(*client);
  }
  ports::AskpassOffers& offers() { return *watched; }
  // Waits until the service has heard of `n` connection ends.
  bool ended(int n) {
    return test_support::wait_until([&] { return watched->releases.load() >= n; });
  }
  // The program of the current offer, "" without one.
  std::string current_program() {
    auto env = offers().current();
    return env ? env->program.string() : "";
  }

  test_support::TempDir temp;
  std::shared_ptr<Watched> watched = std::make_shared<Watched>(startup::available().askpass_offers());
  std::shared_ptr<server::Daemon> daemon = std::make_shared<server::Daemon>();
  sys::Fd listener;
  std::thread server;
};

hw::relay::AskpassOffer offer_of(const std::string& who) {
  return {"/opt/" + who + "/korvale", "127.0.0.1:4" + std::to_string(who.size()), "token-of-" + who, who};
}

void offer(testing::WireClient& client, const std::string& who) {
  auto answer = client.call(body::AskpassOffer{offer_of(who)});
  ASSERT_TRUE(answer);
  const auto* response = std::get_if<body::Response>(&*answer);
  ASSERT_NE(response, nullptr);
  EXPECT_TRUE(response->payload.is_ok());
}

TEST(AskpassOffers, TheLastOfferIsKeptAndGoesWithItsConnection) {
  Host host;
  EXPECT_FALSE(host.offers().current());
  EXPECT_EQ(host.offers().generation(), 0u);

  auto a = host.desktop("desk-a");
  auto bystander = host.desktop("desk-c", hw::Access::ReadOnly);
  offer(*a, "a");
  auto env = host.offers().current();
  ASSERT_TRUE(env);
  EXPECT_EQ(env->program, "/opt/a/korvale");
  EXPECT_EQ(env->socket, "127.0.0.1:41");
  EXPECT_EQ(env->token, "token-of-a");
  EXPECT_EQ(env->caller, "a");
  EXPECT_EQ(env->reason, "");

  auto b = host.desktop("desk-b", hw::Access::Writable, /*take_over=*/true);
  offer(*b, "b");
  EXPECT_EQ(host.current_program(), "/opt/b/korvale");
  EXPECT_EQ(host.offers().generation(), 2u);

  // Connections that did not make the current offer end without touching it.
  bystander.reset();
  a.reset();
  ASSERT_TRUE(host.ended(2));
  EXPECT_EQ(host.current_program(), "/opt/b/korvale");

  // Its own connection's end drops it, and A's older offer does not return.
  b.reset();
  ASSERT_TRUE(host.ended(3));
  EXPECT_FALSE(host.offers().current());
  EXPECT_EQ(host.offers().generation(), 2u);
}

TEST(AskpassOffers, TheSameConnectionOfferingAgainReplacesItsOffer) {
  Host host;
  auto a = host.desktop("desk-a");
  offer(*a, "first");
  offer(*a, "second");
  EXPECT_EQ(host.current_program(), "/opt/second/korvale");
  EXPECT_EQ(host.offers().generation(), 2u);
}

}  // namespace
}  // namespace korvaled::askpass_offers
