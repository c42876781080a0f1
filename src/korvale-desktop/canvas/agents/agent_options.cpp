// What an agent node's menu changes of it: its options and role, the
// account it signs in with, and the key of its account's pool it runs on.
#include <algorithm>

#include <fmt/format.h>

#include "korvale-desktop/crew/accounts/accounts_store.h"
#include "korvale-desktop/canvas/agents/agent_state.h"
#include "korvale-desktop/canvas/agents/agent_terminals.h"

namespace korvale_desktop::canvas {
namespace {

bool changed_document(const app_core::session::Dispatched& done) {
  return std::ranges::any_of(done.events, [](const app_core::CoreEvent& e) {
    return std::holds_alternative<app_core::event::DocumentChanged>(e);
  });
}

}  // namespace

void AgentTerminals::set_agent_option(NodeId id, const surface::AgentOptionChange& change) {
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
  if (running(id)) {
    deps_.show_notice(fmt::format("Restart {} to apply its new settings (right-click → Restart agent)", title));
  }
}

void AgentTerminals::set_account(NodeId id, std::optional<std::string> account) {
  const auto* node = document().find_node(id);
  if (!node) return;
  const std::string title = node->title;
  std::string name = "this computer's sign-in";
  if (account && accounts()) {
    if (auto known = accounts()->get(*account)) name = known->label;
  }
  auto done = deps_.dispatch(app_core::command::SetAgentAccount{id, std::move(account)});
  if (!done.result) {
    deps_.show_notice(done.result.error().to_string());
    return;
  }
  if (!changed_document(done)) return;
  deps_.controller.sync(document());
  // The keys it was given belong to the account it had.
  if (auto* store = accounts()) store->forget(peer_id(id));
  if (running(id)) {
    deps_.show_notice(fmt::format("Restart {} to sign in with {} (right-click → Restart)", title, name));
    return;
  }
  // One that could not start or ended under the old account tries the new
  // one; one the user stopped stays stopped.
  if (failed_agent(id)) restart_as(id, Restart::plain());
}

bool AgentTerminals::failed_agent(NodeId id) const {
  if (running(id)) return false;
  auto note = state_->notes.find(id);
  if (note != state_->notes.end()) {
    return note->second.kind == NodeNote::Kind::NotLaunched && !stopped_by_user(note->second);
  }
  // No note: a terminal that ended by itself, not one the user stopped.
  auto hub = hub_for(id);
  if (!hub || !terminal(id)) return false;
  const std::string peer = peer_id(id);
  return !hub->shared().stopped.with([&](const auto& set) { return set.contains(peer); });
}

void AgentTerminals::next_key(NodeId id) {
  const auto* node = document().find_node(id);
  if (!node || node->kind != model::NodeKind::Terminal) return;
  const std::string peer = peer_id(id);
  crew::accounts::Accounts* store = accounts();
  if (!store || !store->key_index(peer)) return;
  const auto next = store->next_key(peer);
  if (!next) return;
  const auto [k, keys] = *next;
  // The other keys, in the pool's order after the new one.
  std::deque<uint32_t> remaining;
  for (uint32_t step = 1; step < keys; ++step) remaining.push_back((k - 1 + step) % keys);
  const std::string title = node->title;
  restart_as(id, Restart::on_key(title, k, keys, fmt::format("{} restarted on key {} of {}", title, k, keys),
                                 std::move(remaining)));
}

}  // namespace korvale_desktop::canvas
