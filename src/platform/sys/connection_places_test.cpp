#include "platform/sys/connection_places.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace sys {
namespace {

using Place = ConnectionPlaces::Place;

// One connection as a server holds it: the place goes on a thread of its
// own that reads until the socket is shut down and then lets go, as a
// connection thread does; the client's end stays here.
class Held {
 public:
  explicit Held(Place place) : place_(std::move(place)) {
    thread_ = std::thread([this] {
      char byte = 0;
      while (::recv(place_->fd(), &byte, 1, MSG_PEEK) > 0) {
      }
      std::lock_guard lock(mutex_);
      place_.reset();
    });
  }
  ~Held() {
    {
      std::lock_guard lock(mutex_);
      if (place_) (void)::shutdown(place_->fd(), SHUT_RDWR);
    }
    thread_.join();
  }
  // Only while the connection is open.
  Place* operator->() { return &*place_; }

 private:
  std::mutex mutex_;
  std::optional<Place> place_;
  std::thread thread_;
};

struct Pair {
  Fd server;
  Fd client;
};

Pair socket_pair() {
  int fds[2] = {-1, -1};
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  return {Fd(fds[0]), Fd(fds[1])};
}

// Whether the server's end was shut down: the client reads the end of the stream.
bool ended(const Fd& client) {
  char byte = 0;
  return ::recv(client.get(), &byte, 1, MSG_DONTWAIT) == 0;
}

struct Admitted {
  std::unique_ptr<Held> held;
  Fd client;
};

Admitted admit(ConnectionPlaces& places) {
  auto pair = socket_pair();
  auto place = places.admit(std::move(pair.server));
  if (!place) return {nullptr, std::move(pair.client)};
  return {std::make_unique<Held>(std::move(*place)), std::move(pair.client)};
}

TEST(ConnectionPlaces, ANewcomerTakesThePlaceOfTheConnectionThatHeardNothingForLongest) {
  auto places = ConnectionPlaces::make(2);
  auto first = admit(*places);
  auto second = admit(*places);
  ASSERT_TRUE(first.held && second.held);
  first.held->operator->()->heard();  // the first heard from its peer after the second came

  auto third = admit(*places);
  ASSERT_TRUE(third.held);
  EXPECT_TRUE(ended(second.client));
  EXPECT_FALSE(ended(first.client));
  EXPECT_EQ(places->placed(), 2u);
}

TEST(ConnectionPlaces, ABusyConnectionIsNeverClosedAndWhenAllAreBusyTheNewcomerComesBack) {
  auto places = ConnectionPlaces::make(1);
  auto serving = admit(*places);
  ASSERT_TRUE(serving.held);
  ASSERT_TRUE((*serving.held)->busy());

  auto refused = admit(*places);
  EXPECT_FALSE(refused.held) << "the descriptor comes back for the caller to turn the peer away";
  EXPECT_FALSE(ended(serving.client));

  (*serving.held)->idle();
  auto newcomer = admit(*places);
  ASSERT_TRUE(newcomer.held);
  EXPECT_TRUE(ended(serving.client));
  EXPECT_EQ(places->placed(), 1u);
}

TEST(ConnectionPlaces, ARequestCompletedByAConnectionBeingClosedIsNotServed) {
  auto places = ConnectionPlaces::make(1);
  auto pair = socket_pair();
  auto place = places->admit(std::move(pair.server));
  ASSERT_TRUE(place);
  // The newcomer's admission shuts the idle one down and waits for it to let go.
  std::optional<Place> taken(std::move(*place));
  std::thread newcomer([&] {
    auto other = socket_pair();
    auto admitted = places->admit(std::move(other.server));
    EXPECT_TRUE(admitted);
  });
  // Its read ends; the line it may have had whole is dropped.
  char byte = 0;
  while (::recv(taken->fd(), &byte, 1, 0) > 0) {
  }
  EXPECT_FALSE(taken->busy());
  taken.reset();
  newcomer.join();
  EXPECT_TRUE(ended(pair.client));
}

TEST(ConnectionPlaces, ALongWaitFreesItsPlaceAndComesBackAsANewcomerWould) {
  auto places = ConnectionPlaces::make(1, 1);
  auto waiter = admit(*places);
  ASSERT_TRUE(waiter.held);
  ASSERT_TRUE((*waiter.held)->busy());
  ASSERT_TRUE((*waiter.held)->begin_wait());
  EXPECT_EQ(places->placed(), 0u);
  EXPECT_EQ(places->waiting(), 1u);

  auto other = admit(*places);
  ASSERT_TRUE(other.held) << "the waiting connection left its place";
  EXPECT_FALSE(ended(waiter.client));
  ASSERT_TRUE((*other.held)->busy());
  EXPECT_FALSE((*other.held)->begin_wait()) << "the only wait place is taken";

  // Back from its wait while the other is busy: no place for it.
  EXPECT_FALSE((*waiter.held)->end_wait());
  EXPECT_EQ(places->waiting(), 0u);

  // Back from a wait while the one in its place is idle: that one is closed, as for a newcomer.
  ASSERT_TRUE((*other.held)->begin_wait());
  auto idle = admit(*places);
  ASSERT_TRUE(idle.held);
  ASSERT_TRUE((*other.held)->end_wait());
  EXPECT_TRUE(ended(idle.client));
  EXPECT_FALSE(ended(other.client));
  EXPECT_EQ(places->placed(), 1u);
  EXPECT_EQ(places->waiting(), 0u);
}

}  // namespace
}  // namespace sys
