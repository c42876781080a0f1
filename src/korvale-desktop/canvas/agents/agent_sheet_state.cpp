// The agent sheet: opening it from a node, the controls'
// changes, the save into canvas commands and the session finder's round
// trip (the search itself runs where the caller puts it, off this thread).
#include <fmt/format.h>

#include "korvale-desktop/crew/accounts/accounts_store.h"
#include "korvale-desktop/canvas/agent_sheet/sheet_roots.h"
#include "korvale-desktop/canvas/agents/agent_state.h"
#include "korvale-desktop/canvas/agents/agent_terminals.h"

namespace korvale_desktop::canvas {

void AgentTerminals::open_agent_sheet(NodeId id) {
  const model::StoredNode* node = document().find_node(id);
  if (node == nullptr) return;
  auto sheet = agent_sheet::open_from(*node, ++state_->sheet_openings);
  if (!sheet) return;
  state_->sheet = std::move(sheet);
  redraw();
}

void AgentTerminals::close_agent_sheet() {
  state_->sheet.reset();
  redraw();
}

void AgentTerminals::change_agent_sheet(const std::function<void(agent_sheet::AgentSheet&)>& change) {
  if (!state_->sheet) return;
  change(*state_->sheet);
  redraw();
}

void AgentTerminals::save_agent_sheet(bool restart) {
  auto& sheet = state_->sheet;
  if (!sheet) return;
  const model::StoredNode* node = document().find_node(sheet->node);
  if (node == nullptr) {
    close_agent_sheet();
    return;
  }
  auto commands = agent_sheet::save_commands(*sheet, *node, deps_.manifests);
  if (!commands) {
    sheet->message = std::move(commands.error());
    redraw();
    return;
  }
  const NodeId id = sheet->node;
  const std::string name = agent_sheet::saved_name(*sheet);
  const bool account_changed = sheet->account != node->agent_account_id;
  sheet.reset();
  deps_.apply(std::move(*commands));
  deps_.sync_bridge();
  if (restart) {
    restart_as(id);
  } else if (running(id)) {
    deps_.show_notice(fmt::format("Saved; restart {} to apply it (right-click → Restart)", name));
  } else if (account_changed && failed_agent(id)) {
    // An agent that could not start, or ended, tries the account chosen.
    if (auto* store = accounts()) store->forget(peer_id(id));
    restart_as(id, Restart::plain());
  }
  redraw();
}

std::optional<AgentTerminals::SheetSearch> AgentTerminals::find_sessions() {
  auto& sheet = state_->sheet;
  if (!sheet || sheet->looking || document().is_remote()) return std::nullopt;
  const auto kind = agent_sheet::transcript_kind(sheet->preset);
  if (!kind) return std::nullopt;
  SheetSearch asked;
  asked.serial = sheet->serial;
  asked.node = sheet->node;
  asked.search.kind = *kind;
  asked.search.project_folder = document().workspace.project_root;
  const auto account = sheet->account && accounts() ? accounts()->get(*sheet->account) : std::nullopt;
  asked.search.roots =
      agent_sheet::sheet_roots(deps_.launch.environment, sheet->preset, account, deps_.launch.state_root);
  sheet->looking = true;
  redraw();
  return asked;
}

void AgentTerminals::sessions_found(uint64_t serial, NodeId node, std::vector<agent_sheet::SessionSummary> sessions) {
  // A sheet closed, or opened again (on this node or another), since the
  // search began is not the one that asked.
  auto& sheet = state_->sheet;
  if (sheet && sheet->serial == serial && sheet->node == node) {
    sheet->looking = false;
    sheet->sessions = std::move(sessions);
  }
  redraw();
}

const std::optional<agent_sheet::AgentSheet>& AgentTerminals::agent_sheet() const { return state_->sheet; }

}  // namespace korvale_desktop::canvas
