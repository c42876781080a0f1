#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "app_core/canvas/canvas_controller.h"
#include "app_core/canvas/command.h"
#include "app_core/canvas/geometry.h"
#include "app_core/canvas/session.h"
#include "app_core/canvas/terminal_grid.h"
#include "audit/action.h"
#include "host_wire/attention.h"
#include "host_wire/bridge.h"
#include "korvale-desktop/agent_count/counter.h"
#include "korvale-desktop/agent_launch/launch_for.h"
#include "korvale-desktop/canvas/agent_sheet/sheet.h"
#include "korvale-desktop/canvas/agents/journal_lines.h"
#include "korvale-desktop/canvas/open.h"
#include "korvale-desktop/canvas_surface/banners/banners.h"
#include "korvale-desktop/canvas_surface/layer_chip/layer_action.h"
#include "korvale-desktop/canvas_surface/agent_menu_port.h"
#include "korvale-desktop/canvas_surface/document_port.h"
#include "korvale-desktop/canvas_surface/needs_you_port.h"
#include "korvale-desktop/caps/caps_store.h"
#include "korvale-desktop/canvas_paint/frame.h"
#include "korvale-desktop/terminal_hub/hub.h"
#include "model/registry.h"
#include "platform/json/tree.h"
#include "store/writer.h"
#include "term/snapshot.h"

// One open canvas, without a window: its document session, camera and
// selection, its terminal nodes kept live on the host through the hub, the
// bridge topology pushed to the host, the agents' canvas intents, the
// attention notices and the one-line notice. The window's code owns it on
// the UI thread, paints from its read side and feeds it commands:
//
//   auto view = CanvasView::create(std::move(opened), entry, deps);
//   view->apply(view->controller().pointer_up(view->document(), point));
//   if (auto term = view->terminal(node.id)) paint((*term)->lock()->model);
//   timer every view->tick(now) ms: view->tick(now);   // heartbeat, redraw
//   on every hub wake: view->refresh_terminals();
//
// Nothing here blocks on a host: host work is a job for the hub's worker.
// Only flush() waits, for at most 2 s, on the document writer.
namespace korvale_desktop::canvas {

using model::NodeId;
using Clock = std::chrono::steady_clock;

class Files;
class Notes;

inline constexpr std::chrono::milliseconds kHeartbeat{500};
inline constexpr std::chrono::seconds kRedrawEvery{15};

// The sound the attention notices of one pass ask for, strongest last.
enum class Cue : std::uint8_t {
  Done,
  Problem,
  NeedsYou,
};

// A desktop notification: the node's title and what happened.
struct Notice {
  std::string title;
  std::string text;
  friend bool operator==(const Notice&, const Notice&) = default;
};

// What the view needs from the program around it. Every callback may be
// empty: the view then logs what it could not do.
struct ViewDeps {
  terminal_hub::TerminalHub hub;
  // The desktop's one document writer.
  std::shared_ptr<const store::DocumentWriter> writer;
  // Asks the window to paint the view again; called on the UI thread.
  std::function<void()> redraw;
  // Appends an audit record (launch_refused, agent_changed_canvas).
  std::function<void(audit::Action)> audit;
  // Shows a desktop notification; called once per notice.
  std::function<void(const Notice&)> notify;
  // Plays one sound after a pass's notifications.
  std::function<void(Cue)> cue;
  // Width of one terminal cell in canvas units (for the terminal grid).
  float cell_width = 8;
  // What agent launches read of this computer beyond the document.
  agent_launch::LaunchContext launch;
  // The running agents on every host, which the concurrency caps count;
  // the view adds its own hub to it.
  agent_count::AgentCounter census;
  // The caps in force; none: no caps.
  std::shared_ptr<const caps::Caps> caps;
  // ---- the host's copy of a canvas kept on a host
  // Reads the canvas again from its document file into a new view, after
  // the host's copy replaced it there; called on the UI thread.
  std::function<void()> reload_canvas;
  // upkeep: puts a terminal program's clipboard text on the system
  // clipboard; called on the UI thread.
  std::function<void(std::string)> clipboard;
  // ---- file and note nodes
  // Runs work off the UI thread (the UI framework's background executor);
  // unset: a thread of its own per job.
  std::function<void(std::function<void()>)> background;
  // Hands a finished job's result to the UI thread (the UI framework's
  // foreground executor); unset: the view's own inbox, emptied by tick()
  // and drain_background().
  std::function<void(std::function<void()>)> foreground;
};

// A terminal node's terminal as its hub is asked for it, with the notice
// its launch produced.
struct TerminalLaunch {
  terminal_hub::TermSpec term;
  std::optional<agent_launch::LaunchNotice> notice;
  // The Codex home whose lifecycle hooks this launch offers, taken as
  // offered only when it starts (take_codex_offer).
  std::optional<std::filesystem::path> codex_hooks_home;
};

// Why a terminal node has no terminal: a waiting note is retried on every
// reconciliation, a not-launched note is not.
struct NodeNote {
  enum class Kind : std::uint8_t {
    Waiting,
    NotLaunched,
  };
  Kind kind = Kind::Waiting;
  std::string text;
  friend bool operator==(const NodeNote&, const NodeNote&) = default;
};

// The terminal grid of a node frame (app_core/canvas/terminal_grid.h).
using app_core::terminal_grid::Grid;
using app_core::terminal_grid::grid_of;

// What accepting a question does; CanvasView::run_pending carries it out
// (pending.cpp).
namespace pending_action {
// Deletes nodes: the commands, and the terminal nodes whose running
// program they stop.
struct DeleteNodes {
  std::vector<app_core::AppCommand> commands;
  std::vector<NodeId> stops;
};
// Restarts an agent node's terminal; nothing when the node is gone.
struct RestartAgent {
  NodeId node;
};
// Detaches a machine from the canvas: its detach command first, and only
// when that succeeded its terminals are closed.
struct DetachMachine {
  std::string machine;
};
// Ends a host's terminal service so that it starts again (none: the
// canvas's own host).
// Without a pid the service is asked to restart itself, also while
// terminals run (the update banner's restart).
struct EndService {
  std::optional<std::string> machine;
  std::optional<std::uint32_t> pid;
};
// Takes the host's copy of a canvas kept on a host over this one.
struct AdoptHostCopy {
  std::uint64_t revision = 0;
  json::Tree document;
};
// Pushes this copy over the host's, after setting the host's copy of that
// revision aside on this computer.
struct KeepMine {
  std::uint64_t revision = 0;
  json::Tree host_copy;
};
// A question asked for someone else (the workbench): both answers go
// back to it, true for accepting, false for declining or Escape.
struct Answer {
  std::function<void(bool)> answer;
};
}  // namespace pending_action
struct PendingAction
    : std::variant<pending_action::DeleteNodes, pending_action::RestartAgent, pending_action::DetachMachine,
                   pending_action::EndService, pending_action::AdoptHostCopy, pending_action::KeepMine,
                   pending_action::Answer> {
  using variant::variant;
};

// The one question the view asks before it does something that loses work
// or interrupts it: its texts, what accepting runs and, for a question with
// a third answer, that answer's label and action ("Keep mine").
struct Pending {
  std::string title;
  std::string detail;
  std::string accept_label;
  PendingAction action;
  std::optional<std::pair<std::string, PendingAction>> second;
  bool danger = true;
  canvas_surface::ConfirmKind kind = canvas_surface::ConfirmKind::Loses;
};

// What a deletion would lose (delete.cpp): running terminals, and notes
// and project files with unsaved edits.
struct LostWork {
  size_t terminals = 0;
  size_t notes = 0;
  size_t files = 0;
};
// "Delete 1 running terminal?", "Delete 2 running terminals and 1 note with
// unsaved edits?".
std::string delete_question(const LostWork& lost);
// What accepting does to them.
std::string delete_detail(const LostWork& lost);

// A restart of a terminal node's terminal (relaunch.cpp): what it says
// while it waits for its key, what the canvas notice says meanwhile and once
// the new terminal was asked for, what to put back on the node when a retry
// of it is refused, and the account's keys still to be tried.
struct Restart {
  struct Nothing {
    friend bool operator==(const Nothing&, const Nothing&) = default;
  };
  // The agent the node ran before a switch.
  struct Agent {
    std::optional<model::node::AgentPreset> preset;
    std::optional<std::string> account_id;
    std::optional<model::node::AgentSession> session;
    friend bool operator==(const Agent&, const Agent&) = default;
  };
  // A usage-limit rotation's pool key before it, and the node's rotation
  // record (attempts, last attempt) before it.
  struct Key {
    uint32_t index = 0;
    std::optional<std::pair<uint32_t, std::chrono::steady_clock::time_point>> rotation;
    friend bool operator==(const Key&, const Key&) = default;
  };
  using PutBack = std::variant<Nothing, Agent, Key>;

  std::string reading;
  PutBack put_back;
  std::optional<std::string> restart_notice;
  std::optional<std::string> done_text;
  // The pool's keys (indices from 0) in the order they are to be tried
  // next; one taken and not used goes back in front.
  std::deque<uint32_t> keys;

  // The request of a plain restart.
  static Restart plain();
  // A restart onto key k of the n keys of the node's account (k counted
  // from 1): only formats and stores, starts nothing.
  static Restart on_key(std::string_view title, uint32_t k, uint32_t n, std::string done_text,
                        std::deque<uint32_t> keys);
  friend bool operator==(const Restart&, const Restart&) = default;
};

// One terminal that waits for the user (approvals.cpp), in list order:
// approvals first, then input, failures and bells, each by node id.
enum class WaitKind : std::uint8_t {
  Approval,
  Input,
  Failed,
  Bell,
};
struct Waiting {
  std::string title;
  std::string label;  // "needs approval: Allow edit? (y/n)"
  // The keystrokes that answer it; both or neither, approvals only.
  std::optional<std::string> approve;
  std::optional<std::string> deny;
  NodeId node;
  std::uint64_t since_ms = 0;  // 0: from the bell alone
  WaitKind kind = WaitKind::Bell;
  friend bool operator==(const Waiting&, const Waiting&) = default;
};

// How often the installed agents are looked for again at most, unforced.
inline constexpr std::chrono::seconds kRecheckEvery{5};
// How long a recheck waits for the host's login PATH.
inline constexpr std::chrono::seconds kLoginPathLimit{30};
// A new agent node's size.
inline constexpr float kAgentWidth = 480;
inline constexpr float kAgentHeight = 440;

// How long the view waits for a host to say which agent programs it has.
inline constexpr std::chrono::seconds kProgramsLimit{30};
// A machine's program list older than this is asked for again when the
// user opens the palette or the context menu.
inline constexpr std::chrono::seconds kProgramsStale{10};

class CanvasArrangements;
class PortalNodes;
class HostCopy;
class CanvasMachines;
class ServiceRestart;

class CanvasView : public std::enable_shared_from_this<CanvasView> {
 public:
  // Builds the view of an opened document: session, camera, notice,
  // registration on the hub, and the first terminal reconciliation.
  static std::shared_ptr<CanvasView> create(OpenedDocument opened, const model::registry::VirtualCanvas& entry,
                                            ViewDeps deps);
  ~CanvasView();
  CanvasView(const CanvasView&) = delete;
  CanvasView& operator=(const CanvasView&) = delete;

  // ---- what painting and input read
  const model::WorkspaceDocument& document() const { return session_.core.document(); }
  const app_core::WorkspaceSession& session() const { return session_; }
  app_core::canvas::controller::CanvasController& controller() { return controller_; }
  const app_core::canvas::controller::CanvasController& controller() const { return controller_; }
  const std::string& name() const { return name_; }
  const std::string& canvas_key() const { return canvas_key_; }
  const terminal_hub::TerminalHub& home_hub() const { return deps_.hub; }
  // The desktop's state folder, when the view was given one.
  const std::optional<std::filesystem::path>& state_root() const { return deps_.launch.state_root; }
  // Saved by a newer build: edits stay in memory.
  bool read_only() const { return session_.read_only; }
  // The canvas's one-line notice.
  const std::optional<std::string>& notice() const { return notice_; }
  void show_notice(std::string text);
  void clear_notice();

  // ---- layers (layer_view.cpp): the layer shown, none for the base; the
  // list the chip and its menu show, set by the workbench when it opens
  // the canvas.
  const std::optional<OpenedLayer>& layer() const { return shown_layer_; }
  const host_wire::bridge::LayerKey& layer_key() const { return layer_; }
  const std::vector<canvas_surface::LayerChip>& layer_chips() const { return layer_chips_; }
  void set_layer_chips(std::vector<canvas_surface::LayerChip> chips);

  // "{canvas key}:{node id}".
  std::string peer_id(NodeId id) const;
  // The node of a peer id of this canvas ("+" allowed before the digits).
  std::optional<NodeId> node_of_peer(std::string_view peer) const;
  // The hub that serves the node (machines/canvas_machines.h): the home hub
  // for a node without a host and for kinds that run nowhere else; for a
  // terminal or file node on a machine, that machine's hub unless it is
  // unknown, held or has none; none for unknown nodes.
  std::optional<terminal_hub::TerminalHub> hub_for(NodeId id) const;
  // The node's terminal screen, when its hub holds one.
  std::optional<terminal_hub::SharedView> terminal(NodeId id) const;
  bool running(NodeId id) const;
  std::optional<host_wire::attention::Status> attention(NodeId id) const;
  // Why a terminal node has no terminal, when it has none on purpose.
  std::optional<NodeNote> node_note(NodeId id) const;
  // The terminal that takes the keyboard.
  std::optional<NodeId> focused_terminal() const { return focused_terminal_; }
  void set_focused_terminal(std::optional<NodeId> id);
  // Typed bytes for the node's terminal (already encoded).
  void send_input(NodeId id, std::string bytes, bool submit = false) const;
  // The window is the active one; hidden nodes raise notifications.
  // Coming back to the window runs the away tick at once.
  // Coming back also looks again, unforced, which agent programs there are.
  void set_window_active(bool active) {
    const bool back = active && !window_active_;
    window_active_ = active;
    if (back) {
      away_tick(Clock::now());
      recheck_agents(false);
    }
  }

  // ---- changes
  // Runs the commands on the session in order: a failure becomes the
  // notice, a created node the only selection; after a change the
  // controller and the terminals follow the document. One redraw. Gives
  // what this pass made the notice: the last failure's text, or that
  // terminals an undo brought back lost their job; nothing otherwise (the
  // notice then stays as it was).
  std::optional<std::string> apply(std::vector<app_core::AppCommand> commands);
  // Tidies the selection when it holds two nodes or more, else the canvas.
  void tidy();

  // ---- arrangements (arrangements/): saving nodes as one, stamping one
  CanvasArrangements& arrangements() { return *arrangements_; }

  // ---- deleting (delete.cpp)
  // Deletes the selection, or asks first (pending) when it takes running
  // terminals or notes and project files with unsaved edits. A question
  // still open is dropped, never run.
  void request_delete();
  // The open question, if any.
  const std::optional<Pending>& pending() const { return pending_; }
  // Answers it: accepting runs its action, Escape drops it (a host-copy
  // conflict put off is not asked again for that host revision); the
  // question goes either way.
  void resolve_pending(bool accept);

  // ---- pending confirmations (pending.cpp)
  // Puts up a question, replacing any open one (which never runs).
  void ask(Pending question);
  // The question's second answer: drops it and runs that answer's action.
  void choose_second();
  // Carries out an accepted action.
  void run_pending(PendingAction action);

  // ---- the host's copy of a canvas kept on a host (host_copy/)
  HostCopy& host_copy() { return *host_copy_; }
  const HostCopy& host_copy() const { return *host_copy_; }

  // ---- the canvas's name (rename.cpp)
  // The name the sidebar gives the canvas, on opening and on a rename
  // there; redraws.
  void set_name(std::string name);

  // ---- periodic work
  // Runs what is due at `now` (the heartbeat every 500 ms, a redraw every
  // 15 s) and gives the time until the next thing is due.
  std::chrono::milliseconds tick(Clock::time_point now);
  // One heartbeat: the camera into the document when it moved, and the
  // agent programs of the canvas's machine when they are to be asked for.
  void heartbeat(Clock::time_point now = Clock::now());
  // What the hub heard since the last pass: reconnects, intents, attention
  // and bells, service notices. Run on every hub wake.
  void refresh_terminals();
  // Starts, resizes and closes terminals so that they match the terminal
  // nodes; then sync_bridge. Idempotent.
  void sync_terminals();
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
  std::expected<TerminalLaunch, agent_launch::LaunchError> spec_for(const model::StoredNode& node) const;
  // A launch's notice becomes the canvas notice.
  void show_launch_notice(const std::optional<agent_launch::LaunchNotice>& notice);
  // Agent launches held back by their program's concurrency cap (or until
  // the census knows every host's terminals), and since when each waits.
  bool holds_launches() const;
  std::optional<Clock::time_point> held_since(NodeId id) const;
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
  // ---- an agent's options and account from its menu (agent_options.cpp)
  // Changes one option; a running agent is told how to take it up (the
  // notice), never restarted.
  void set_agent_option(NodeId id, const canvas_surface::AgentOptionChange& change);
  // Signs the agent in with the account (none: this computer's sign-in). A
  // running agent is told to restart; one that could not start is started
  // again at once.
  void set_account(NodeId id, std::optional<std::string> account);
  // An agent node that does not run and was not stopped by the user: its
  // launch was refused, or its program ended (agent_options.cpp).
  bool failed_agent(NodeId id) const;
  // Restarts the agent on the next key of its account's pool; nothing when
  // it runs on no pool key or the pool has no other.
  void next_key(NodeId id);
  // What the node's pending restart is doing, while it waits.
  std::optional<std::string> restart_status(NodeId id) const;
  // Looks again which agent programs this computer has, with the login
  // PATH the home hub reports, on a thread of its own (recheck.cpp): at
  // most once every kRecheckEvery unless forced; the result is taken by a
  // later tick.
  void recheck_agents(bool force, Clock::time_point now = Clock::now());
  bool recheck_running() const;
  // The user is about to choose among the agents (the palette, the context
  // menu): a machine whose program list is over kProgramsStale old is asked
  // again, then this computer is looked at again, unforced.
  void look_for_agents(Clock::time_point now = Clock::now());

  // ---- adding agents (offered_agents.cpp)
  // Every agent the installed list knows, in its order, with whether it can
  // run on this canvas's machine.
  std::vector<std::pair<model::node::AgentPreset, bool>> offered_agents() const;
  // A new terminal node for the preset at a canvas point, selected and
  // started; a refused add becomes the notice.
  void add_agent_at(model::node::AgentPreset preset, float x, float y);

  // ---- waiting terminals (approvals.cpp)
  // The terminals waiting for the user, sorted; read afresh on every call.
  std::vector<Waiting> waiting() const;
  // Types the approve (or deny) keystroke of the first waiting question
  // that has one into its terminal, only while its host still says it
  // waits for approval; says what it did.
  void answer_first(bool approve);
  // Types the entry's keystroke, only when its terminal still waits for
  // approval since the same moment; false, sending nothing, for a stale one.
  bool answer(const Waiting& entry, bool approve);

  // ---- portal nodes (portals/)
  PortalNodes& portal_nodes() { return *portal_nodes_; }

  // Pushes the layer's topology; the hub sends only what changed.
  void sync_bridge();
  // Applies the agents' canvas intents queued on the hub.
  void apply_intents();
  // What the hosts told of agents since the last pass (launch_records.cpp):
  // the session ids agents reported go into their nodes, so that a relaunch
  // resumes them, and every confirmed launch is audited and marks the
  // node's session as started. Entries of other canvases or of nodes no
  // longer here are dropped.
  void record_launches(const std::vector<std::pair<std::string, std::string>>& sessions,
                       const std::vector<std::string>& launched);

  // ---- agent programs of the canvas's machine (programs_probe.cpp)
  // For a canvas kept on another machine: asks its hub which of the agent
  // programs this desktop knows that machine has, once per connection of
  // the hub or again after a recheck request. Never waits: the answer is
  // taken by a later tick, or given up after kProgramsLimit.
  void programs_tick(Clock::time_point now = Clock::now());
  // The next programs tick asks again, even on the same connection.
  void request_programs_recheck();
  // The programs the last answer named: none before the first answer,
  // empty after a probe that got no list.
  const std::optional<std::set<std::string>>& installed_programs() const;
  // The last probe got no list (an error, no answer in time, or none).
  bool programs_probe_failed() const;

  // ---- the agent sheet (agent_sheet_state.cpp)
  // The open sheet, if any; at most one per view.
  const std::optional<agent_sheet::AgentSheet>& agent_sheet() const { return agent_sheet_; }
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

  // ---- machines and git sync (machines/)
  CanvasMachines& machines() { return *machines_; }
  const CanvasMachines& machines() const { return *machines_; }
  // The hub of a terminal peer of this canvas; the home hub for any peer
  // id that names no node served elsewhere (other canvases' included).
  terminal_hub::TerminalHub peer_hub(std::string_view peer) const;
  // The home hub, then every machine's hub in key order (held ones too).
  std::vector<terminal_hub::TerminalHub> all_hubs() const;
  // ---- what the layer review leaves on the canvas (review_notes.cpp)
  // A merge test's result: a note titled `title` (numbered when taken)
  // holding `text`, near the middle of the view, which then centres on it.
  // A refused add is the notice "The merge test's note was not added: {}".
  void add_result_note(std::string_view title, std::string text);
  // A finished review: a note holding the summary and, beside it, a
  // read-only "Reviewer" agent whose first prompt is the reviewer brief;
  // the view centres on the two. A refused command stops there with the
  // notice "The review was not added: {}" (what was added stays).
  void add_review(std::string_view title, std::string_view base, std::string summary, bool lists_other_layers);
  // ---- attention outputs (terminals.cpp, away.cpp, journal_lines.cpp)
  // A prompt typed into the agent terminal once its agent is idle (the
  // brief of a review); replaces one waiting for the same node.
  void queue_prompt(NodeId id, std::string text);
  const std::map<NodeId, std::string>& pending_prompts() const;
  // Notes the host reported changed whose new text is not shown yet; the
  // note that shows a node's text takes it out.
  const std::set<NodeId>& changed_notes() const;
  void note_shown(NodeId id);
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
  const std::optional<canvas_surface::AwayRecord>& away() const;
  void dismiss_away();
  // Reads "last-active" as the last tick (creation).
  void load_last_active();
  // ---- connection banners and service restart prompts (machines/)
  ServiceRestart& service_restart() { return *service_restart_; }
  const ServiceRestart& service_restart() const { return *service_restart_; }
  // Restarts the agent terminal, asking first while something runs in it
  // (pending.cpp).
  void request_restart(NodeId id);

  // Writes out at once what the view holds unsaved (camera, pending
  // document writes). False when the writer did not confirm within 2 s or
  // a write failed; the edits are kept (the writer tries again) and the
  // notice says so.
  bool flush();
  // A report of the document writer (the program owns the receiver): a
  // failed write of this canvas's file becomes the notice.
  void write_reported(const store::WriteReport& report);

  // ---- upkeep: the terminal harvest (harvest.cpp); the heartbeat's own
  // steps are declared with their work above
  // The last step of every terminal refresh: the one-shot facts of each
  // terminal (keystroke moments, a program's clipboard text, bells) taken
  // out of its screen; one redraw.
  void harvest(Clock::time_point now = Clock::now());
  // Keystroke moments whose output has arrived, for the next paint's
  // measurement; handed out once.
  std::vector<Clock::time_point> take_key_stamps() { return std::exchange(key_stamps_, {}); }
  // When the node's terminal last rang its bell.
  std::optional<Clock::time_point> bell_flash(NodeId id) const;
  // The node shows in the canvas area under the current camera.
  bool node_visible(NodeId id) const;
  // Fresh snapshots of the changed screens of visible nodes, for the render
  // pass before it builds its frame; asks no redraw.
  void snapshot_visible();
  // The node's last snapshot, taken afresh from its screen (which the
  // caller holds locked) when the screen changed or there is none yet.
  std::shared_ptr<const term::snapshot::Snapshot> snapshot_of(NodeId id, terminal_hub::TermView& screen);
  // Usage-limit key rotations made for an agent node while the host holds
  // its tasks back.
  struct Rotation {
    uint32_t attempts = 0;
    Clock::time_point last;
    friend bool operator==(const Rotation&, const Rotation&) = default;
  };
  const std::map<NodeId, Rotation>& rotations() const { return rotations_; }
  // ---- file-tree, project-file and note nodes, the in-place editor and
  // the words of labels (canvas/files/, canvas/notes/)
  Files& files() { return *files_; }
  const Files& files() const { return *files_; }
  Notes& notes() { return *notes_; }
  const Notes& notes() const { return *notes_; }
  // Runs `work` off the UI thread; the function it gives back runs on the
  // UI thread afterwards, only if the view still exists.
  void in_background(std::function<std::function<void(CanvasView&)>()> work);
  // Runs the results waiting in the view's own inbox (when no foreground
  // executor was given); whether any ran.
  bool drain_background();
  // Adds one node of the review through the session; its id or the
  // command's error text (review_notes.cpp).
  std::expected<NodeId, std::string> add_review_node(std::string title, app_core::Rect frame, model::NodeKind kind);
  // ---- upkeep: what the workbench does to an open canvas (workbench_updates.cpp)
  // The canvas was removed from the sidebar: what the view holds is written
  // now, and nothing after it is saved.
  void close_down();

 private:
  CanvasView(OpenedDocument opened, const model::registry::VirtualCanvas& entry, ViewDeps deps);
  // Makes the jobs of file and note nodes, handing each what it needs.
  void make_jobs();
  // The camera into the document when it moved since the last time.
  void store_camera();
  // Takes the programs probe's answer once it came or took too long.
  void settle_programs(Clock::time_point now);
  // Types the waiting prompts into agents that became idle (terminals.cpp).
  void deliver_prompts();
  // Takes the journal's answer after an absence once it came or took too
  // long (away.cpp).
  void settle_away(Clock::time_point now, std::uint64_t now_ms);
  // Retries the pending restarts, ascending node id (relaunch.cpp).
  void retry_restarts();
  // Takes a finished recheck's result (recheck.cpp), and tries again the
  // launches that waited for it or were refused for a program it found.
  void settle_recheck(Clock::time_point now);
  // A launch of a program not found along this computer's search path
  // waits, rather than being refused, while the first look along the login
  // shell's PATH is still to come or under way (recheck.cpp). The program
  // is remembered for the node either way, so that a later recheck that
  // finds it starts the node.
  std::expected<TerminalLaunch, agent_launch::LaunchError> while_looking(
      NodeId id, std::expected<TerminalLaunch, agent_launch::LaunchError> launch);
  bool looking_for_programs() const;
  // After a recheck: the launches it may now let go (recheck.cpp).
  void retry_missing();
  // The launch of a node whose terminal the host already runs, taken over
  // as it runs: nothing is looked up, read or counted again for it
  // (terminals.cpp). False when its hub does not list it running.
  bool adopt(const model::StoredNode& node, const terminal_hub::TerminalHub& hub);
  // Just before the launch starts: takes the Codex lifecycle hooks' offer
  // the launch makes, or builds it again without them when another launch
  // took it first; false when the rebuilt launch does not go.
  bool take_codex_offer(const model::StoredNode& node, TerminalLaunch& launch);
  // The concurrency cap check of an agent launch (launch_cap.cpp): true
  // when it may start now; otherwise the node is held, with the cap's
  // waiting note when the cap is what holds it.
  bool cap_allows(const model::StoredNode& node, const terminal_hub::TerminalHub& hub, const std::string& key);
  // Whether a held launch would pass its cap check now, so that a pass is
  // worth running.
  bool held_may_go() const;
  // After commands that brought back terminal nodes whose job a deletion
  // stopped: the notice says the job is not back, and is given (delete.cpp).
  std::optional<std::string> tell_restored();
  // The host name messages use: the binding's ssh host, or "the host".
  std::string host_name() const;
  // What accepted questions run (pending.cpp): a machine detached, a
  // host's terminal service ended.
  void detach_machine(const std::string& machine);
  void end_service(const std::optional<std::string>& machine, std::optional<std::uint32_t> pid);
  struct Impl;

  ViewDeps deps_;
  app_core::WorkspaceSession session_;
  app_core::canvas::controller::CanvasController controller_;
  std::string name_;
  std::string canvas_key_;
  host_wire::bridge::LayerKey layer_;
  std::optional<OpenedLayer> shown_layer_;
  std::vector<canvas_surface::LayerChip> layer_chips_;
  std::optional<std::string> notice_;
  std::optional<Pending> pending_;
  std::optional<NodeId> focused_terminal_;
  bool window_active_ = true;
  std::optional<agent_sheet::AgentSheet> agent_sheet_;
  uint64_t sheet_openings_ = 0;
  // upkeep: the key rotation (heartbeat.cpp); the harvest's state.
  void rotate_keys(Clock::time_point now);
  void put_back_key(NodeId id, const Restart::Key& key);
  std::map<NodeId, Rotation> rotations_;
  std::vector<Clock::time_point> key_stamps_;
  std::map<NodeId, Clock::time_point> bell_flashes_;
  // The last snapshot of each terminal node, shared with paints under way.
  std::map<NodeId, std::shared_ptr<const term::snapshot::Snapshot>> snapshots_;
  // A redraw once a bell's flash has ended.
  std::optional<Clock::time_point> bell_redraw_;
  // ---- the jobs of machines, the host's copy, portals and arrangements,
  // made by make_machine_jobs (machine_jobs.cpp)
  void make_machine_jobs();
  std::unique_ptr<CanvasArrangements> arrangements_;
  std::unique_ptr<PortalNodes> portal_nodes_;
  std::unique_ptr<HostCopy> host_copy_;
  std::unique_ptr<CanvasMachines> machines_;
  std::unique_ptr<ServiceRestart> service_restart_;
  std::unique_ptr<Impl> impl_;
  // Last, as they hold references to the members above.
  std::unique_ptr<Files> files_;
  std::unique_ptr<Notes> notes_;
};

}  // namespace korvale_desktop::canvas
