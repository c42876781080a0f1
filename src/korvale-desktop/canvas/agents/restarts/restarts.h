#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "korvale-desktop/canvas/agents/launches/launches.h"
#include "korvale-desktop/canvas/agents/launches/terminal_launch.h"
#include "korvale-desktop/canvas/agents/nodes/agents_deps.h"
#include "korvale-desktop/canvas/agents/nodes/terminal_nodes.h"
#include "korvale-desktop/canvas/agents/programs/programs.h"
#include "korvale-desktop/canvas/agents/restarts/restart.h"
#include "korvale-desktop/crew/launch/launch_for.h"
#include "model/node.h"

// Restarting and stopping agents: a node's terminal replaced by a fresh
// launch of the node as it now stands, under the same peer id (a launch
// that waits for its key parks the request as the node's pending restart,
// retried on every terminal refresh, and leaves the running terminal
// alone; a refused one leaves it running too), switching a node to
// another program, stopping one at once. UI thread only.
//
//   restarts.restart_as(id);  // the menu's Restart: notice cleared, then relaunch
namespace korvale_desktop::canvas::agents::restarts {

using model::NodeId;

// What a restart needs of the terminals it replaces.
struct Hands {
  // Starts the launch in place of the terminal under the node's peer id;
  // false, starting nothing, when it could not.
  std::function<bool(const model::StoredNode&, launches::TerminalLaunch)> replace;
  // A launch's notice becomes the canvas notice.
  std::function<void(const std::optional<crew::launch::LaunchNotice>&)> show_launch_notice;
  // The node's terminal was stopped: it is no longer counted as started.
  std::function<void(NodeId)> stopped;
  // A rotation that did not get its terminal gives its key back.
  std::function<void(NodeId, const Restart::Key&)> put_back_key;
};

class Restarts {
 public:
  Restarts(const nodes::AgentsDeps& deps, nodes::TerminalNodes& nodes, const launches::Launches& launches,
           programs::Programs& programs, Hands hands);

  // Replaces the node's terminal with a fresh launch of the node, under the
  // same peer id; only a launch that got its new terminal replaces the old
  // one. No request: retry the pending one (relaunch.cpp).
  void relaunch(NodeId id, std::optional<Restart> request = std::nullopt);
  // Retries the pending restarts, ascending node id.
  void retry_pending();
  // What the node's pending restart is doing, while it waits.
  std::optional<std::string> status(NodeId id) const;
  // The node waits for a restart, which its refresh retries.
  bool pending(NodeId id) const { return pending_.contains(id); }
  // The node left: its pending restart goes.
  void forget(NodeId id) { pending_.erase(id); }

  // ---- what the user does to a node (agent_actions.cpp)
  // The user restarts the node (menu, confirmed restart): notice cleared,
  // then relaunch.
  void restart_as(NodeId id, std::optional<Restart> request = std::nullopt);
  // Switches the node to another agent program and relaunches it; a failed
  // retry of it puts the agent it ran back.
  void set_agent(NodeId id, model::node::AgentPreset preset);
  // Stops the node's terminal at once; it stays stopped until restarted.
  void stop_now(NodeId id);

 private:
  const model::WorkspaceDocument& document() const { return nodes_.document(); }

  const nodes::AgentsDeps& deps_;
  nodes::TerminalNodes& nodes_;
  const launches::Launches& launches_;
  programs::Programs& programs_;
  Hands hands_;
  // Restarts waiting for their key, retried on every terminal refresh.
  std::map<NodeId, Restart> pending_;
};

}  // namespace korvale_desktop::canvas::agents::restarts
