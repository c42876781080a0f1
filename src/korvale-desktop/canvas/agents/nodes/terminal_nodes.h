#pragma once

#include <map>
#include <optional>
#include <string>

#include "host_wire/attention.h"
#include "korvale-desktop/canvas/agents/nodes/agents_deps.h"
#include "korvale-desktop/canvas/agents/nodes/node_note.h"
#include "korvale-desktop/canvas/machines/canvas_machines.h"
#include "korvale-desktop/machines/terminal_hub/terminals_face.h"
#include "model/ids.h"
#include "model/workspace_document.h"

// The canvas's terminal nodes as every section of the agents' job reaches
// them: the document, each node's peer id, the hub that serves it and its
// screen and attention there, and the note a node shows while it has no
// terminal, which the sections share (a launch held, a restart waiting, a
// program not found). UI thread only.
//
//   if (auto status = nodes.attention(id); status && status->state == State::Idle) nodes.notes().erase(id);
namespace korvale_desktop::canvas::agents::nodes {

class TerminalNodes {
 public:
  explicit TerminalNodes(const AgentsDeps& deps);
  TerminalNodes(const TerminalNodes&) = delete;
  TerminalNodes& operator=(const TerminalNodes&) = delete;

  const model::WorkspaceDocument& document() const { return deps_.session.core.document(); }
  // "{canvas key}:{node id}".
  std::string peer_id(NodeId id) const { return model::ids::peer_id(deps_.canvas_key, id); }
  // The hub that runs the node's terminal: its machine's, none when that
  // machine has no hub now.
  std::optional<machines::terminal_hub::Terminals> hub_for(NodeId id) const { return deps_.machines.hub_for(id); }
  // The same, else the home hub.
  machines::terminal_hub::Terminals node_hub(NodeId id) const { return hub_for(id).value_or(deps_.home); }
  // The node's terminal screen, when its hub holds one.
  std::optional<machines::terminal_hub::SharedView> terminal(NodeId id) const {
    auto hub = hub_for(id);
    return hub ? hub->view(peer_id(id)) : std::nullopt;
  }
  bool running(NodeId id) const;
  std::optional<host_wire::attention::Status> attention(NodeId id) const {
    auto hub = hub_for(id);
    return hub ? hub->attention(peer_id(id)) : std::nullopt;
  }
  // An agent node that does not run and was not stopped by the user: its
  // launch was refused, or its program ended.
  bool failed_agent(NodeId id) const;
  // The user's agent accounts; null: none.
  crew::accounts::Accounts* accounts() const { return deps_.accounts.get(); }
  void redraw() const {
    if (deps_.redraw) deps_.redraw();
  }

  // Why each terminal node without a terminal has none.
  std::map<NodeId, NodeNote>& notes() { return notes_; }
  const std::map<NodeId, NodeNote>& notes() const { return notes_; }
  std::optional<NodeNote> note(NodeId id) const;

 private:
  const AgentsDeps& deps_;
  std::map<NodeId, NodeNote> notes_;
};

}  // namespace korvale_desktop::canvas::agents::nodes
