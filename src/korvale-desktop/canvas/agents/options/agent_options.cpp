// What an agent node's menu changes of it: its options and role, and the
// account it signs in with.
#include <algorithm>

#include <fmt/format.h>

#include "korvale-desktop/crew/accounts/accounts_store.h"
#include "korvale-desktop/canvas/agents/options/options.h"

namespace korvale_desktop::canvas::agents::options {
namespace {

bool changed_document(const app_core::session::Dispatched& done) {
  return std::ranges::any_of(done.events, [](const app_core::CoreEvent& e) {
    return std::holds_alternative<app_core::event::DocumentChanged>(e);
  });
}

}  // namespace

AgentOptions::AgentOptions(const nodes::AgentsDeps& deps, const nodes::TerminalNodes& nodes,
                           restarts::Restarts& restarts)
    : deps_(deps), nodes_(nodes), restarts_(restarts) {}

void AgentOptions::set_agent_option(NodeId id, const surface::AgentOptionChange& change) {
  namespace option = surface::option_change;
  const auto* node = document().find_node(id);
  if (!node) return;
  app_core::command::SetAgentOptions options{id, node->agent_role, node->agent_model, node->orchestrator,
                                             node->agent_launch.skip_permissions};
  const std::string title = node->title;
  std::visit(
      [&](const auto& c) {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, option::Orchestrator>) {
          options.orchestrator = !options.orchestrator;
        } else if constexpr (std::is_same_v<C, option::SkipPermissions>) {
          options.skip_permissions = !options.skip_permissions;
        } else if constexpr (std::is_same_v<C, option::Role>) {
          options.role = c.name;
        } else if constexpr (std::is_same_v<C, option::Model>) {
          options.model = c.name;
        }
      },
      static_cast<const surface::AgentOptionChange::variant&>(change));
  auto done = deps_.dispatch(std::move(options));
  if (!done.result) {
    deps_.show_notice(done.result.error().to_string());
    return;
  }
  if (!changed_document(done)) return;
  deps_.controller.sync(document());
  // Orchestrators and roles change who may talk to whom.
  deps_.sync_bridge();
  if (nodes_.running(id)) {
    deps_.show_notice(fmt::format("Restart {} to apply its new settings (right-click → Restart agent)", title));
  }
}

void AgentOptions::set_account(NodeId id, std::optional<std::string> account) {
  const auto* node = document().find_node(id);
  if (!node) return;
  const std::string title = node->title;
  std::string name = "this computer's sign-in";
  if (account && nodes_.accounts()) {
    if (auto known = nodes_.accounts()->get(*account)) name = known->label;
  }
  auto done = deps_.dispatch(app_core::command::SetAgentAccount{id, std::move(account)});
  if (!done.result) {
    deps_.show_notice(done.result.error().to_string());
    return;
  }
  if (!changed_document(done)) return;
  deps_.controller.sync(document());
  // The keys it was given belong to the account it had.
  if (auto* store = nodes_.accounts()) store->forget(nodes_.peer_id(id));
  if (nodes_.running(id)) {
    deps_.show_notice(fmt::format("Restart {} to sign in with {} (right-click → Restart)", title, name));
    return;
  }
  // One that could not start or ended under the old account tries the new
  // one; one the user stopped stays stopped.
  if (nodes_.failed_agent(id)) restarts_.restart_as(id, restarts::Restart::plain());
}

}  // namespace korvale_desktop::canvas::agents::options
