/*
 * Answers the canvas surface from the open view: the layer under merge test, the question that
 * stands, the agent actions, the choices an agent's menu can offer, and the set of ports the
 * surface draws from. Little is kept here; each call reads the view's current state and copies it
 * into plain surface structs, so the surface never holds the view's own types. Actions run the
 * other way, handed to the view's jobs, and what went wrong or needs saying is read back from the
 * view's one shared notice.
 */
#include "korvale-desktop/canvas/ports/view_port.h"
#include "korvale-desktop/canvas/agents/approvals/approvals.h"
#include "korvale-desktop/canvas/agents/keys/key_rotation.h"
#include "korvale-desktop/canvas/agents/options/options.h"
#include "korvale-desktop/canvas/agents/programs/programs.h"
#include "korvale-desktop/canvas/agents/restarts/restarts.h"

#include "korvale-desktop/crew/accounts/accounts.h"
#include "korvale-desktop/crew/accounts/accounts_store.h"
#include "korvale-desktop/canvas/agent_sheet/offered_models.h"
#include "korvale-desktop/crew/manifests/manifests.h"
#include "korvale-desktop/canvas/merge_test/merge_test.h"
#include "korvale-desktop/crew/roles/library.h"

namespace korvale_desktop::canvas {

// The slot is the run's: the stop row shows on every canvas and names the
// layer under test wherever it is.
std::optional<std::string> ViewPort::merge_test_layer() {
  if (!merge_test_) return std::nullopt;
  auto running = merge_test_->running();
  if (!running) return std::nullopt;
  return std::move(running->layer);
}

// Only words and flags cross to the surface; what an answer does stays with the view's question. A
// press comes back through resolve_pending(), or through choose_other() for the second choice,
// whose label is the one part of it copied here.
std::optional<surface::Confirmation> ViewPort::pending() {
  const auto& asked = view_->pending().question();
  if (!asked) return std::nullopt;
  surface::Confirmation shown{.title = asked->title,
                                     .detail = asked->detail,
                                     .accept_label = asked->accept_label,
                                     .danger = asked->danger,
                                     .kind = asked->kind};
  if (asked->second) shown.other_label = asked->second->first;
  return shown;
}

std::optional<std::string> ViewPort::agent(surface::AgentAction action) {
  namespace act = surface::agent_action;
  // Must be read before the action runs, since the notice is shared and a job may replace it.
  const std::optional<std::string> before = view_->notice().text();
  const bool answers = std::holds_alternative<act::Answer>(action);
  // Visited by mutable reference, so a branch can move strings and presets out of the action,
  // which this call owns by value.
  std::visit(
      [&](auto& a) {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, act::Add>) {
          view_->agents().programs().add_agent_at(std::move(a.preset), a.at.x, a.at.y);
        } else if constexpr (std::is_same_v<A, act::Restart>) {
          // Asks first while a program runs in it.
          view_->pending().request_restart(a.node);
        } else if constexpr (std::is_same_v<A, act::Stop>) {
          view_->agents().restarts().stop_now(a.node);
        } else if constexpr (std::is_same_v<A, act::Switch>) {
          switch_program(a.node, std::move(a.preset));
        } else if constexpr (std::is_same_v<A, act::Answer>) {
          view_->agents().approvals().answer_first(a.approve, std::move(a.shown), std::chrono::steady_clock::now());
        } else if constexpr (std::is_same_v<A, act::SetOption>) {
          view_->agents().options().set_agent_option(a.node, a.change);
        } else if constexpr (std::is_same_v<A, act::SetAccount>) {
          view_->agents().options().set_account(a.node, std::move(a.account));
        } else if constexpr (std::is_same_v<A, act::NextKey>) {
          view_->agents().keys().next_key(a.node);
        }
      },
      static_cast<surface::AgentAction::variant&>(action));
  // A notice that stood before is the view's, not this action's.
  if (!answers && view_->notice().text() == before) return std::nullopt;
  // For example, with "A" standing, a Stop that leaves "A" returns nothing, while one that puts up
  // "B" returns "B". An Answer skips that comparison and returns whatever notice stands.
  return view_->notice().text();
}

// Filled in stages, each return leaving the rest at its defaults: roles for any node, models once
// it has a preset, accounts only where the preset's manifest can have them.
surface::AgentChoices ViewPort::agent_choices(const model::StoredNode& node) {
  surface::AgentChoices choices;
  const auto library = view_->agents().role_library();
  choices.roles = crew::roles::names(library);
  const auto rules = crew::roles::rules(node.agent_role, library);
  choices.role_always_asks = rules.read_only || rules.ask_permissions;
  if (node.agent_preset) {
    const auto& manifests = view_->agents().manifests();
    choices.models =
        agent_sheet::offered_models(crew::manifests::find(manifests, node.agent_preset->key()), view_->policy());
  }
  if (!node.agent_preset ||
      !crew::accounts::can_have_accounts(crew::manifests::find(view_->agents().manifests(), node.agent_preset->key()))) {
    return choices;
  }
  // Set before the store is looked at, so a preset that can have accounts says so even with no
  // store or an empty list.
  choices.accounts = true;
  crew::accounts::Accounts* store = view_->agents().accounts();
  if (!store) return choices;
  for (const auto& account : store->for_preset(*node.agent_preset)) {
    choices.account_list.push_back({account.id, account.label});
  }
  // Looked up by the node's peer id, not by its preset: two nodes of one preset share the account
  // list but each asks for its own key.
  if (auto key = store->key_in_use(view_->peer_id(node.id))) {
    choices.key_in_use = surface::AgentChoices::Key{key->position, key->keys};
  }
  return choices;
}

surface::SurfacePorts surface_ports(const std::shared_ptr<ViewPort>& port,
                                           std::shared_ptr<surface::TerminalPort> terminals,
                                           std::shared_ptr<surface::ComposerPort> composer) {
  auto ports = surface::ports_of(port, std::move(terminals), std::move(composer));
  const std::shared_ptr<CanvasView>& view = port->view();
  // Each of these pointers shares ownership of the view while pointing at a job inside it. The job
  // is never deleted on its own, and a port the surface still holds keeps the whole view alive.
  ports.words = std::shared_ptr<surface::WordsPort>(view, &view->notes());
  ports.banners = std::shared_ptr<surface::BannerPort>(view, &view->service_restart());
  ports.portals = std::shared_ptr<surface::PortalPort>(view, &view->portal_nodes());
  ports.share = std::shared_ptr<surface::SharePort>(view, &view->files());
  ports.arrangements = std::shared_ptr<surface::ArrangementPort>(view, &view->arrangements());
  return ports;
}

}  // namespace korvale_desktop::canvas
