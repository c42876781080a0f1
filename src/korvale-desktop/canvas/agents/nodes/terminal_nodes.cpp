// What the sections ask of a node beyond its hub and screen: whether it
// runs, whether its agent failed, and its note.
#include "korvale-desktop/canvas/agents/nodes/terminal_nodes.h"

namespace korvale_desktop::canvas::agents::nodes {

TerminalNodes::TerminalNodes(const AgentsDeps& deps) : deps_(deps) {}

// A node without a hub of its own (none now, or no such node) is looked
// for on the home hub.
bool TerminalNodes::running(NodeId id) const {
  auto view = node_hub(id).view(peer_id(id));
  return view && (*view)->lock()->status.running();
}

bool TerminalNodes::failed_agent(NodeId id) const {
  if (running(id)) return false;
  auto note = notes_.find(id);
  if (note != notes_.end()) {
    return note->second.kind == NodeNote::Kind::NotLaunched && !stopped_by_user(note->second);
  }
  // No note: a terminal that ended by itself, not one the user stopped.
  auto hub = hub_for(id);
  if (!hub || !terminal(id)) return false;
  const std::string peer = peer_id(id);
  return !hub->stopped(peer);
}

std::optional<NodeNote> TerminalNodes::note(NodeId id) const {
  auto it = notes_.find(id);
  if (it == notes_.end()) return std::nullopt;
  return it->second;
}

}  // namespace korvale_desktop::canvas::agents::nodes
