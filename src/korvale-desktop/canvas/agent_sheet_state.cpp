// The canvas view's agent sheet: opening it from a node, the controls'
// changes, the save into canvas commands and the session finder's round
// trip (the search itself runs where the caller puts it, off this thread).
#include <fmt/format.h>

#include "korvale-desktop/agent_accounts/accounts.h"
#include "korvale-desktop/canvas/agent_sheet/sheet_roots.h"
#include "korvale-desktop/canvas/canvas_view.h"

namespace korvale_desktop::canvas {

void CanvasView::open_agent_sheet(NodeId id) {
  const model::StoredNode* node = document().find_node(id);
  if (node == nullptr) return;
  auto sheet = agent_sheet::open_from(*node, ++sheet_openings_);
  if (!sheet) return;
  agent_sheet_ = std::move(sheet);
  if (deps_.redraw) deps_.redraw();
}

void CanvasView::close_agent_sheet() {
  agent_sheet_.reset();
  if (deps_.redraw) deps_.redraw();
}

void CanvasView::change_agent_sheet(const std::function<void(agent_sheet::AgentSheet&)>& change) {
  if (!agent_sheet_) return;
  change(*agent_sheet_);
  if (deps_.redraw) deps_.redraw();
}

void CanvasView::save_agent_sheet(bool restart) {
  if (!agent_sheet_) return;
  const model::StoredNode* node = document().find_node(agent_sheet_->node);
  if (node == nullptr) {
    close_agent_sheet();
    return;
  }
  auto commands = agent_sheet::save_commands(*agent_sheet_, *node, manifests::manifests());
  if (!commands) {
    agent_sheet_->message = std::move(commands.error());
    if (deps_.redraw) deps_.redraw();
    return;
  }
  const NodeId id = agent_sheet_->node;
  const std::string name = agent_sheet::saved_name(*agent_sheet_);
  const bool account_changed = agent_sheet_->account != node->agent_account_id;
  agent_sheet_.reset();
  apply(std::move(*commands));
  sync_bridge();
  if (restart) {
    restart_as(id);
  } else if (running(id)) {
    show_notice(fmt::format("Saved; restart {} to apply it (right-click → Restart)", name));
  } else if (account_changed && failed_agent(id)) {
    // An agent that could not start, or ended, tries the account chosen.
    agent_accounts::forget(peer_id(id));
    restart_as(id, Restart::plain());
  }
  if (deps_.redraw) deps_.redraw();
}

std::optional<CanvasView::SheetSearch> CanvasView::find_sessions() {
  if (!agent_sheet_ || agent_sheet_->looking || document().is_remote()) return std::nullopt;
  const auto kind = agent_sheet::transcript_kind(agent_sheet_->preset);
  if (!kind) return std::nullopt;
  SheetSearch asked;
  asked.serial = agent_sheet_->serial;
  asked.node = agent_sheet_->node;
  asked.search.kind = *kind;
  asked.search.project_folder = document().workspace.project_root;
  const auto account = agent_sheet_->account ? agent_accounts::get(*agent_sheet_->account) : std::nullopt;
  asked.search.roots = agent_sheet::sheet_roots(deps_.launch.environment, agent_sheet_->preset, account, state_root());
  agent_sheet_->looking = true;
  if (deps_.redraw) deps_.redraw();
  return asked;
}

void CanvasView::sessions_found(uint64_t serial, NodeId node, std::vector<agent_sheet::SessionSummary> sessions) {
  // A sheet closed, or opened again (on this node or another), since the
  // search began is not the one that asked.
  if (agent_sheet_ && agent_sheet_->serial == serial && agent_sheet_->node == node) {
    agent_sheet_->looking = false;
    agent_sheet_->sessions = std::move(sessions);
  }
  if (deps_.redraw) deps_.redraw();
}

}  // namespace korvale_desktop::canvas
