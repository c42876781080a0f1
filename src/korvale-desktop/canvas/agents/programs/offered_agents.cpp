// The agents a canvas offers to add, and adding one at a canvas point.
#include <algorithm>

#include "app_core/canvas/grid.h"
#include "app_core/canvas/intents.h"
#include "app_core/review.h"
#include "korvale-desktop/canvas/agents/programs/programs.h"
#include "korvale-desktop/crew/accounts/accounts.h"
#include "korvale-desktop/crew/accounts/accounts_store.h"
#include "korvale-desktop/crew/launch/installed/agent_programs.h"
#include "korvale-desktop/crew/launch/installed/installed.h"
#include "korvale-desktop/crew/manifests/manifests.h"

namespace korvale_desktop::canvas::agents::programs {

std::vector<std::pair<model::node::AgentPreset, bool>> Programs::offered_agents() const {
  const auto installed = deps_.launch.programs->installed_agents(deps_.manifests);
  std::vector<std::pair<model::node::AgentPreset, bool>> offered(installed->begin(), installed->end());
  if (!document().remote_binding) return offered;
  // A machine that has not said, or could not say, what it has (one out of
  // reach, say) offers nothing to start until it says.
  const auto& found = installed_programs_;
  if (!found || programs_failed_) {
    for (auto& [preset, available] : offered) available = false;
    return offered;
  }
  const auto programs = crew::launch::agent_programs(deps_.manifests);
  for (auto& [preset, available] : offered) {
    const auto program = std::ranges::find_if(programs, [&](const auto& entry) { return entry.first == preset; });
    available = program != programs.end() && found->contains(program->second);
  }
  return offered;
}

std::optional<std::string> Programs::only_account(const model::node::AgentPreset& preset) const {
  if (!deps_.accounts || !crew::accounts::can_have_accounts(crew::manifests::find(deps_.manifests, preset.key()))) {
    return std::nullopt;
  }
  auto accounts = deps_.accounts->for_preset(preset);
  if (accounts.size() != 1) return std::nullopt;
  return std::move(accounts.front().id);
}

void Programs::add_agent_at(model::node::AgentPreset preset, float x, float y) {
  const bool shell = std::holds_alternative<model::node::preset::Shell>(preset);
  const std::string_view base = shell ? std::string_view("Terminal") : preset.label();
  std::string title = app_core::review::free_title(document(), model::NodeKind::Terminal, base);
  // At the point asked for, or beside the nodes already there.
  const app_core::Rect frame = app_core::intents::place_at(
      document(), app_core::snapped(model::NodeKind::Terminal, {x, y, kAgentWidth, kAgentHeight}));
  auto added = deps_.dispatch(app_core::command::AddNode{std::move(title), frame, model::NodeKind::Terminal});
  if (!added.result) {
    deps_.set_notice(added.result.error().to_string());
  } else if (const auto* node = std::get_if<app_core::ok::NodeAdded>(&*added.result)) {
    if (!shell) {
      // The user's one account for this program is the one it starts on,
      // rather than this computer's sign-in, which it may not have.
      auto account = only_account(preset);
      (void)deps_.dispatch(app_core::command::SetAgentPreset{node->id, std::move(preset)});
      if (account) (void)deps_.dispatch(app_core::command::SetAgentAccount{node->id, std::move(*account)});
    }
    deps_.controller.select_only(node->id);
  }
  deps_.controller.sync(document());
  sync_terminals_();
  nodes_.redraw();
}

}  // namespace korvale_desktop::canvas::agents::programs
