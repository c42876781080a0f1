#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "agents/roles/roles.h"
#include "host_wire/attention.h"
#include "korvale-desktop/canvas/agents/approvals/approvals.h"
#include "korvale-desktop/canvas/agents/launches/terminal_launch.h"
#include "korvale-desktop/canvas/agents/nodes/agents_deps.h"
#include "korvale-desktop/canvas/agents/nodes/node_note.h"
#include "korvale-desktop/canvas/agents/nodes/terminal_nodes.h"
#include "korvale-desktop/crew/launch/launch_for.h"
#include "korvale-desktop/crew/manifests/manifests.h"
#include "korvale-desktop/machines/terminal_hub/terminals_face.h"
#include "model/ids.h"

namespace korvale_desktop::canvas::agents::launches {
class Launches;
}
namespace korvale_desktop::canvas::agents::restarts {
class Restarts;
}
namespace korvale_desktop::canvas::agents::options {
class AgentOptions;
}
namespace korvale_desktop::canvas::agents::keys {
class KeyRotation;
}
namespace korvale_desktop::canvas::agents::programs {
class Programs;
}
namespace korvale_desktop::canvas::agents::approvals {
class Approvals;
}
namespace korvale_desktop::canvas::agents::attention {
class Notices;
class Prompts;
}  // namespace korvale_desktop::canvas::agents::attention
namespace korvale_desktop::canvas::agents::away {
class Away;
}
namespace korvale_desktop::canvas::agents::screens {
class Screens;
}
namespace korvale_desktop::canvas::agents::sheet {
class OpenSheet;
}

// The canvas's agents and their terminals. This class keeps the terminal
// nodes in step with the hubs' terminals (terminals.cpp: each node's
// launch through one start_terminal, a running terminal taken over, the
// terminals of a new connection asked for again) and holds the sections
// that own the rest, each in a sub-folder with its state, handing each what
// it needs and routing the hub's news and the heartbeat through them in
// order:
//
//   launches/   the terminal a node runs, the concurrency caps that hold a
//               launch back, and the launches the hosts report
//   restarts/   relaunch, restart as, switching the program, stopping
//   options/    an agent's options, role and account from its menu
//   accounts/   the keys of an account's pool: next key, usage-limit rotation
//   programs/   the installed programs looked up here (the recheck) and on
//               the canvas's machine (the probe), the agents offered
//   approvals/  the terminals waiting for the user, answering their
//               questions from the desk and from a paired device
//   attention/  the attention notices and cues, prompts typed into idle agents
//   away/       the away record and the journal's words
//   screens/    the screens' one-shot facts and snapshots
//   sheet/      the agent sheet open on the canvas
//
// all of them over nodes/, what each section reaches of the canvas (the
// view's deps, a node's peer id, hub, screen, attention and note). The view
// owns one and hands it what it needs of the view; UI thread only.
//
//   view.agents().sync_terminals();
//   for (const auto& w : view.agents().approvals().waiting()) ...
namespace korvale_desktop::canvas {

using model::NodeId;
using Clock = std::chrono::steady_clock;

class CanvasMachines;

class AgentTerminals {
 public:
  explicit AgentTerminals(agents::nodes::AgentsDeps deps);
  ~AgentTerminals();
  AgentTerminals(const AgentTerminals&) = delete;
  AgentTerminals& operator=(const AgentTerminals&) = delete;

  // ---- terminals (terminals.cpp)
  // Starts, resizes and closes terminals so that they match the terminal
  // nodes; then the bridge's topology. Idempotent.
  void sync_terminals();
  // The first step of a hub wake: after a new connection of the hub every
  // terminal is asked for again.
  void follow_reconnect();
  // What the hub heard for the agents since the last pass: the bell of the
  // focused terminal, the launches the hosts reported, held launches let
  // go, attention notices and their cue, prompts typed into idle agents,
  // restarts waiting for their key.
  void take_hub_news();
  // The programs probe's answer and a finished recheck, taken on every tick.
  void settle(Clock::time_point now);
  // Every terminal node that is no draft has its terminal on its hub, or a
  // note that it does not start; nothing waits to launch or for a recheck.
  bool settled() const;
  // "{canvas key}:{node id}".
  std::string peer_id(NodeId id) const { return nodes_->peer_id(id); }
  // The agent manifests in force.
  const crew::manifests::Manifests& manifests() const { return deps_.manifests; }
  // The user's agent accounts; null: none.
  crew::accounts::Accounts* accounts() const { return deps_.accounts.get(); }
  // The role library the view was handed, as it is now.
  std::vector<::agents::roles::AgentRole> role_library() const {
    return deps_.role_library ? deps_.role_library() : std::vector<::agents::roles::AgentRole>{};
  }
  // The hub that runs the node's terminal: its machine's, else the home hub.
  machines::terminal_hub::Terminals node_hub(NodeId id) const { return nodes_->node_hub(id); }
  // The node's terminal screen, when its hub holds one.
  std::optional<machines::terminal_hub::SharedView> terminal(NodeId id) const { return nodes_->terminal(id); }
  bool running(NodeId id) const;
  std::optional<host_wire::attention::Status> attention(NodeId id) const { return nodes_->attention(id); }
  // Why a terminal node has no terminal, when it has none on purpose.
  std::optional<NodeNote> node_note(NodeId id) const;
  // The terminal that takes the keyboard.
  std::optional<NodeId> focused_terminal() const { return focused_; }
  void set_focused_terminal(std::optional<NodeId> id);
  // Typed bytes for the node's terminal (already encoded).
  void send_input(NodeId id, std::string bytes, bool submit = false) const {
    if (auto hub = hub_for(id)) hub->send_input(peer_id(id), std::move(bytes), submit);
  }
  // The painter measured its terminal cell: terminals are sized to the grid
  // it draws, so no column is left unused or cut off.
  void set_cell_width(float cell_width);
  // Nothing runs in the terminal node's terminal: its program ended or it
  // was stopped, and the node runs a shell of this computer.
  bool restartable(NodeId id) const;
  // Starts a restartable node's terminal again under the same peer id (an
  // ended terminal is closed first); false, changing nothing, otherwise.
  bool restart(NodeId id);
  // A machine was detached: the terminals of its nodes are closed on its
  // hub (none: left running there) and their bookkeeping dropped.
  void machine_detached(std::span<const NodeId> nodes, const std::optional<machines::terminal_hub::Terminals>& hub);
  // The prompts waiting for an idle agent (attention/prompts.h).
  const std::map<NodeId, std::string>& pending_prompts() const;
  // A task layer is shown with its chip (none hides it: no machine is
  // attached); its drafts start in that layer.
  bool in_shown_layer() const { return deps_.layer_checkout.has_value() && document().hosts.empty(); }

  // ---- the sections
  agents::launches::Launches& launches() { return *launches_; }
  const agents::launches::Launches& launches() const { return *launches_; }
  agents::restarts::Restarts& restarts() { return *restarts_; }
  agents::options::AgentOptions& options() { return *options_; }
  agents::keys::KeyRotation& keys() { return *keys_; }
  const agents::keys::KeyRotation& keys() const { return *keys_; }
  agents::programs::Programs& programs() { return *programs_; }
  const agents::programs::Programs& programs() const { return *programs_; }
  agents::approvals::Approvals& approvals() { return *approvals_; }
  const agents::approvals::Approvals& approvals() const { return *approvals_; }
  agents::attention::Notices& notices() { return *notices_; }
  agents::attention::Prompts& prompts() { return *prompts_; }
  agents::away::Away& away() { return *away_; }
  const agents::away::Away& away() const { return *away_; }
  agents::screens::Screens& screens() { return *screens_; }
  const agents::screens::Screens& screens() const { return *screens_; }
  agents::sheet::OpenSheet& sheet() { return *sheet_; }
  const agents::sheet::OpenSheet& sheet() const { return *sheet_; }

 private:
  // How start_terminal hands a launch to the hub: a new terminal (kept when
  // the hub has one under its peer id already), or one in place of the
  // terminal under its peer id.
  enum class StartAs : std::uint8_t {
    New,
    Replacing,
  };
  // Where each launched node's terminal was started: the node's host then
  // (none: this computer) and the hub that was asked, which closes it.
  struct Started {
    std::optional<std::string> host;
    machines::terminal_hub::Terminals hub;
  };

  const model::WorkspaceDocument& document() const { return deps_.session.core.document(); }
  std::optional<machines::terminal_hub::Terminals> hub_for(NodeId id) const { return nodes_->hub_for(id); }
  void redraw() const {
    if (deps_.redraw) deps_.redraw();
  }
  // The one road from a node to its terminal: starts the launch on the hub
  // hub_for gives the node, marks it an agent or not and records that hub
  // and the node's host as where it runs. False, starting nothing, when the
  // node has no hub now or the Codex hooks' offer was lost and the rebuilt
  // launch does not go.
  bool start_terminal(const model::StoredNode& node, agents::launches::TerminalLaunch launch, StartAs as);
  // The launch of a node whose terminal the host already runs, taken over
  // as it runs: nothing is looked up, read or counted again for it. False
  // when its hub does not list it running.
  bool adopt(const model::StoredNode& node, const machines::terminal_hub::Terminals& hub);
  // Just before the launch starts: takes the Codex lifecycle hooks' offer
  // the launch makes, or builds it again without them when another launch
  // took it first; false when the rebuilt launch does not go.
  bool take_codex_offer(const model::StoredNode& node, agents::launches::TerminalLaunch& launch);
  // A launch's notice becomes the canvas notice.
  void show_launch_notice(const std::optional<crew::launch::LaunchNotice>& notice);

  agents::nodes::AgentsDeps deps_;
  std::unique_ptr<agents::nodes::TerminalNodes> nodes_;

  // ---- the terminals
  // Nodes whose terminal was asked of the hub; not asked again while here.
  std::set<NodeId> launched_;
  std::map<NodeId, Started> started_on_;
  // The terminal nodes of the last reconciliation.
  std::set<NodeId> terminal_nodes_;
  // The home hub's connection generation last seen while it was connected,
  // and each machine hub's by machine key.
  std::optional<std::uint64_t> seen_generation_;
  std::map<std::string, std::uint64_t> machine_generations_;
  // Remote hubs that agent launches wait for: not connected when the last
  // reconciliation looked (each once).
  std::vector<machines::terminal_hub::Terminals> waiting_hubs_;
  // The terminal that takes the keyboard.
  std::optional<NodeId> focused_;
  // The versions probe's stores last seen: launches waiting for an agent's
  // version try again when it rises.
  std::uint64_t versions_seen_ = 0;

  // ---- the sections, each made after those it uses (the recheck's thread,
  // in programs, is joined when it goes)
  std::unique_ptr<agents::launches::Launches> launches_;
  std::unique_ptr<agents::programs::Programs> programs_;
  std::unique_ptr<agents::restarts::Restarts> restarts_;
  std::unique_ptr<agents::keys::KeyRotation> keys_;
  std::unique_ptr<agents::options::AgentOptions> options_;
  std::unique_ptr<agents::attention::Notices> notices_;
  std::unique_ptr<agents::attention::Prompts> prompts_;
  std::unique_ptr<agents::approvals::Approvals> approvals_;
  std::unique_ptr<agents::away::Away> away_;
  std::unique_ptr<agents::screens::Screens> screens_;
  std::unique_ptr<agents::sheet::OpenSheet> sheet_;
};

}  // namespace korvale_desktop::canvas
