// The relay plans of the canvases that are not open: each local canvas of
// the registry with attached machines (a workspace's own canvases, not
// those in its folders) gets its plan from its stored document, so that
// its host relays between the machines while the desktop shows another
// canvas or none. The plan names a new revision, which its machines'
// bridges take with their topologies; the home bridge gets the layer
// under that same revision, since a bridge puts off every item stamped
// with a revision newer than its own: without it nothing the machines
// send would be taken home until the canvas was opened.
//
//   for (auto& closed : closed_plans({.registry = reg, .root = root, .open = open_entry, ...})) {
//     hub.bridge_sync(std::move(closed.home));
//     hub.relay(relay_call::Plan{closed.layer, std::move(closed.plan)});
//   }
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host_wire/bridge.h"
#include "host_wire/relay.h"
#include "korvale-desktop/canvas/machines/machine_assess.h"
#include "model/registry.h"
#include "store/paths.h"

namespace korvale_desktop::workbench {

struct ClosedPlan {
  host_wire::bridge::LayerKey layer;
  host_wire::relay::RelayPlan plan;
  // The layer as the canvas's own host sees it, under the plan's revision.
  host_wire::bridge::Topology home;
};

struct ClosedPlanInputs {
  const model::registry::WorkspaceGroupDocument& registry;
  const store::StateRoot& root;
  // The canvas on show, whose own view keeps its plan.
  const std::optional<model::registry::VirtualCanvas>& open;
  // Whether a canvas shown before relays on in the background (by its
  // workspace and canvas ids): its view's plan and topologies stand.
  std::function<bool(std::string_view workspace, std::string_view canvas)> relayed_in_background;
  const canvas::attach::AttachPolicy& policy;
  // How the host reaches a machine of a canvas stored under `storage_id`;
  // none: it cannot be planned.
  std::function<std::optional<host_wire::relay::MachineTarget>(const model::HostBinding&, std::string_view storage_id)>
      target_of;
  std::string desktop_id;
  std::uint64_t now_ms = 0;
  // The effective policy's rule, carried by every machine's topology.
  bool forbid_raw_input = false;
};

// In registry order; a canvas whose document cannot be read or has no host
// bindings has none.
std::vector<ClosedPlan> closed_plans(const ClosedPlanInputs& in);

}  // namespace korvale_desktop::workbench
