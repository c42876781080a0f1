// What the hosts told of agent launches: the session id an agent reports
// goes into its node, so that a relaunch resumes that session, and every
// launch the host confirmed is audited and marks the node's session as
// started.
#include "agents/roles/roles.h"
#include "korvale-desktop/canvas/agents/launches/launches.h"
#include "korvale-desktop/crew/manifests/manifests.h"

namespace korvale_desktop::canvas::agents::launches {
namespace {

using model::node::AgentSession;
using model::node::IdSource;

// The rules of the node's role. Only the built-in roles are known here
// (no role library is read), so a role of another name has its rules off.
::agents::roles::RoleRules role_rules(const std::optional<std::string>& role) {
  if (!role) return {};
  return ::agents::roles::resolve(*role, {}).rules;
}

// What a launch is audited as: read-only by the launch or by the role, and
// prompts skipped only when asked for and neither read-only nor a role that
// always asks allows it.
audit::Action launched_action(const model::StoredNode& node) {
  const auto rules = role_rules(node.agent_role);
  const bool read_only = node.agent_launch.read_only || rules.read_only;
  const bool skip = node.agent_launch.skip_permissions && !read_only && !rules.ask_permissions;
  return audit::Action::agent_launched(node.title, node.agent_preset->key(), skip, read_only);
}

// The session a confirmed launch leaves: started, and no picker on the next
// start; none when the node's session already says so.
std::optional<AgentSession> started_session(const model::StoredNode& node) {
  if (!node.agent_session) {
    return AgentSession{.id = std::nullopt,
                        .account_id = node.agent_account_id,
                        .id_source = IdSource::Assigned,
                        .previous_id = std::nullopt,
                        .launched = true,
                        .pick = false};
  }
  if (node.agent_session->launched && !node.agent_session->pick) return std::nullopt;
  AgentSession started = *node.agent_session;
  started.launched = true;
  started.pick = false;
  return started;
}

}  // namespace

void Launches::record(const std::vector<std::pair<std::string, std::string>>& sessions,
                      const std::vector<std::string>& launched) {
  auto agent_node = [&](std::string_view peer) -> const model::StoredNode* {
    const auto id = deps_.node_of_peer(peer);
    const auto* node = id ? document().find_node(*id) : nullptr;
    return node && node->agent_preset ? node : nullptr;
  };

  for (const auto& [peer, id] : sessions) {
    const auto* node = agent_node(peer);
    if (!node) continue;
    const auto& before = node->agent_session;
    if (before && before->id == id) continue;
    AgentSession reported{.id = id,
                          .account_id = node->agent_account_id,
                          .id_source = IdSource::Reported,
                          .previous_id = before ? before->id : std::nullopt,
                          .launched = true,
                          .pick = false};
    (void)deps_.dispatch(app_core::command::SetAgentSession{node->id, std::move(reported)});
  }

  const auto& manifests = deps_.manifests;
  for (const auto& peer : launched) {
    const auto* node = agent_node(peer);
    if (!node) continue;
    if (!std::holds_alternative<model::node::preset::Shell>(*node->agent_preset) && deps_.audit) {
      deps_.audit(launched_action(*node));
    }
    if (!crew::manifests::find(manifests, node->agent_preset->key())) continue;
    if (auto started = started_session(*node)) {
      (void)deps_.dispatch(app_core::command::SetAgentSession{node->id, std::move(started)});
    }
  }
}

}  // namespace korvale_desktop::canvas::agents::launches
