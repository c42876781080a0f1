// The job itself: its state, and the lookups every part of it shares (the
// peer id, the hub that serves a node, the node's screen and attention).
#include "korvale-desktop/canvas/agents/agent_terminals.h"

#include "korvale-desktop/canvas/agents/agent_state.h"
#include "korvale-desktop/canvas/machines/canvas_machines.h"

namespace korvale_desktop::canvas {

AgentTerminals::AgentTerminals(AgentsDeps deps) : deps_(std::move(deps)), state_(std::make_unique<State>()) {
  for (const auto& node : document().nodes) {
    if (node.kind == model::NodeKind::Terminal) state_->terminal_nodes.insert(node.id);
  }
}

AgentTerminals::~AgentTerminals() = default;

std::string AgentTerminals::peer_id(NodeId id) const { return model::ids::peer_id(deps_.canvas_key, id); }

std::optional<machines::terminal_hub::TerminalHub> AgentTerminals::hub_for(NodeId id) const { return deps_.machines.hub_for(id); }

machines::terminal_hub::TerminalHub AgentTerminals::node_hub(NodeId id) const { return hub_for(id).value_or(deps_.home); }

std::optional<machines::terminal_hub::SharedView> AgentTerminals::terminal(NodeId id) const {
  auto hub = hub_for(id);
  return hub ? hub->view(peer_id(id)) : std::nullopt;
}

// A node without a hub of its own (none now, or no such node) is looked
// for on the home hub.
bool AgentTerminals::running(NodeId id) const {
  auto view = node_hub(id).view(peer_id(id));
  return view && (*view)->lock()->status.running();
}

std::optional<host_wire::attention::Status> AgentTerminals::attention(NodeId id) const {
  auto hub = hub_for(id);
  return hub ? hub->attention(peer_id(id)) : std::nullopt;
}

std::optional<NodeNote> AgentTerminals::node_note(NodeId id) const {
  auto it = state_->notes.find(id);
  if (it == state_->notes.end()) return std::nullopt;
  return it->second;
}

std::optional<NodeId> AgentTerminals::focused_terminal() const { return state_->focused; }

void AgentTerminals::set_focused_terminal(std::optional<NodeId> id) {
  state_->focused = id;
  // Told to the hub that runs it, a machine's too; every other hub has none.
  const std::optional<machines::terminal_hub::TerminalHub> owner = id ? std::optional(node_hub(*id)) : std::nullopt;
  for (const auto& hub : deps_.machines.all_hubs()) {
    const bool owns = owner && owner->handle() == hub.handle();
    hub.set_focused(owns ? std::optional<std::string>(peer_id(*id)) : std::nullopt);
  }
}

void AgentTerminals::send_input(NodeId id, std::string bytes, bool submit) const {
  if (auto hub = hub_for(id)) hub->send_input(peer_id(id), std::move(bytes), submit);
}

void AgentTerminals::settle(Clock::time_point now) {
  settle_programs(now);
  settle_recheck(now);
}

}  // namespace korvale_desktop::canvas
