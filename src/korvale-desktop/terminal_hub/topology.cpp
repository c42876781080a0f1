// Each canvas layer's topology, pushed to the host whose bridge enforces
// it. The hub records what it pushed and whether the host took it: a
// topology counts as pushed only once accepted, so a failed push goes out
// again at the next sync instead of leaving the bridge with old rights.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "app_core/bridge/bridge.h"
#include "diag/logging.h"
#include "korvale-desktop/terminal_hub/worker.h"

namespace korvale_desktop::terminal_hub {

namespace bridge = host_wire::bridge;

void TerminalHub::bridge_sync(bridge::Topology topology) const {
  const bool send = inner_->topologies.with([&](auto& topologies) {
    auto it = topologies.find(topology.layer);
    if (it != topologies.end() && it->second.topology == topology &&
        it->second.push != RecordedTopology::Push::Failed) {
      return false;
    }
    topologies.insert_or_assign(topology.layer, RecordedTopology{topology, RecordedTopology::Push::Pending});
    return true;
  });
  if (send) job(job::BridgeSync{std::move(topology)});
}

bool push_topology(const HostClient& client, bridge::Topology topology) {
  if (!client.has_capability("bridge")) return true;  // nothing to push to
  if (!client.has_capability("bridge_federation")) {
    const auto machines = app_core::bridge::foreign_machines(topology);
    if (!machines.empty()) {
      const std::string names = fmt::format("{}", fmt::join(machines, ", "));
      diag::info(kLog, "peers on other machines left out: update Korvale on " + names, {{"machines", names}});
    }
    topology = app_core::bridge::without_foreign(std::move(topology));
  }
  const std::string canvas = topology.layer.canvas;
  auto synced = client.bridge_sync(std::move(topology));
  if (!synced) {
    diag::warn(kLog, "bridge topology not synced", {{"error", synced.error().text()}, {"canvas", canvas}});
    return false;
  }
  diag::debug(kLog, "bridge topology synced", {{"endpoint", *synced}, {"canvas", canvas}});
  return true;
}

void push_and_record(Inner& inner, const HostClient& client, bridge::Topology topology) {
  const bridge::Topology pushed = topology;
  const bool accepted = push_topology(client, std::move(topology));
  inner.topologies.with([&](auto& topologies) {
    auto it = topologies.find(pushed.layer);
    // A newer topology recorded meanwhile keeps its own state.
    if (it == topologies.end() || !(it->second.topology == pushed)) return;
    it->second.push = accepted ? RecordedTopology::Push::Accepted : RecordedTopology::Push::Failed;
  });
}

}  // namespace korvale_desktop::terminal_hub
