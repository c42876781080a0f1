#pragma once

#include <optional>
#include <string>

#include "korvale-desktop/canvas/agents/nodes/agents_deps.h"
#include "korvale-desktop/canvas/agents/nodes/terminal_nodes.h"
#include "korvale-desktop/canvas/agents/restarts/restarts.h"
#include "korvale-desktop/canvas/surface/ports/agent_menu_port.h"

// What an agent node's menu changes of it: its options and role, and the
// account it signs in with. A running agent is told how to take a change
// up (the notice), never restarted. UI thread only.
namespace korvale_desktop::canvas::agents::options {

using model::NodeId;

class AgentOptions {
 public:
  AgentOptions(const nodes::AgentsDeps& deps, const nodes::TerminalNodes& nodes, restarts::Restarts& restarts);

  // Changes one option.
  void set_agent_option(NodeId id, const surface::AgentOptionChange& change);
  // Signs the agent in with the account (none: this computer's sign-in). A
  // running agent is told to restart; one that could not start is started
  // again at once.
  void set_account(NodeId id, std::optional<std::string> account);

 private:
  const model::WorkspaceDocument& document() const { return nodes_.document(); }

  const nodes::AgentsDeps& deps_;
  const nodes::TerminalNodes& nodes_;
  restarts::Restarts& restarts_;
};

}  // namespace korvale_desktop::canvas::agents::options
