/*
 * Turns a stored canvas document into the topology that one bridge is given, and picks the
 * revision for a changed one. The nodes are sorted by kind into peer lists with their hosts
 * rewritten for the receiving bridge, then the connections are copied as edges. For an attached
 * machine the result is finally cut down to what its agents are wired to. That cut must come last,
 * since it recognises the machine's own agents by their empty host.
 */
#include "app_core/bridge/topology.h"

#include <algorithm>
#include <limits>
#include <set>

#include "model/validate.h"

namespace app_core::bridge {

using host_wire::bridge::Topology;

namespace {

// Where a terminal lives, seen from the bridge of `machine`.
std::optional<std::string> terminal_host(const model::StoredNode& node, const std::optional<std::string>& machine) {
  if (!machine) return node.host;
  // An empty host would mean "on the machine itself", so this computer has to be named. For
  // machine "m", no host becomes "local", "m" becomes none and "k" stays "k".
  if (!node.host) return std::string(model::validate::kLocalKey);
  if (*node.host == *machine) return std::nullopt;
  return node.host;
}

// A machine's bridge is told only what its own agents are wired to: its
// agents, the peers at the other end of their wires, and those wires.
void keep_wired_to_local(Topology& topology) {
  std::set<std::uint64_t> local;
  for (const auto& agent : topology.agents) {
    if (!agent.host) local.insert(agent.node_id);
  }
  // One local end is enough to keep a wire. With only node 2 local, wire 1-2 stays and wire 4-1
  // goes.
  std::erase_if(topology.edges, [&](const host_wire::bridge::Edge& edge) {
    return !local.contains(edge.a) && !local.contains(edge.b);
  });
  // Starting from the local ids keeps an agent that has no wires. Only surviving edges add to the
  // set, so peers are followed one wire far and no further.
  std::set<std::uint64_t> kept = local;
  for (const auto& edge : topology.edges) {
    kept.insert(edge.a);
    kept.insert(edge.b);
  }
  std::erase_if(topology.agents, [&](const auto& peer) { return !kept.contains(peer.node_id); });
  std::erase_if(topology.notes, [&](const auto& peer) { return !kept.contains(peer.node_id); });
  std::erase_if(topology.portals, [&](const auto& peer) { return !kept.contains(peer.node_id); });
}

}  // namespace

Topology layer_topology(const model::WorkspaceDocument& document, host_wire::bridge::LayerKey layer,
                        const std::optional<std::string>& machine) {
  Topology topology;
  topology.layer = std::move(layer);
  const std::optional<std::string> notes_host =
      machine ? std::optional<std::string>(model::validate::kLocalKey) : std::nullopt;
  for (const model::StoredNode& node : document.nodes) {
    switch (node.kind) {
      case model::NodeKind::Terminal: {
        std::optional<std::string> agent;
        if (node.agent_preset) agent = std::string(node.agent_preset->key());
        topology.agents.push_back(host_wire::bridge::AgentPeer{node.id.value, node.title, node.agent_role,
                                                               std::move(agent), node.orchestrator,
                                                               terminal_host(node, machine)});
        break;
      }
      case model::NodeKind::MarkdownNote:
        topology.notes.push_back(
            host_wire::bridge::NotePeer{node.id.value, node.title, node.locked, node.note_path, notes_host});
        break;
      case model::NodeKind::Portal:
        topology.portals.push_back(host_wire::bridge::PortalPeer{node.id.value, node.title,
                                                                 node.portal_url.value_or(""), node.portal_profile});
        break;
      // Other kinds become no peer, yet their wires are still copied below, so an edge can name an
      // id found in no peer list.
      default:
        break;
    }
  }
  for (const model::StoredConnection& wire : document.connections) {
    topology.edges.push_back(host_wire::bridge::Edge{wire.source.value, wire.target.value, wire.kind});
  }
  if (machine) keep_wired_to_local(topology);
  return topology;
}

std::uint64_t next_revision(std::uint64_t last, std::uint64_t now_ms) {
  if (last == 0) return now_ms;
  // Adding one to the largest value would wrap to 0, which stands for "none yet".
  const std::uint64_t next = last == std::numeric_limits<std::uint64_t>::max() ? last : last + 1;
  return std::max(next, now_ms);
}

}  // namespace app_core::bridge
