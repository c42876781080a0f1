#pragma once

#include "korvale-desktop/machines/relay_keeper/worker.h"
#include "korvale-desktop/machines/terminal_hub/relay/relay_port.h"

// Keeps a canvas's relay lease at its home host, on a worker of its own so
// that a host slow to answer never holds up the UI thread. Renewed at every
// heartbeat; a renewal while the last one still waits is skipped. The lease
// lasts a few seconds on the host, and is let go of when this desktop's
// connection ends (on quit), so a keeper that stops renewing hands relaying
// back to the host's own relayer.
//
//   LeaseKeeper keeper;                    // its thread "korvale-relay-lease"
//   keeper.renew(home_port(home, key));    // returns at once
namespace korvale_desktop::machines::relay_keeper {

class LeaseKeeper {
 public:
  LeaseKeeper() : worker_("korvale-relay-lease") {}
  explicit LeaseKeeper(Worker worker) : worker_(std::move(worker)) {}

  // Asks the worker to claim the lease at `port`; a failed claim is logged
  // at debug level ("relay lease"). Whether it was granted is the pass's
  // to find out. False when the renewal was skipped.
  bool renew(terminal_hub::HubPort port) const;

 private:
  Worker worker_;
};

}  // namespace korvale_desktop::machines::relay_keeper
