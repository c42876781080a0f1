#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "korvaled/hook/answer.h"
#include "platform/sys/connection_places.h"
#include "platform/sys/error.h"
#include "platform/sys/fd.h"

// The hook endpoint's listener: TCP on 127.0.0.1 only, a port the system
// picks (published in the endpoint file), one request per connection, each
// on a thread of its own. There is no TLS and no keep-alive.
//
// Every local user can reach the port, so a peer of another user is closed
// at once without a word, and the 32 places are kept for the terminals'
// own posts: a request whose head does not carry a terminal's credentials
// within 1 s of the accept is dropped, its place the first to be given to
// a newcomer; one whose head does has 10 s for the whole request. With
// every place held by such posts, a newcomer is answered 503.
namespace korvaled::hook {

using namespace std::chrono_literals;

inline constexpr int kMaxConnections = 32;
inline constexpr auto kDeadline = 10s;
inline constexpr auto kTokenTime = 1s;

// How long a request may take: its head (to show a terminal's credentials,
// and the whole request without them), and the whole request with them.
struct Times {
  std::chrono::milliseconds token = kTokenTime;
  std::chrono::milliseconds whole = kDeadline;
};

class Listener {
 public:
  // Binds 127.0.0.1 with port 0.
  static std::expected<std::unique_ptr<Listener>, sys::Error> bind(Times times = {});
  ~Listener();

  std::uint16_t port() const { return port_; }
  // Starts the accept thread "korvaled-hook-http"; it runs until stop().
  // Each connection is served on a thread "korvaled-hook".
  std::expected<void, sys::Error> serve(std::shared_ptr<HookTarget> target);
  // Ends the accept thread, then every connection: one whose request has
  // arrived whole is still answered, one still arriving ends now. Every
  // thread is joined.
  void stop();

 private:
  struct State;
  Listener(sys::Fd fd, std::uint16_t port, Times times);
  std::shared_ptr<State> state_;
  std::uint16_t port_ = 0;
};

// Serves one accepted connection: reads, answers, shuts it down. Until the head
// shows a terminal's credentials the connection is idle in its place (the
// first to be closed for a newcomer) and must be done `times.token` after
// `accepted`; with them it is busy and has until `times.whole`.
void serve_connection(sys::ConnectionPlaces::Place& place, HookTarget& target,
                      std::chrono::steady_clock::time_point accepted, Times times = {});

}  // namespace korvaled::hook
