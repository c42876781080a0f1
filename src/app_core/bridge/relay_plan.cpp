/*
 * Turns the host bindings of a canvas into facts about its machines, and those facts into a relay
 * plan. The facts are copies, so they may outlive a binding; both the filter and the plan builder
 * therefore check them against the bindings they are given. A fact without a target is kept when
 * facts are gathered and dropped only at those later steps.
 */
#include "app_core/bridge/relay_plan.h"

#include <algorithm>

#include "app_core/bridge/topology.h"

namespace app_core::relay_plan {

std::vector<MachineFacts> machine_facts(std::span<const model::HostBinding> hosts,
                                        const std::function<std::optional<KnownMachine>(std::string_view key)>& known,
                                        std::span<const std::string> relay_off) {
  std::vector<MachineFacts> out;
  for (const model::HostBinding& host : hosts) {
    std::optional<KnownMachine> machine = known(host.key);
    if (!machine) continue;
    // The list names machines that are switched off, so the flag is inverted: a key that is not on
    // it may be relayed to unattended.
    const bool off = std::find(relay_off.begin(), relay_off.end(), host.key) != relay_off.end();
    out.push_back(MachineFacts{host.key, std::move(machine->readiness), std::move(machine->target), !off});
  }
  return out;
}

// Uses the same test as build, a bound key and a target, so the two must change together if facts
// compared through this filter are to match the plan.
std::vector<MachineFacts> plannable(std::vector<MachineFacts> facts, std::span<const model::HostBinding> hosts) {
  std::erase_if(facts, [&](const MachineFacts& f) {
    const bool bound =
        std::any_of(hosts.begin(), hosts.end(), [&](const model::HostBinding& h) { return h.key == f.key; });
    return !bound || !f.target;
  });
  return facts;
}

host_wire::relay::RelayPlan build(const model::WorkspaceDocument& document, const host_wire::bridge::LayerKey& layer,
                                  std::span<const MachineFacts> facts, std::string desktop_id, uint64_t last_revision,
                                  bool forbid_raw_input) {
  host_wire::relay::RelayPlan plan;
  plan.desktop_id = std::move(desktop_id);
  plan.last_revision = last_revision;
  for (const MachineFacts& fact : facts) {
    const bool bound = std::any_of(document.hosts.begin(), document.hosts.end(),
                                   [&](const model::HostBinding& h) { return h.key == fact.key; });
    // Checked again here, so callers may pass unfiltered facts; the target is dereferenced below
    // and must be present.
    if (!bound || !fact.target) continue;
    // Built anew for each machine, because which peers count as being elsewhere depends on the
    // machine looking.
    host_wire::bridge::Topology topology = bridge::layer_topology(document, layer, fact.key);
    // The plan and each of its topologies carry the same revision.
    topology.revision = last_revision;
    topology.forbid_raw_input = forbid_raw_input;
    plan.machines.push_back(
        host_wire::relay::PlannedMachine{fact.key, *fact.target, fact.state, std::move(topology), fact.unattended});
  }
  return plan;
}

}  // namespace app_core::relay_plan
