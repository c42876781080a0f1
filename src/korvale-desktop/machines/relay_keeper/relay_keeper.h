#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "audit/action.h"
#include "bridge_core/relay.h"
#include "bridge_core/stamper.h"
#include "korvale-desktop/machines/terminal_hub/relay/relay_port.h"

// What a canvas needs to carry its agents' tasks between its machines
// itself: the state of each machine's link, the relay port of a hub, one
// relay pass over the ports (behind the canvas's relay lease at its home
// host) and the audit records of what crossed.
//
//   std::vector<LayerEntry> entries{{std::nullopt, home_port(home, key)}, {"lab", {key, lab_hub}}};
//   const Pass pass = relay_pass(entries, *state, &stamps, now_ms);
//   audit_crossings(pass.crossed, canvas_key, audit);
//
// relay_pass waits on the hosts (every call through a hub is answered or
// failed within 10 s): it runs on a worker, never on the UI thread.
namespace korvale_desktop::machines::relay_keeper {

using bridge_core::relay::Pass;

enum class Link : std::uint8_t {
  // Connected, driven by no other desktop, and its host offers machine
  // federation.
  Linked = 0,
  Connecting = 1,
  Lost = 2,
  // Connected, but another desktop drives the host or it cannot federate.
  Unlinked = 3,
};

Link link(const terminal_hub::TerminalHub& hub);

// Connected, writable and offering "bridge_federation".
bool usable_for_relaying(const terminal_hub::TerminalHub& hub);

terminal_hub::HubPort home_port(const terminal_hub::TerminalHub& hub, const host_wire::bridge::LayerKey& key);

// One machine's bridge of the layer: none is the canvas's home host.
struct LayerEntry {
  std::optional<std::string> machine;
  terminal_hub::HubPort port;
};

// The retry schedule of a canvas's relayed items, shared by the canvas and
// its passes; a pass holds the lock for the whole of its run.
struct RelayState {
  std::mutex mutex;
  bridge_core::relay::Backoff backoff;
};

// Claims the relay lease through the first entry (without the lock): a
// failed claim is the pass's one failure (no machine), a lease held by
// another desktop an empty pass; once granted, one relay pass over the
// entries with `stamps` (none: nothing is stamped). No entries: an empty
// pass, and no host is asked.
Pass relay_pass(std::span<const LayerEntry> entries, RelayState& state, bridge_core::relay::Stamper* stamps,
                std::uint64_t now_ms);

// One cross_host_task record per crossing, by "desktop", "local" standing
// for this computer.
void audit_crossings(std::span<const bridge_core::relay::Crossed> crossed, std::string_view canvas,
                     const std::function<void(audit::Action)>& audit);

// The failures of a pass in the debug log ("relay", machine or "this PC"),
// and the items it left for another home of the canvas.
void log_failures(const Pass& pass);

// Items that wait for a later pass: the hosts' bridges may need their
// topology again.
bool left_waiting(const Pass& pass);

}  // namespace korvale_desktop::machines::relay_keeper
