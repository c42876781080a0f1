/*
 * Picks the registry's canvases that need a plan made here and builds each one's relay plan and
 * home topology from its stored document. `closed_plans` filters on what the registry and the
 * caller's callback say, so a document is loaded only for a canvas that passes; `plan_of` then
 * does the reading and building. One unreadable document costs only its own canvas its plan.
 */
#include "korvale-desktop/workbench/upkeep/closed_plans.h"

#include <algorithm>

#include "app_core/bridge/relay_plan.h"
#include "app_core/bridge/topology.h"
#include "korvale-desktop/canvas/relaying/plan_push.h"
#include "model/workspace_document.h"
#include "store/versioned.h"

namespace korvale_desktop::workbench {

namespace {

// Compares the two ids that locate the stored document, not `id` or the object itself. With
// nothing open, no canvas matches.
bool is_open(const model::registry::VirtualCanvas& canvas, const std::optional<model::registry::VirtualCanvas>& open) {
  return open && open->storage_id == canvas.storage_id && open->storage_canvas_id == canvas.storage_canvas_id;
}

std::optional<ClosedPlan> plan_of(const model::registry::VirtualCanvas& canvas, const ClosedPlanInputs& in) {
  const auto path = in.root.workspace_document(canvas.storage_id, canvas.storage_canvas_id);
  if (!path) return std::nullopt;
  auto loaded = store::versioned::load<model::WorkspaceDocument>(*path);
  // The load may fail or find no document; both mean no plan.
  if (!loaded || !*loaded) return std::nullopt;
  const model::WorkspaceDocument& document = (*loaded)->document;
  if (document.hosts.empty()) return std::nullopt;

  const auto assessed = canvas::attach::assess_machines(document, in.policy);
  std::vector<app_core::relay_plan::MachineFacts> facts;
  for (const auto& binding : document.hosts) {
    const auto found = assessed.states.find(binding.key);
    // A binding without an assessed state counts as ready. A missing target is passed on as none,
    // and a machine is unattended unless listed: with `relay_off` {"box"}, "lab" gets true and
    // "box" false.
    facts.push_back({.key = binding.key,
                     .state = found != assessed.states.end()
                                  ? canvas::relaying::readiness_of(found->second)
                                  : host_wire::relay::MachineReadiness{host_wire::relay::readiness::Ready{}},
                     .target = in.target_of ? in.target_of(binding, canvas.storage_id) : std::nullopt,
                     .unattended = std::ranges::find(canvas.relay_off, binding.key) == canvas.relay_off.end()});
  }
  host_wire::bridge::LayerKey layer{canvas.storage_id, canvas.storage_canvas_id, "base"};
  auto plan = app_core::relay_plan::build(document, layer, facts, in.desktop_id, in.now_ms, in.forbid_raw_input);
  auto home = app_core::bridge::layer_topology(document, layer, std::nullopt);
  home.forbid_raw_input = in.forbid_raw_input;
  // The plan is built first because its revision is copied here; the two must match.
  home.revision = plan.last_revision;
  return ClosedPlan{std::move(layer), std::move(plan), std::move(home)};
}

}  // namespace

std::vector<ClosedPlan> closed_plans(const ClosedPlanInputs& in) {
  std::vector<ClosedPlan> plans;
  for (const auto& workspace : in.registry.virtual_workspaces) {
    for (const auto& canvas : workspace.canvases) {
      if (canvas.remote_host || canvas.attached_hosts.empty() || is_open(canvas, in.open)) continue;
      // An unset callback means that no canvas relays in the background.
      if (in.relayed_in_background && in.relayed_in_background(workspace.id, canvas.id)) continue;
      if (auto plan = plan_of(canvas, in)) plans.push_back(std::move(*plan));
    }
  }
  return plans;
}

}  // namespace korvale_desktop::workbench
