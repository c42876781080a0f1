#pragma once

#include <chrono>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "korvale-desktop/canvas/agents/launches/terminal_launch.h"
#include "korvale-desktop/canvas/agents/nodes/agents_deps.h"
#include "korvale-desktop/canvas/agents/nodes/terminal_nodes.h"
#include "korvale-desktop/crew/launch/launch_for.h"
#include "korvale-desktop/machines/terminal_hub/terminals_face.h"
#include "model/node.h"

// The agents' launches: the terminal a node runs (asking no host anything),
// the concurrency cap of its program that holds an agent launch back until
// one of that program's agents stops somewhere (or the census knows every
// host's terminals), and what the hosts told of launches since the last
// pass. UI thread only.
//
//   auto launch = launches.spec_for(node);
//   if (launch && (!agent || launches.cap_allows(node, hub, launch->term.key))) start(node, std::move(*launch));
namespace korvale_desktop::canvas::agents::launches {

using model::NodeId;
using Clock = std::chrono::steady_clock;

class Launches {
 public:
  Launches(const nodes::AgentsDeps& deps, nodes::TerminalNodes& nodes);

  // The terminal the node runs, or why it does not start (terminal_launch.cpp).
  std::expected<TerminalLaunch, crew::launch::LaunchError> spec_for(const model::StoredNode& node) const;

  // ---- the concurrency cap (launch_cap.cpp)
  // True when the agent launch may start now; otherwise the node is held,
  // with the cap's waiting note when the cap is what holds it.
  bool cap_allows(const model::StoredNode& node, const machines::terminal_hub::Terminals& hub,
                  const std::string& key);
  // Whether a held launch would pass its cap check now, so that a pass is
  // worth running.
  bool held_may_go() const;
  // Agent launches held back, and since when each waits.
  bool holds() const;
  std::optional<Clock::time_point> held_since(NodeId id) const;
  // The node's launch started, or the node left: it is held no more.
  void release(NodeId id);

  // ---- what the hosts told (launch_records.cpp)
  // The session ids agents reported go into their nodes, so that a
  // relaunch resumes them, and every confirmed launch is audited and marks
  // the node's session as started. Entries of other canvases or of nodes
  // no longer here are dropped.
  void record(const std::vector<std::pair<std::string, std::string>>& sessions,
              const std::vector<std::string>& launched);

 private:
  const model::WorkspaceDocument& document() const { return nodes_.document(); }

  const nodes::AgentsDeps& deps_;
  nodes::TerminalNodes& nodes_;
  // Agent launches held by the cap check, since when each was first held.
  std::map<NodeId, Clock::time_point> held_since_;
};

}  // namespace korvale_desktop::canvas::agents::launches
