/*
 * Walks the document's nodes once, in their order, and keeps the agent terminals that have an
 * account or at least one session id.
 */
#include "korvale-desktop/canvas/running_agents/agents_elsewhere.h"

#include "model/ids.h"

namespace korvale_desktop::canvas::running_agents {

std::vector<AgentElsewhere> agents_elsewhere(const model::WorkspaceDocument& document, std::string_view canvas_key) {
  std::vector<AgentElsewhere> out;
  for (const auto& node : document.nodes) {
    if (node.kind != model::NodeKind::Terminal || !node.agent_preset) continue;
    std::optional<std::string> account = node.agent_account_id;
    std::vector<std::string> sessions;
    bool launched = false;
    if (const auto& session = node.agent_session) {
      // A session's account replaces the node's own even when it is none, so a start without an
      // account is not listed under the node's present one.
      account = session->account_id;
      if (session->id) sessions.push_back(*session->id);
      launched = session->id.has_value();
      // An equal previous id is not repeated: id A with previous A gives {A}. Without an id,
      // previous B gives {B} and `launched` stays false.
      if (session->previous_id && session->previous_id != session->id) sessions.push_back(*session->previous_id);
    }
    if (!account && sessions.empty()) continue;
    out.push_back({.peer = model::ids::peer_id(canvas_key, node.id),
                   .agent = *node.agent_preset,
                   .sessions = std::move(sessions),
                   .account_id = std::move(account),
                   .first_launched = launched});
  }
  return out;
}

}  // namespace korvale_desktop::canvas::running_agents
