// The job itself: its sections made and wired to one another, and what the
// canvas asks of it that the terminal nodes or the sections answer.
#include "korvale-desktop/canvas/agents/agent_terminals.h"

#include "korvale-desktop/canvas/agents/approvals/approvals.h"
#include "korvale-desktop/canvas/agents/attention/notices.h"
#include "korvale-desktop/canvas/agents/attention/prompts.h"
#include "korvale-desktop/canvas/agents/away/away.h"
#include "korvale-desktop/canvas/agents/keys/key_rotation.h"
#include "korvale-desktop/canvas/agents/launches/launches.h"
#include "korvale-desktop/canvas/agents/nodes/terminal_nodes.h"
#include "korvale-desktop/canvas/agents/options/options.h"
#include "korvale-desktop/canvas/agents/programs/programs.h"
#include "korvale-desktop/canvas/agents/restarts/restarts.h"
#include "korvale-desktop/canvas/agents/screens/screens.h"
#include "korvale-desktop/canvas/agents/sheet/open_sheet.h"
#include "korvale-desktop/canvas/machines/canvas_machines.h"

namespace korvale_desktop::canvas {

// The order of construction is a rule here: each section takes references to ones already made, so
// launches_ and programs_ come before restarts_, and restarts_ before keys_, options_ and sheet_.
// The callbacks capture this, which stays valid because the class cannot be copied.
AgentTerminals::AgentTerminals(agents::nodes::AgentsDeps deps)
    : deps_(std::move(deps)), nodes_(std::make_unique<agents::nodes::TerminalNodes>(deps_)) {
  // Seeded as if a reconciliation had already seen these nodes, while launched_ stays empty, so no
  // terminal counts as asked for yet.
  for (const auto& node : document().nodes) {
    if (node.kind == model::NodeKind::Terminal) terminal_nodes_.insert(node.id);
  }
  auto& nodes = *nodes_;
  launches_ = std::make_unique<agents::launches::Launches>(deps_, nodes);
  programs_ = std::make_unique<agents::programs::Programs>(deps_, nodes, [this] { sync_terminals(); });
  restarts_ = std::make_unique<agents::restarts::Restarts>(
      deps_, nodes, *launches_, *programs_,
      agents::restarts::Hands{
          .replace =
              [this](const model::StoredNode& node, agents::launches::TerminalLaunch launch) {
                // Replacing, because a new start would keep the terminal the hub already has under
                // this peer id.
                return start_terminal(node, std::move(launch), StartAs::Replacing);
              },
          .show_launch_notice =
              [this](const std::optional<crew::launch::LaunchNotice>& notice) { show_launch_notice(notice); },
          .stopped =
              [this](NodeId id) {
                // Both records go together: an id left in launched_ would keep its terminal from
                // being asked for again, and started_on_ would still name the old host and hub.
                launched_.erase(id);
                started_on_.erase(id);
              },
          // The key rotation is made after the restarts it restarts with.
          .put_back_key = [this](NodeId id,
                                 const agents::restarts::Restart::Key& key) { keys_->put_back_key(id, key); },
      });
  keys_ = std::make_unique<agents::keys::KeyRotation>(deps_, nodes, *restarts_);
  options_ = std::make_unique<agents::options::AgentOptions>(deps_, nodes, *restarts_);
  notices_ = std::make_unique<agents::attention::Notices>(deps_, nodes);
  prompts_ = std::make_unique<agents::attention::Prompts>(deps_, nodes);
  approvals_ = std::make_unique<agents::approvals::Approvals>(deps_, nodes);
  away_ = std::make_unique<agents::away::Away>(deps_, nodes);
  screens_ = std::make_unique<agents::screens::Screens>(deps_, nodes, terminal_nodes_, focused_);
  sheet_ = std::make_unique<agents::sheet::OpenSheet>(deps_, nodes, *restarts_);
}

// Defaulted here, where the sections' headers are included, since unique_ptr needs complete types
// to delete them. Members go in reverse order of declaration, so a section is destroyed before the
// ones it was handed.
AgentTerminals::~AgentTerminals() = default;

bool AgentTerminals::running(NodeId id) const { return nodes_->running(id); }

std::optional<NodeNote> AgentTerminals::node_note(NodeId id) const { return nodes_->note(id); }

// Every hub is told, not just the new owner, so moving the focus from one hub's terminal to
// another's also clears it on the first.
void AgentTerminals::set_focused_terminal(std::optional<NodeId> id) {
  focused_ = id;
  // Told to the hub that runs it, a machine's too; every other hub has none.
  const std::optional<machines::terminal_hub::HubId> owner = id ? std::optional(node_hub(*id).id()) : std::nullopt;
  for (const auto& hub : deps_.machines.all_hubs()) {
    // With no id, owner is empty and equals no hub's id, so each hub is given nullopt.
    const bool owns = owner == hub.id();
    hub.set_focused(owns ? std::optional<std::string>(peer_id(*id)) : std::nullopt);
  }
}

void AgentTerminals::settle(Clock::time_point now) { programs_->settle(now); }

// Defined here because the header only forward-declares Prompts.
const std::map<NodeId, std::string>& AgentTerminals::pending_prompts() const { return prompts_->pending(); }

}  // namespace korvale_desktop::canvas
