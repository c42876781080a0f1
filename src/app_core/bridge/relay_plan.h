#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host_wire/relay.h"
#include "model/machines.h"
#include "model/workspace_document.h"

// The relay plan of a canvas layer: for each machine attached to the
// canvas, how the host service reaches it, whether it is ready, whether
// tasks may be relayed to it while the desktop is closed, and the topology
// its bridge works with.
namespace app_core::relay_plan {

struct MachineFacts {
  std::string key;
  host_wire::relay::MachineReadiness state;
  std::optional<host_wire::relay::MachineTarget> target;  // none: it cannot be planned
  bool unattended = true;                                 // false when the canvas switched relaying off for it
  friend bool operator==(const MachineFacts&, const MachineFacts&) = default;
};

// What the canvas view knows of one attached machine: the target it is
// reached by (the one its hub provisioned, else the one last recorded) and
// its readiness.
struct KnownMachine {
  std::optional<host_wire::relay::MachineTarget> target;
  host_wire::relay::MachineReadiness readiness;
};

// One MachineFacts per host binding the view knows, in binding order;
// bindings without a known machine give none. `relay_off` is the canvas's
// registry list of machines not to relay to while the desktop is closed.
std::vector<MachineFacts> machine_facts(std::span<const model::HostBinding> hosts,
                                        const std::function<std::optional<KnownMachine>(std::string_view key)>& known,
                                        std::span<const std::string> relay_off);

// The facts a plan is built from: those whose key still names a host binding
// of the canvas and that have a target.
std::vector<MachineFacts> plannable(std::vector<MachineFacts> facts, std::span<const model::HostBinding> hosts);

// The plan: one entry per plannable fact, in the facts' order (a repeated
// key repeats), each with the layer's topology seen from that machine,
// `last_revision` as its revision and the policy's rule on typing into
// another agent's terminal (`forbid_raw_input`), which the far bridges
// enforce too.
host_wire::relay::RelayPlan build(const model::WorkspaceDocument& document, const host_wire::bridge::LayerKey& layer,
                                  std::span<const MachineFacts> facts, std::string desktop_id, uint64_t last_revision,
                                  bool forbid_raw_input);

}  // namespace app_core::relay_plan
