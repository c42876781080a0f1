#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agents/roles/roles.h"
#include "app_core/canvas/canvas_controller.h"
#include "app_core/canvas/command.h"
#include "app_core/canvas/session.h"
#include "audit/action.h"
#include "host_wire/attention.h"
#include "korvale-desktop/crew/launch/launch_for.h"
#include "korvale-desktop/canvas/agent_sheet/sheet.h"
#include "korvale-desktop/canvas/agents/attention_notice.h"
#include "korvale-desktop/cloud/companion/tick.h"
#include "korvale-desktop/canvas/agents/journal_lines.h"
#include "korvale-desktop/canvas/agents/restart.h"
#include "korvale-desktop/canvas/agents/terminal_launch.h"
#include "korvale-desktop/canvas/agents/waiting.h"
#include "korvale-desktop/canvas/surface/agent_menu_port.h"
#include "korvale-desktop/canvas/surface/needs_you_port.h"
#include "korvale-desktop/crew/manifests/manifests.h"
#include "korvale-desktop/machines/terminal_hub/hub.h"
#include "model/ids.h"

namespace korvale_desktop::crew::census {
class AgentCounter;
}
namespace korvale_desktop::crew::accounts {
class Accounts;
}
namespace korvale_desktop::crew::caps {
class Caps;
}
namespace host_wire::bridge {
struct LayerKey;
}
namespace term::snapshot {
struct Snapshot;
}

// The canvas's agents and their terminals: terminal nodes kept in step
// with the hubs' terminals, launches held by their caps or waiting for a
// key or a program, restarts, the agents' options, accounts and key
// rotations, the installed programs looked up here and on the canvas's
// machine, the attention notices, approvals, prompts and the away record,
// the screens' one-shot facts and snapshots, and the agent sheet. The view
// owns one and hands it what it needs of the view; UI thread only.
namespace korvale_desktop::canvas {

using model::NodeId;
using Clock = std::chrono::steady_clock;

class CanvasMachines;

// How often the installed agents are looked for again at most, unforced.
inline constexpr std::chrono::seconds kRecheckEvery{5};
// How long a recheck waits for the host's login PATH.
inline constexpr std::chrono::seconds kLoginPathLimit{30};
// A new agent node's size.
inline constexpr float kAgentWidth = 480;
inline constexpr float kAgentHeight = 440;
// How long the job waits for a host to say which agent programs it has.
inline constexpr std::chrono::seconds kProgramsLimit{30};
// A machine's program list older than this is asked for again when the
// user opens the palette or the context menu.
inline constexpr std::chrono::seconds kProgramsStale{10};

// What the agents use of the view around them.
struct AgentsDeps {
  app_core::WorkspaceSession& session;
  app_core::canvas::controller::CanvasController& controller;
  // This computer's hub (the canvas's host's, for a canvas kept there).
  const machines::terminal_hub::TerminalHub& home;
  // The hubs of the attached machines, and why one cannot take a terminal.
  const CanvasMachines& machines;
  // "{canvas key}": the prefix of the peer ids; the canvas's name as the
  // journal lines and audit records give it; its layer on the bridge.
  const std::string& canvas_key;
  const std::string& name;
  const host_wire::bridge::LayerKey& layer;
  // The task layer shown, none for the base: its checkout, where its
  // terminals start, and the variables they get.
  std::optional<std::string> layer_checkout;
  std::vector<std::pair<std::string, std::string>> layer_env;
  // What agent launches read of this computer beyond the document.
  const crew::launch::LaunchContext& launch;
  // The running agents on every host, which the concurrency caps count,
  // and the caps in force (none: no caps).
  const crew::census::AgentCounter& census;
  const std::shared_ptr<const crew::caps::Caps>& caps;
  // Width of one terminal cell in canvas units, as last measured.
  float& cell_width;
  // The window is the active one; hidden nodes raise notifications.
  const bool& window_active;
  // The node of a peer id of this canvas.
  std::function<std::optional<NodeId>(std::string_view peer)> node_of_peer;
  // One command through the view's one door (no notice, selection or
  // redraw; nothing follows it).
  std::function<app_core::session::Dispatched(app_core::AppCommand)> dispatch;
  std::function<std::optional<std::string>(std::vector<app_core::AppCommand>)> apply;
  // Pushes the layer's topology (orchestrators and roles decide who talks).
  std::function<void()> sync_bridge;
  // After a reconciliation: the portals drop what belonged to nodes gone.
  std::function<void()> forget_gone_portals;
  // The canvas notice: set without a redraw, shown, cleared.
  std::function<void(std::string)> set_notice;
  std::function<void(std::string)> show_notice;
  std::function<void()> clear_notice;
  std::function<void()> redraw;
  std::function<void(audit::Action)> audit;
  std::function<void(const Notice&)> notify;
  std::function<void(Cue)> cue;
  // Puts a terminal program's clipboard text on the system clipboard.
  std::function<void(std::string)> clipboard;
  // The agent manifests in force; never null.
  crew::manifests::Manifests manifests;
  // The role library now; unset: the built-in roles only.
  std::function<std::vector<agents::roles::AgentRole>()> role_library;
  // The user's agent accounts; none: no accounts.
  std::shared_ptr<crew::accounts::Accounts> accounts;
};

class AgentTerminals {
 public:
  explicit AgentTerminals(AgentsDeps deps);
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
  // "{canvas key}:{node id}".
  std::string peer_id(NodeId id) const;
  const machines::terminal_hub::TerminalHub& home_hub() const { return deps_.home; }
  // The agent manifests in force.
  const crew::manifests::Manifests& manifests() const { return deps_.manifests; }
  // The user's agent accounts; null: none.
  crew::accounts::Accounts* accounts() const { return deps_.accounts.get(); }
  // The role library the view was handed, as it is now.
  std::vector<agents::roles::AgentRole> role_library() const {
    return deps_.role_library ? deps_.role_library() : std::vector<agents::roles::AgentRole>{};
  }
  // The hub that runs the node's terminal: its machine's, else the home hub.
  machines::terminal_hub::TerminalHub node_hub(NodeId id) const;
  // The node's terminal screen, when its hub holds one.
  std::optional<machines::terminal_hub::SharedView> terminal(NodeId id) const;
  bool running(NodeId id) const;
  std::optional<host_wire::attention::Status> attention(NodeId id) const;
  // Why a terminal node has no terminal, when it has none on purpose.
  std::optional<NodeNote> node_note(NodeId id) const;
  // The terminal that takes the keyboard.
  std::optional<NodeId> focused_terminal() const;
  void set_focused_terminal(std::optional<NodeId> id);
  // Typed bytes for the node's terminal (already encoded).
  void send_input(NodeId id, std::string bytes, bool submit = false) const;
  // The painter measured its terminal cell: terminals are sized to the grid
  // it draws, so no column is left unused or cut off.
  void set_cell_width(float cell_width);
  // Nothing runs in the terminal node's terminal: its program ended or it
  // was stopped, and the node runs a shell of this computer.
  bool restartable(NodeId id) const;
  // Starts a restartable node's terminal again under the same peer id (an
  // ended terminal is closed first); false, changing nothing, otherwise.
  bool restart(NodeId id);
  // The terminal the node runs, or why it does not start (terminal_launch.cpp).
  // Asks no host anything.
  std::expected<TerminalLaunch, crew::launch::LaunchError> spec_for(const model::StoredNode& node) const;
  // Agent launches held back by their program's concurrency cap (or until
  // the census knows every host's terminals), and since when each waits
  // (launch_cap.cpp).
  bool holds_launches() const;
  std::optional<Clock::time_point> held_since(NodeId id) const;
  // A machine was detached: the terminals of its nodes are closed on its
  // hub (none: left running there) and their bookkeeping dropped.
  void machine_detached(std::span<const NodeId> nodes, const std::optional<machines::terminal_hub::TerminalHub>& hub);

  // ---- restarting and stopping agents (relaunch.cpp, agent_actions.cpp)
  // Replaces the node's terminal with a fresh launch of the node as it now
  // stands, under the same peer id. A launch that waits for its key parks
  // the request as the node's pending restart (retried on every terminal
  // refresh, ascending node id) and leaves the running terminal alone; a
  // refused one leaves it running too: only a launch that got its new
  // terminal replaces the old one. No request: retry the pending one.
  void relaunch(NodeId id, std::optional<Restart> request = std::nullopt);
  // The user restarts the node (menu, confirmed restart): notice cleared,
  // then relaunch.
  void restart_as(NodeId id, std::optional<Restart> request = std::nullopt);
  // Switches the node to another agent program and relaunches it; a failed
  // retry of it puts the agent it ran back.
  void set_agent(NodeId id, model::node::AgentPreset preset);
  // Stops the node's terminal at once; it stays stopped until restarted.
  void stop_now(NodeId id);
  // What the node's pending restart is doing, while it waits.
  std::optional<std::string> restart_status(NodeId id) const;

  // ---- an agent's options and account from its menu (agent_options.cpp)
  // Changes one option; a running agent is told how to take it up (the
  // notice), never restarted.
  void set_agent_option(NodeId id, const surface::AgentOptionChange& change);
  // Signs the agent in with the account (none: this computer's sign-in). A
  // running agent is told to restart; one that could not start is started
  // again at once.
  void set_account(NodeId id, std::optional<std::string> account);
  // An agent node that does not run and was not stopped by the user: its
  // launch was refused, or its program ended.
  bool failed_agent(NodeId id) const;
  // Restarts the agent on the next key of its account's pool; nothing when
  // it runs on no pool key or the pool has no other.
  void next_key(NodeId id);
  // ---- usage-limit key rotation (key_rotation.cpp), a heartbeat step:
  // an agent whose tasks the host holds back restarts on its pool's next key.
  void rotate_keys(Clock::time_point now);
  const std::map<NodeId, Rotation>& rotations() const;

  // ---- installed agents (recheck.cpp, programs_probe.cpp, offered_agents.cpp)
  // Looks again which agent programs this computer has, with the login
  // PATH the home hub reports, on a thread of its own: at most once every
  // kRecheckEvery unless forced; the result is taken by a later settle.
  void recheck_agents(bool force, Clock::time_point now = Clock::now());
  bool recheck_running() const;
  // The user is about to choose among the agents (the palette, the context
  // menu): a machine whose program list is over kProgramsStale old is asked
  // again, then this computer is looked at again, unforced.
  void look_for_agents(Clock::time_point now = Clock::now());
  // For a canvas kept on another machine: asks its hub which of the agent
  // programs this desktop knows that machine has, once per connection of
  // the hub or again after a recheck request. Never waits: the answer is
  // taken by a later settle, or given up after kProgramsLimit.
  void programs_tick(Clock::time_point now = Clock::now());
  // The next programs tick asks again, even on the same connection.
  void request_programs_recheck();
  // The programs the last answer named: none before the first answer,
  // empty after a probe that got no list.
  const std::optional<std::set<std::string>>& installed_programs() const;
  // The last probe got no list (an error, no answer in time, or none).
  bool programs_probe_failed() const;
  // Takes the programs probe's answer and a finished recheck's result once
  // they came or took too long; the launches that waited for the recheck or
  // were refused for a program it found are tried again.
  void settle(Clock::time_point now);
  // Every agent the installed list knows, in its order, with whether it can
  // run on this canvas's machine.
  std::vector<std::pair<model::node::AgentPreset, bool>> offered_agents() const;
  // A new terminal node for the preset at a canvas point, selected and
  // started, on the user's one account for its program if there is one; a
  // refused add becomes the notice.
  void add_agent_at(model::node::AgentPreset preset, float x, float y);
  // The id of the user's agent account for the program when there is
  // exactly one; none with several (the user picks) or none.
  std::optional<std::string> only_account(const model::node::AgentPreset& preset) const;

  // ---- waiting terminals (approvals.cpp)
  // The terminals waiting for the user, sorted; read afresh on every call.
  std::vector<Waiting> waiting() const;
  // Answers the first answerable question, the one `shown` names (the
  // node and the question's id as the list showed it) or else the first
  // one now; says what it did or why it did nothing.
  void answer_first(bool approve, std::optional<std::pair<NodeId, std::string>> shown = std::nullopt);
  // Answers the node's question `prompt`: the option its screen draws for
  // approving (or denying) chosen and confirmed. Refused, typing nothing,
  // when the host no longer asks that very question or the screen does not
  // show which option answers it. The agent's name, or the reason for
  // people ("That question was already answered").
  std::expected<std::string, std::string> answer(NodeId node, const std::optional<std::string>& prompt, bool approve);
  // The node's live screen as text, when its terminal is shown here.
  std::optional<std::string> screen_of(NodeId node) const;

  // ---- attention outputs (terminals.cpp, away.cpp, journal_lines.cpp)
  // A prompt typed into the agent terminal once its agent is idle (the
  // brief of a review); replaces one waiting for the same node.
  void queue_prompt(NodeId id, std::string text);
  const std::map<NodeId, std::string>& pending_prompts() const;
  // The journal entries that belong to this canvas's terminal nodes, worded.
  std::vector<RecentLine> recent_lines(std::span<const host_wire::attention::JournalEntry> entries) const;
  // The user's absence: run by the heartbeat and when the window becomes
  // active. After five minutes away the home host's journal since then is
  // asked for; its rows become the away record. Writes "last-active" in
  // the state folder at most once a minute.
  void away_tick(Clock::time_point now);
  // The same at a given wall-clock time (milliseconds since the epoch).
  void away_tick_at(Clock::time_point now, std::uint64_t now_ms);
  // What the agents' terminals recorded while the user was away, until
  // dismissed or replaced by a later absence.
  const std::optional<surface::AwayRecord>& away() const;
  void dismiss_away();
  // Reads "last-active" as the last tick (creation).
  void load_last_active();
  // The heartbeat's companion step: the recent lines refreshed from the
  // home host's journal (at most every 30 s, while a device is online), the
  // canvas's snapshot handed to the companion's tick, and what the devices
  // asked carried out (companion_tick.cpp). Nothing without a companion.
  void companion_tick(Clock::time_point now, const std::shared_ptr<cloud::companion::Shared>& companion);

  // ---- the terminal harvest (harvest.cpp)
  // The last step of every terminal refresh: the one-shot facts of each
  // terminal (keystroke moments, a program's clipboard text, bells) taken
  // out of its screen; one redraw.
  void harvest(Clock::time_point now = Clock::now());
  // Keystroke moments whose output has arrived, for the next paint's
  // measurement; handed out once.
  std::vector<Clock::time_point> take_key_stamps();
  // When the node's terminal last rang its bell.
  std::optional<Clock::time_point> bell_flash(NodeId id) const;
  // The redraw due once a bell's flash has ended, and whether it is due at
  // `now` (then taken).
  std::optional<Clock::time_point> bell_redraw() const;
  bool bell_over(Clock::time_point now);
  // The node shows in the canvas area under the current camera.
  bool node_visible(NodeId id) const;
  // Fresh snapshots of the changed screens of visible nodes, for the render
  // pass before it builds its frame; asks no redraw.
  void snapshot_visible();
  // The node's last snapshot, taken afresh from its screen (which the
  // caller holds locked) when the screen changed or there is none yet.
  std::shared_ptr<const term::snapshot::Snapshot> snapshot_of(NodeId id, machines::terminal_hub::TermView& screen);

  // ---- the agent sheet (agent_sheet_state.cpp)
  // The open sheet, if any; at most one per canvas.
  const std::optional<agent_sheet::AgentSheet>& agent_sheet() const;
  // Opens the sheet of a terminal node from its stored values, dropping an
  // open one; other nodes open nothing.
  void open_agent_sheet(NodeId id);
  // Drops the sheet and its unsaved changes.
  void close_agent_sheet();
  // A control's change of the open sheet, then a redraw; nothing without
  // a sheet.
  void change_agent_sheet(const std::function<void(agent_sheet::AgentSheet&)>& change);
  // Checks the sheet; a refusal stays on it as its message. Else closes
  // it, applies its commands (a refused one becomes the notice, the rest
  // still run) and, with `restart`, restarts the agent.
  void save_agent_sheet(bool restart);
  // A session search for the open sheet, marked with the sheet that asks:
  // none when there is no sheet, its program has no finder, the canvas
  // lives on another machine or a search already runs. Sets `looking`.
  struct SheetSearch {
    agent_sheet::SessionSearch search;
    uint64_t serial = 0;
    NodeId node;
  };
  std::optional<SheetSearch> find_sessions();
  // A search's answer: kept only by the sheet that asked, while it is open
  // on the same node; dropped otherwise.
  void sessions_found(uint64_t serial, NodeId node, std::vector<agent_sheet::SessionSummary> sessions);

 private:
  struct State;
  // The questions answered from here (terminal, question id), newest last:
  // a second answer to one (a double press, two frames from the phone in one
  // tick) before the host has heard the first would land on whatever the
  // screen shows next.
  std::deque<std::pair<std::string, std::string>> answered_;
  // How start_terminal hands a launch to the hub: a new terminal (kept when
  // the hub has one under its peer id already), or one in place of the
  // terminal under its peer id.
  enum class StartAs : std::uint8_t {
    New,
    Replacing,
  };

  const model::WorkspaceDocument& document() const { return deps_.session.core.document(); }
  std::optional<machines::terminal_hub::TerminalHub> hub_for(NodeId id) const;
  // Whether the node's approval can be answered from here (approvals.cpp).
  bool answerable(NodeId node, const machines::terminal_hub::TerminalHub& hub, const host_wire::attention::Status& status) const;
  void redraw() const {
    if (deps_.redraw) deps_.redraw();
  }
  // The one road from a node to its terminal (terminals.cpp): starts the
  // launch on the hub hub_for gives the node, marks it an agent or not and
  // records that hub and the node's host as where it runs. False, starting
  // nothing, when the node has no hub now or the Codex hooks' offer was
  // lost and the rebuilt launch does not go.
  bool start_terminal(const model::StoredNode& node, TerminalLaunch launch, StartAs as);
  // The launch of a node whose terminal the host already runs, taken over
  // as it runs: nothing is looked up, read or counted again for it. False
  // when its hub does not list it running.
  bool adopt(const model::StoredNode& node, const machines::terminal_hub::TerminalHub& hub);
  // Just before the launch starts: takes the Codex lifecycle hooks' offer
  // the launch makes, or builds it again without them when another launch
  // took it first; false when the rebuilt launch does not go.
  bool take_codex_offer(const model::StoredNode& node, TerminalLaunch& launch);
  // A launch's notice becomes the canvas notice.
  void show_launch_notice(const std::optional<crew::launch::LaunchNotice>& notice);
  // The concurrency cap check of an agent launch (launch_cap.cpp): true
  // when it may start now; otherwise the node is held, with the cap's
  // waiting note when the cap is what holds it.
  bool cap_allows(const model::StoredNode& node, const machines::terminal_hub::TerminalHub& hub, const std::string& key);
  // Whether a held launch would pass its cap check now, so that a pass is
  // worth running.
  bool held_may_go() const;
  // What the hosts told of agents since the last pass (launch_records.cpp):
  // the session ids agents reported go into their nodes, so that a relaunch
  // resumes them, and every confirmed launch is audited and marks the
  // node's session as started. Entries of other canvases or of nodes no
  // longer here are dropped.
  void record_launches(const std::vector<std::pair<std::string, std::string>>& sessions,
                       const std::vector<std::string>& launched);
  // Attention notices and their cue for changes of terminals the user
  // cannot see now (terminals.cpp).
  void tell_attention();
  // Types the waiting prompts into agents that became idle (terminals.cpp).
  void deliver_prompts();
  // Retries the pending restarts, ascending node id (relaunch.cpp).
  void retry_restarts();
  // A rotation that did not get its terminal gives its key back
  // (key_rotation.cpp).
  void put_back_key(NodeId id, const Restart::Key& key);
  // Takes the programs probe's answer once it came or took too long.
  void settle_programs(Clock::time_point now);
  // Takes a finished recheck's result (recheck.cpp), and tries again the
  // launches that waited for it or were refused for a program it found.
  void settle_recheck(Clock::time_point now);
  // A launch of a program not found along this computer's search path
  // waits, rather than being refused, while the first look along the login
  // shell's PATH is still to come or under way (recheck.cpp). The program
  // is remembered for the node either way, so that a later recheck that
  // finds it starts the node.
  std::expected<TerminalLaunch, crew::launch::LaunchError> while_looking(
      NodeId id, std::expected<TerminalLaunch, crew::launch::LaunchError> launch);
  bool looking_for_programs() const;
  // After a recheck: the launches it may now let go (recheck.cpp).
  void retry_missing();
  // Takes the journal's answer after an absence once it came or took too
  // long (away.cpp).
  void settle_away(Clock::time_point now, std::uint64_t now_ms);

  AgentsDeps deps_;
  std::unique_ptr<State> state_;
};

}  // namespace korvale_desktop::canvas
