#pragma once

#include <map>
#include <string>

#include "korvale-desktop/canvas/agents/nodes/agents_deps.h"
#include "korvale-desktop/canvas/agents/nodes/terminal_nodes.h"

// Prompts typed into an agent terminal once its program shows its ready
// prompt, steady, as the host reads it (the brief of a review), so that one
// never lands in a turn, a question or a field; entered only when a hook
// says the agent truly waits at its prompt. UI thread only.
//
//   prompts.queue(reviewer, brief);  // typed by a later pass
namespace korvale_desktop::canvas::agents::attention {

using model::NodeId;

class Prompts {
 public:
  Prompts(const nodes::AgentsDeps& deps, const nodes::TerminalNodes& nodes);

  // Replaces a prompt waiting for the same node.
  void queue(NodeId id, std::string text);
  const std::map<NodeId, std::string>& pending() const { return pending_; }
  // Types the waiting prompts into agents that came to their ready prompt;
  // a deleted node's prompt goes.
  void deliver();

 private:
  const nodes::AgentsDeps& deps_;
  const nodes::TerminalNodes& nodes_;
  std::map<NodeId, std::string> pending_;
};

}  // namespace korvale_desktop::canvas::agents::attention
