#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "host_client/client_error.h"

// When to try a far machine again: one policy for a desktop's machine hubs
// and a host service's relay links, kept once per machine by the home
// service (korvaled/relayer/reach.h) for all of them.
//
//   host_client::Redial redial;
//   auto wait = redial.failed(host_client::way_of(error.text()));  // a try that failed
//   redial.connected(now);                                        // a try that got through
//   auto again = redial.lost(now);                                // its connection ended
//
// Two kinds of failure are told apart. A way that is closed (nothing
// answers at the ssh port: the connection is refused, there is no route,
// the name does not resolve) costs the far host nothing to try, so it is
// tried about every second: whatever the cut's length, the machine is back
// within a second or two of the way opening. A host that answers and then
// refuses the login or drops the link backs off, 2, 4, 8 … up to a minute
// apart: a few tries in the first minute, then about one a minute, never a
// flood of logins. A connection that stood kSteady or longer is tried
// again at once when it
// ends. One that ends sooner is tried again at once too the first time (a
// cut that came just after it was made), but counts as a refusal: a host
// that drops each link as it opens is backed off from the second drop on.
// A way found closed after refusals is tried every second again, but the
// refusals stand (only a connection that stood clears them): a host whose
// sshd restarts over and over, closed at one try and taking the login and
// dropping it at the next, is backed off like any refusing host.
//
// A plain value: one owner at a time, no locks.
namespace host_client {

enum class Way : std::uint8_t {
  Closed,    // nothing answered where the machine was looked for
  Answered,  // something answered, then refused or dropped the link
};

// From a failed attempt's ssh output: ssh's own words for a connection it
// could not make, or a name it could not resolve, as its last line, mean
// the way is closed (the same words earlier are the far sshd's banner: its
// port answered), but only while nothing shows that the machine took the
// login: ssh says
// it did ("Authenticated to …", at the log level remote.h gives it) before
// anything the far side runs can print, so a far side printing such words
// (a login that runs ssh on to another host, say) is a host that answered.
// Anything else answered.
Way way_of(std::string_view failure);
// The same for a failed connection: one that failed after the login
// (ClientError::after_login) answered, whatever its text.
Way way_of(const client::ClientError& failure);
// ssh's own word that it took the login is in its output.
bool took_login(std::string_view ssh_output);

class Redial {
 public:
  using Clock = std::chrono::steady_clock;

  static constexpr std::chrono::seconds kClosedEvery{1};
  static constexpr std::chrono::seconds kFirstRefusal{2};
  static constexpr std::chrono::seconds kLongestRefusal{60};
  static constexpr std::chrono::seconds kSteady{10};

  // A failed try: the wait before the next.
  Clock::duration failed(Way way);
  // The try got through at `now`.
  void connected(Clock::time_point now);
  // The connection made last ended at `now`: the wait before the next try
  // (zero: at once).
  Clock::duration lost(Clock::time_point now);
  // A connection that stood `stood` ended (told by whoever made it, when
  // several share one schedule): the wait before the next try.
  Clock::duration lost_after(Clock::duration stood);

  // Refusals since a connection last stood.
  std::uint32_t refusals() const { return refusals_; }

 private:
  Clock::duration refused();

  std::uint32_t refusals_ = 0;
  std::optional<Clock::time_point> up_since_;
};

}  // namespace host_client
