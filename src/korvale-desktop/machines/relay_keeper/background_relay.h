#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "audit/action.h"
#include "host_wire/bridge.h"
#include "korvale-desktop/machines/git/canvas_git.h"
#include "korvale-desktop/machines/relay_keeper/lease_keeper.h"
#include "korvale-desktop/machines/relay_keeper/machine_notes.h"
#include "korvale-desktop/machines/relay_keeper/pass_carrier.h"
#include "korvale-desktop/machines/relay_keeper/relay_keeper.h"

// What the workbench keeps of a canvas whose view gave way to another one,
// so that its machines still hand each other tasks and its git sync goes
// on: the workbench heartbeat ticks it until its machines have all been
// out of reach for two minutes (with the home host there to tell), its
// canvas leaves the sidebar, or the canvas is opened again.
//
//   relays.emplace(ref, std::move(*view->relaying().take_background_relay()));
//   every heartbeat: if (!relay.tick(now_ms)) relays.erase(ref);
//
// The lease is renewed on the view's lease worker and the passes go on a
// carrier of their own ("korvale-relay-background"); a busy lease worker
// skips its turn, and a pass asked for while one runs (at a heartbeat or
// for an item a host told of) runs once right after it. Dropping the relay
// ends both threads once they are done.
namespace korvale_desktop::machines::relay_keeper {

inline constexpr std::chrono::seconds kGiveUpUnlinked{120};

struct BackgroundRelay {
  using Clock = std::chrono::steady_clock;

  LeaseKeeper lease_keeper;
  PassCarrier passes{"korvale-relay-background"};
  host_wire::bridge::LayerKey key;
  std::string canvas;
  // The topologies the view pushed to its machines' own bridges.
  std::vector<std::pair<terminal_hub::TerminalHub, host_wire::bridge::Topology>> topologies;
  std::optional<git::CanvasGit> git;
  // The home bridge's topology as last pushed.
  std::optional<host_wire::bridge::Topology> topology;
  Clock::time_point last_linked = Clock::now();
  terminal_hub::TerminalHub home;
  std::shared_ptr<RelayState> backoff;
  // Set by a pass that left items waiting: the next tick pushes the
  // topologies again.
  std::shared_ptr<std::atomic<bool>> resync = std::make_shared<std::atomic<bool>>(false);
  std::map<std::string, terminal_hub::TerminalHub> hubs;
  std::uint64_t revision = 0;
  // Where the crossings and finished git runs are recorded.
  std::function<void(audit::Action)> audit;
  // What the home bridge says of the machines out of reach, as the view
  // left it.
  MachineNotes notes;

  // One heartbeat: git sync, the topologies again when a pass asked for
  // it, then the lease and a pass. False: the relay is no longer needed.
  bool tick(std::uint64_t now_ms, Clock::time_point now = Clock::now());
  // A host told of an item its bridge of the layer kept for another
  // machine: a pass now rather than at the next heartbeat (skipped, like
  // the heartbeat's, while one still runs).
  void carry_told(Clock::time_point now = Clock::now());
  // The home port exactly when tick would renew the lease now.
  std::optional<terminal_hub::HubPort> lease_port(Clock::time_point now = Clock::now()) const;

 private:
  enum class Step : std::uint8_t {
    Pass,
    Renew,
    Drop,
    Wait
  };
  // What the lease and pass step does with these links.
  Step step(const std::vector<Link>& links, Clock::time_point now) const;
  std::vector<Link> links() const;
  void push_topologies(std::uint64_t now_ms);
  void offer_pass();
};

}  // namespace korvale_desktop::machines::relay_keeper
