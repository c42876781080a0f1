// The agent sheet: opening it from a node, the controls'
// changes, the save into canvas commands and the session finder's round
// trip (the search itself runs where the caller puts it, off this thread).
#include <fmt/format.h>

#include "korvale-desktop/crew/accounts/accounts_store.h"
#include "korvale-desktop/canvas/agent_sheet/sheet_roots.h"
#include "korvale-desktop/canvas/agents/sheet/open_sheet.h"

namespace korvale_desktop::canvas::agents::sheet {

OpenSheet::OpenSheet(const nodes::AgentsDeps& deps, const nodes::TerminalNodes& nodes, restarts::Restarts& restarts)
    : deps_(deps), nodes_(nodes), restarts_(restarts) {}

void OpenSheet::open(NodeId id) {
  const model::StoredNode* node = document().find_node(id);
  if (node == nullptr) return;
  auto sheet = agent_sheet::open_from(*node, ++openings_);
  if (!sheet) return;
  sheet_ = std::move(sheet);
  nodes_.redraw();
}

void OpenSheet::close() {
  sheet_.reset();
  nodes_.redraw();
}

void OpenSheet::change(const std::function<void(agent_sheet::AgentSheet&)>& change) {
  if (!sheet_) return;
  change(*sheet_);
  nodes_.redraw();
}

void OpenSheet::save(bool restart) {
  auto& sheet = sheet_;
  if (!sheet) return;
  const model::StoredNode* node = document().find_node(sheet->node);
  if (node == nullptr) {
    close();
    return;
  }
  auto commands = agent_sheet::save_commands(*sheet, *node, deps_.manifests);
  if (!commands) {
    sheet->message = std::move(commands.error());
    nodes_.redraw();
    return;
  }
  const NodeId id = sheet->node;
  const std::string name = agent_sheet::saved_name(*sheet);
  const bool account_changed = sheet->account != node->agent_account_id;
  sheet.reset();
  deps_.apply(std::move(*commands));
  deps_.sync_bridge();
  if (restart) {
    restarts_.restart_as(id);
  } else if (nodes_.running(id)) {
    deps_.show_notice(fmt::format("Saved; restart {} to apply it (right-click → Restart)", name));
  } else if (account_changed && nodes_.failed_agent(id)) {
    // An agent that could not start, or ended, tries the account chosen.
    if (auto* store = nodes_.accounts()) store->forget(nodes_.peer_id(id));
    restarts_.restart_as(id, restarts::Restart::plain());
  }
  nodes_.redraw();
}

std::optional<OpenSheet::SheetSearch> OpenSheet::find_sessions() {
  auto& sheet = sheet_;
  if (!sheet || sheet->looking || document().is_remote()) return std::nullopt;
  const auto kind = agent_sheet::transcript_kind(sheet->preset);
  if (!kind) return std::nullopt;
  SheetSearch asked;
  asked.serial = sheet->serial;
  asked.node = sheet->node;
  asked.search.kind = *kind;
  asked.search.project_folder = document().workspace.project_root;
  const auto account = sheet->account && nodes_.accounts() ? nodes_.accounts()->get(*sheet->account) : std::nullopt;
  asked.search.roots =
      agent_sheet::sheet_roots(deps_.launch.environment, sheet->preset, account, deps_.launch.state_root);
  sheet->looking = true;
  nodes_.redraw();
  return asked;
}

void OpenSheet::sessions_found(uint64_t serial, NodeId node, std::vector<agent_sheet::SessionSummary> sessions) {
  // A sheet closed, or opened again (on this node or another), since the
  // search began is not the one that asked.
  auto& sheet = sheet_;
  if (sheet && sheet->serial == serial && sheet->node == node) {
    sheet->looking = false;
    sheet->sessions = std::move(sessions);
  }
  nodes_.redraw();
}

}  // namespace korvale_desktop::canvas::agents::sheet
