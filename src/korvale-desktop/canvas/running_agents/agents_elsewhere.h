// The agents of a canvas that its view does not show: those of the base
// document while a layer is shown, and those of its other layers. Their
// terminals run on all the same, and their calls count under the accounts
// they run on as the shown ones' do (the usage panel tells them).
//
//   deps.elsewhere = agents_elsewhere(base_document, canvas::bridge_key(entry));
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/agent.h"
#include "model/workspace_document.h"

namespace korvale_desktop::canvas::running_agents {

struct AgentElsewhere {
  std::string peer;  // for the sessions its host announces
  model::node::AgentPreset agent;
  std::vector<std::string> sessions;  // those its node remembers, its own first
  // The account its start used; none: this computer's sign-in.
  std::optional<std::string> account_id;
  // The first session is the one its start began (the others came before).
  bool first_launched = false;
};

// The document's agent nodes that remember a session or run on an account,
// each with the sessions its node remembers; `canvas_key` is the key its
// peers go by (the canvas's bridge key, with "@{layer}" for a layer).
std::vector<AgentElsewhere> agents_elsewhere(const model::WorkspaceDocument& document, std::string_view canvas_key);

}  // namespace korvale_desktop::canvas::running_agents
