#include "app_core/bridge/topology.h"

#include <algorithm>
#include <limits>

#include "model/validate.h"

namespace app_core::bridge {

using host_wire::bridge::Topology;

namespace {

// Where a terminal lives, seen from the bridge of `machine`.
std::optional<std::string> terminal_host(const model::StoredNode& node, const std::optional<std::string>& machine) {
  if (!machine) return node.host;
  if (!node.host) return std::string(model::validate::kLocalKey);
  if (*node.host == *machine) return std::nullopt;
  return node.host;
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
      default:
        break;
    }
  }
  for (const model::StoredConnection& wire : document.connections) {
    topology.edges.push_back(host_wire::bridge::Edge{wire.source.value, wire.target.value, wire.kind});
  }
  return topology;
}

std::uint64_t next_revision(std::uint64_t last, std::uint64_t now_ms) {
  if (last == 0) return now_ms;
  const std::uint64_t next = last == std::numeric_limits<std::uint64_t>::max() ? last : last + 1;
  return std::max(next, now_ms);
}

}  // namespace app_core::bridge
