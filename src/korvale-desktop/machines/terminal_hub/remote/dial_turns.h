#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "host_client/client_error.h"
#include "host_client/redial.h"
#include "host_client/remote.h"
#include "host_wire/relay.h"
#include "korvale-desktop/machines/terminal_hub/home_turns.h"
#include "korvale-desktop/machines/terminal_hub/job_fwd.h"
#include "korvale-desktop/machines/terminal_hub/remote_target.h"

// A remote hub's turns at dialing its machine: the home service's schedule
// of the machine when it keeps one (home_turns.h), so that this hub and the
// service's relay link make one try at a time and back off once between
// them; else the hub's own back-off (host_client/redial.h), kept up to
// date either way for a home service that goes.
namespace korvale_desktop::machines::terminal_hub {

class TerminalHub;

class DialTurns {
 public:
  using Clock = std::chrono::steady_clock;

  DialTurns(HomeTurns home, RemoteTarget machine) : home_(std::move(home)), machine_(std::move(machine)) {}

  // The home service's turn for the next try: a `go` holds the machine
  // until this hub tells what the try met. Nothing when the home keeps no
  // schedule: the hub goes after its own wait.
  std::optional<host_wire::relay::MachineTurn> ask();
  // The try failed: the wait before the next, the home service's when it
  // answered (and then its schedule, asked again, says when the next goes).
  Clock::duration failed(const host_client::client::ClientError& error, std::string_view label);
  // The try got through at `now`.
  void reached(Clock::time_point now);
  // The connection made last ended at `now`: the wait before the next try.
  Clock::duration lost(Clock::time_point now);
  // The user asked to try now: the machine's back-off starts over, for the
  // service's relay link too.
  void try_now();

  // The last wait was the home service's.
  bool home_waits() const { return home_waits_; }

 private:
  HomeTurns home_;
  RemoteTarget machine_;
  host_client::Redial own_;
  std::uint64_t ticket_ = 0;
  Clock::time_point since_{};
  bool home_waits_ = false;
};

enum class Turned : std::uint8_t {
  Go,
  Closed
};

// Waits for the hub's turn at its machine: asks the home service until its
// schedule gives this hub the try, showing the wait and the machine's last
// failure in words meanwhile (`shown` names the link, its attempt and
// whether it was up). A Retry tries now; an EndService is carried out;
// other jobs are dropped, as in any wait between tries. Closed once the hub
// takes no more jobs.
Turned wait_for_turn(const TerminalHub& hub, DialTurns& turns, const RemoteLink& shown,
                     const std::optional<host_client::remote::AskpassEnv>& askpass, JobReceiver& jobs);

}  // namespace korvale_desktop::machines::terminal_hub
