/*
 * Finds and removes the peers of a topology that have a `host`. Both functions look at agents and
 * notes alone, so a portal and its edges survive unless the other end is foreign.
 */
#include "app_core/bridge/bridge.h"

#include <algorithm>
#include <set>

namespace app_core::bridge {

namespace hw = host_wire::bridge;

std::vector<std::string> foreign_machines(const hw::Topology& topology) {
  std::vector<std::string> machines;
  auto add = [&](const std::optional<std::string>& host) {
    // A linear search instead of a set keeps the names in order of first appearance.
    if (host && std::find(machines.begin(), machines.end(), *host) == machines.end()) machines.push_back(*host);
  };
  for (const auto& agent : topology.agents) add(agent.host);
  for (const auto& note : topology.notes) add(note.host);
  return machines;
}

hw::Topology without_foreign(hw::Topology topology) {
  // The ids are gathered before the peers are erased, because the edges carry only node ids and no
  // host.
  std::set<std::uint64_t> foreign;
  for (const auto& agent : topology.agents) {
    if (agent.host) foreign.insert(agent.node_id);
  }
  for (const auto& note : topology.notes) {
    if (note.host) foreign.insert(note.node_id);
  }
  std::erase_if(topology.agents, [](const hw::AgentPeer& agent) { return agent.host.has_value(); });
  std::erase_if(topology.notes, [](const hw::NotePeer& note) { return note.host.has_value(); });
  std::erase_if(topology.edges,
                [&](const hw::Edge& edge) { return foreign.contains(edge.a) || foreign.contains(edge.b); });
  return topology;
}

}  // namespace app_core::bridge
