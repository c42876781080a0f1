#pragma once

#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "bridge_core/crossing/federation.h"
#include "bridge_core/host.h"
#include "bridge_core/observer.h"
#include "bridge_core/outcome.h"
#include "bridge_core/tasks/tasks.h"
#include "bridge_wire/envelope.h"
#include "bridge_wire/note.h"
#include "bridge_wire/peer.h"
#include "host_wire/bridge.h"
#include "host_wire/canvas.h"

// The bridge of one canvas layer: who its peers are and how they prove it,
// the layer's tasks, and the waits, canvas intents and forwarded requests in
// flight. A single-threaded object: the server holds the layer's lock for
// every call, and no call waits; whatever takes time is an Outcome the
// server carries out with the lock released.
namespace bridge_core {

namespace hw = host_wire::bridge;
namespace bw = bridge_wire;

class Bridge {
 public:
  // `endpoint` is the layer's socket file name, answered to identify;
  // `tasks` a store already resumed for this run.
  Bridge(std::string endpoint, hw::Topology topology, tasks::TaskStore tasks);
  ~Bridge();
  Bridge(Bridge&&) noexcept;
  Bridge& operator=(Bridge&&) noexcept;

  // ---- the layer and its peers -------------------------------------------

  const std::string& endpoint() const { return endpoint_; }
  // The layer's text form ("workspace:canvas[@layer]"), for audit records.
  std::string canvas_name() const;
  const hw::Topology& topology() const { return topology_; }
  // A newer topology from the desktop; call tell() afterwards.
  void set_topology(hw::Topology topology) { topology_ = std::move(topology); }

  // Tokens are secrets of at least 32 characters (128 random bits as hex);
  // a shorter one is not registered and false is returned.
  static constexpr size_t kShortestToken = 32;
  bool set_token(uint64_t node, std::string token);
  void forget_token(uint64_t node);
  // The node id of a terminal of the topology whose registered token
  // matches, compared in constant time; nothing otherwise.
  std::optional<uint64_t> authenticate(const bw::WireAuth& auth) const;

  // The first topology agent with this node id.
  const hw::AgentPeer* agent(uint64_t node) const;
  // Its display name, or "terminal-<n>".
  std::string label(uint64_t node) const;
  // The label with "(on <machine>)" for an agent of another machine.
  std::string label_with_machine(uint64_t node) const;
  // The canvas's names of the agents an answer's rows name, by peer id
  // (an id of no agent on the canvas gets none).
  bw::Names names_in(const bw::WireResponse::TaskResult& answer) const;
  bw::Names names_in(const bw::WireResponse::Tasks& answer) const;
  bool connected(uint64_t a, uint64_t b, hw::ConnectionKind kind) const;
  std::vector<const hw::AgentPeer*> connected_agents(uint64_t peer) const;
  std::vector<bw::ConnectedNoteSummary> connected_notes(uint64_t peer) const;
  std::vector<bw::ConnectedPortalSummary> connected_portals(uint64_t peer) const;
  bw::PeerSummary summary(const hw::AgentPeer& agent) const;
  // Whether the bridge types into this terminal: a topology agent running a
  // known program that is not a plain shell.
  bool types_into(uint64_t node) const;

  // ---- relaying and queues ------------------------------------------------

  // Something collected this layer's outbox lately; kept by the host.
  void set_relaying(bool relaying) { relayed_ = relaying; }
  bool relayed() const { return relayed_; }
  const std::vector<hw::OutboxItem>& outbox() const { return tasks_.outbox; }
  // The pending tasks between two terminals, for the desktop's queue view,
  // and those carried to another machine whose result has not come back.
  std::vector<hw::QueuedTask> queued() const;
  // Why items for a machine cannot go out now; no note clears it.
  void set_machine_note(std::string machine, std::optional<std::string> note);

  // ---- change flags (the server's settle step) ------------------------------

  const tasks::TaskStore& tasks() const { return tasks_; }
  // Marks the store changed: to be saved, and the observer to be told.
  void dirty();
  // Tells the observer, then gives and clears the save-needed flag.
  bool take_tasks_dirty();
  void mark_tasks_dirty() { dirty(); }
  void set_unsaved(bool failed) { unsaved_ = failed; }
  bool unsaved() const { return unsaved_; }
  // An intent answer arrived since the last call.
  bool take_intents_dirty();

  // What changed in the tasks since they were last saved.
  tasks::Change tasks_change() const { return tasks_.pending_change(); }
  // Whether the answer now being made confirms some of those changes: they
  // must be on disk before it goes.
  bool change_awaits_disk() const { return tasks_.changed_since_savepoint(); }
  // The change is on disk.
  void change_saved() { tasks_.written(); }
  // Its save failed. What the answer was to confirm is taken back (a new
  // task already typed into its recipient's terminal is withdrawn there);
  // the rest stays to be saved with the next change.
  void change_not_saved(BridgeHost& host);

  // ---- the task observer ----------------------------------------------------

  // Attaches the observer; the tasks that exist now count as told, and open
  // tasks of earlier runs are reported once as ended with their session.
  void set_observer(std::unique_ptr<observer::TaskObserver> observer, uint64_t now_ms);
  // Reports every task change since the last call.
  void tell();

  // ---- requests ---------------------------------------------------------------

  // Checks, authenticates and dispatches one request.
  Outcome handle(BridgeHost& host, const bw::WireRequest& request);
  Outcome roster(uint64_t peer) const;
  // A note or portal the peer names and is connected to, or the refusal.
  std::expected<const hw::NotePeer*, Outcome> note(uint64_t peer, std::string_view selector) const;
  std::expected<const hw::PortalPeer*, Outcome> portal(uint64_t peer, std::string_view selector) const;

  // ---- sending ----------------------------------------------------------------

  struct Links {
    std::optional<std::string> rework_of;
    std::optional<std::string> replaces;
  };
  Outcome send_task(BridgeHost& host, uint64_t sender, std::string_view recipient, const std::string& prompt,
                    const std::optional<std::string>& key, const std::optional<bw::TaskContract>& contract,
                    const Links& links);
  // The connected agent a selector (peer id or display name) names.
  std::expected<uint64_t, Outcome> resolve_agent(uint64_t sender, std::string_view selector) const;
  // A free connected agent of the recipient's role to take its task now.
  std::optional<uint64_t> stand_in(BridgeHost& host, uint64_t sender, uint64_t recipient) const;
  Outcome missing_task(std::string_view id) const;

  // ---- results, waits and cancelling ---------------------------------------

  // Hands the peer its oldest pending task: delivered to it from now on,
  // unless the answer that carries it never reaches the asker (take_back).
  std::optional<bw::TaskDelivery> poll_next_task(BridgeHost& host, uint64_t peer);
  // A task poll_next_task handed out, with what its delivery changed.
  struct Handed {
    std::string task_id;
    std::string recipient;
    std::optional<uint64_t> delivered_at_ms;
    std::optional<uint64_t> delivered_run;
    bool typed_into_a_turn = false;
    bool typed = false;
  };
  // The task the last poll_next_task handed out, once.
  std::optional<Handed> take_handed() { return std::exchange(handed_, std::nullopt); }
  // The answer that handed the task out did not reach its asker (the
  // asker went away): nobody has it, so it is pending again, as it was,
  // for the recipient's next ask. Nothing once anything else changed it.
  void take_back(const Handed& handed);
  Outcome submit_result(BridgeHost& host, uint64_t submitter, std::string_view task_id, const std::string& content,
                        bool failed);
  bool echoes_result(uint64_t node, std::string_view task_id) const;
  Outcome wait_result(uint64_t peer, std::string_view task_id, uint64_t timeout_ms);
  std::optional<bw::TaskResult> poll_result(uint64_t peer, std::string_view task_id);
  void wait_started(const std::string& task_id);
  void wait_ended(const std::string& task_id);
  // What the sender waiting on an open task hears when what the task waits
  // on changed since the sender last heard: its recipient waits on a
  // question or stopped without a result, its terminal is not running, it
  // cannot take the task, its machine cannot be reached, or it goes on
  // again. Nothing while things stand as the sender last heard (at the
  // first call, as the answer to its sending told it).
  struct WaitNews {
    std::string line;       // the words for people
    bw::Standing standing;  // what a tool decides from
    friend bool operator==(const WaitNews&, const WaitNews&) = default;
  };
  std::optional<WaitNews> wait_news(BridgeHost& host, std::string_view task_id);
  Outcome cancel_task(BridgeHost& host, uint64_t sender, std::string_view task_id,
                      const std::optional<std::string>& reason);

  struct Stopped {
    std::vector<std::string> ids;               // the root first, then its open hand-offs
    std::optional<bw::TaskResult> root_result;  // absent when the root was not found
  };
  using Notice = std::function<std::string(std::string_view task_id)>;
  Stopped stop_chain(BridgeHost& host, std::string_view root, const std::string& text, tasks::CancelReason reason,
                     const Notice& notice);
  void supersede(BridgeHost& host, uint64_t sender, std::string_view old_id, std::string_view new_id);

  // ---- the periodic pass ------------------------------------------------------

  // Expiry, deliveries whose program ended (or restarted), held deliveries,
  // reroutes and the forwarding steps; the number of tasks and requests it
  // changed.
  size_t tick(BridgeHost& host);

  // ---- canvas intents ---------------------------------------------------------

  Outcome canvas_command(BridgeHost& host, uint64_t requester, const bw::WireCommand& command);
  std::optional<bw::WireResponse> poll_intent(const std::string& id);
  void complete_intent(const std::string& id, host_wire::canvas::IntentOutcome outcome);
  bw::WireResponse abandon_intent(const std::string& id);
  std::expected<uint64_t, Outcome> within_reach(uint64_t requester, std::string_view selector) const;

  // ---- other machines ---------------------------------------------------------

  federation::AcceptResult accept_forwarded(BridgeHost& host, std::string_view from_host, const hw::OutboxItem& item);
  bool ack_forwarded(std::string_view id);
  bool reject_forwarded(BridgeHost& host, std::string_view id, std::string_view reason);
  // Sends a finished task's result back to the machine it came from, or
  // withdraws the task item of one that never left.
  void settle_forwarded(std::string_view task_id);

  std::optional<std::string> remote_target(uint64_t requester, const bw::WireCommand& command) const;
  Outcome forward_request(uint64_t requester, const std::string& machine, const bw::WireCommand& command);
  std::optional<bw::WireResponse> poll_reply(const std::string& id);
  bw::WireResponse abandon_reply(const std::string& id);
  Outcome run_here(BridgeHost& host, uint64_t requester, const bw::WireCommand& command);
  void answer_request(BridgeHost& host, const std::string& to, const std::string& request_id, uint64_t requester,
                      const bw::WireCommand& command);
  Outcome not_across_machines(uint64_t node) const;

  // ---- hooks --------------------------------------------------------------------

  std::optional<std::string> subagent_refusal(const bw::WireAuth& auth, std::string_view payload) const;

 private:
  // "<label> has no running terminal" and how it runs again.
  std::string not_running(uint64_t node) const;
  void add_name(bw::Names& names, const std::string& peer_id) const;
  // The handlers of the command table (handle.cpp).
  friend struct CommandHandlers;

  struct Told {
    bool delivered = false;
    bool finished = false;
    bool superseded = false;
    friend bool operator==(const Told&, const Told&) = default;
  };
  static Told told_of(const tasks::TaskRecord& record);
  observer::TaskEvent event(const tasks::TaskRecord& record, observer::TaskEventKind kind, uint64_t at) const;

  // Every text the bridge types goes through here, cleaned of control
  // characters, and only into a ready prompt (at_ready_prompt): anywhere
  // else it is refused as held.
  HostResult type_into(BridgeHost& host, uint64_t node, std::string_view text, bool submit);
  // types_into(n) and a running terminal.
  bool typeable(BridgeHost& host, uint64_t node) const;
  // The one test before anything is typed into an agent: typeable, and its
  // program has shown its ready prompt for kSteadyPromptMs by the host's
  // word. Text typed anywhere else answers what the program asks (a folder
  // to trust, a sign-in), fills its field (a key to enter) or is lost while
  // it starts again; a moment's quiet is no prompt.
  bool at_ready_prompt(BridgeHost& host, uint64_t node) const;
  // A notice for an agent (a result, a task it should stop on): typed now
  // at its ready prompt, else kept and typed by the tick once the prompt
  // stands, each at a prompt of its own and in the order given; dropped
  // when the program it was for has ended.
  void notify(BridgeHost& host, uint64_t node, std::string text, bool submit);
  // The tick's step that types the kept notices in.
  void type_kept(BridgeHost& host);
  // A program that has only just started, or works with no hook yet, has
  // not come to its prompt: a task held for it is said to wait for its
  // start (tick.cpp).
  bool past_its_start(BridgeHost& host, uint64_t node) const;
  std::optional<std::string> kind_of(uint64_t node) const;
  // What an open task waits on now and the line that says it
  // (wait_news.cpp): no standing for a state that changes nothing the
  // sender heard last; a question's id tells one question from the next.
  struct WaitState {
    std::optional<bw::Standing> standing;
    std::string question;
    std::string line;
  };
  WaitState wait_state(BridgeHost& host, const tasks::TaskRecord& record) const;
  bw::TaskResult failed_result(const tasks::TaskRecord& record, std::string content, uint64_t now) const;

  Outcome dispatch(BridgeHost& host, uint64_t peer, const bw::WireCommand& command);
  Outcome list_tasks(uint64_t peer) const;
  Outcome terminal_input(BridgeHost& host, uint64_t peer, const bw::WireCommand::TerminalInput& command);
  Outcome open_url(BridgeHost& host, uint64_t peer, const std::string& address);
  Outcome portal_op(uint64_t peer, const bw::WireCommand::Portal& command) const;
  std::optional<Outcome> check_links(uint64_t sender, const Links& links) const;
  // The text that delivers a task to `target`: the task as the sender's
  // words, then the withdrawal there of tasks a cancel left in the
  // program's history (withdrawals.cpp).
  std::string task_text(BridgeHost& host, const bw::TaskDelivery& delivery, std::string_view sender_label,
                        std::optional<uint32_t> round_limit, uint64_t target) const;
  // The open tasks of the terminal's program whose turn was cancelled and
  // stays in its history as a prompt with no word of the cancel: a program
  // that keeps such prompts, now at its prompt after an interruption.
  std::vector<std::string> cancelled_tasks(BridgeHost& host, uint64_t node) const;
  // Types a new task into `target`; false when the host failed.
  bool deliver(BridgeHost& host, tasks::TaskRecord& record, uint64_t target, std::string_view sender_label,
               uint64_t now);
  // The record went into (or, with `typed` false, was taken by) the
  // terminal of `node` as it runs now.
  static void delivered(BridgeHost& host, tasks::TaskRecord& record, uint64_t node, uint64_t now, bool typed);
  Outcome hand_out(BridgeHost& host, uint64_t requester, host_wire::canvas::CanvasIntent intent, uint64_t limit_ms);
  Outcome note_read(BridgeHost& host, uint64_t requester, std::string_view selector);
  using NoteChange = std::function<std::expected<std::string, Outcome>(std::string current)>;
  Outcome note_change(BridgeHost& host, uint64_t requester, std::string_view selector, const NoteChange& change);
  Outcome screen(BridgeHost& host, uint64_t requester, std::string_view selector);

  size_t expire_overdue(BridgeHost& host);
  size_t fail_ended_deliveries(BridgeHost& host);
  size_t deliver_held(BridgeHost& host);
  size_t reroute_held(BridgeHost& host);
  size_t fail_lost_forwards(BridgeHost& host);
  size_t fail_departed_forwards(BridgeHost& host);
  size_t deliver_forwarded(BridgeHost& host);
  size_t run_requests(BridgeHost& host);
  federation::AcceptResult accept_task(BridgeHost& host, std::string_view from_host, const hw::forwarded::Task& task);
  federation::AcceptResult accept_request(BridgeHost& host, std::string_view from_host, const hw::OutboxItem& item,
                                          const hw::forwarded::Request& request);
  federation::AcceptResult accept_result(BridgeHost& host, std::string_view from_host,
                                         const hw::forwarded::Result& result);
  // Queues an item unless its frame could never be carried; false then.
  bool queue_if_fits(hw::OutboxItem item);

  std::string endpoint_;
  hw::Topology topology_;
  std::unordered_map<uint64_t, std::string> tokens_;
  // Notices waiting for their agent's ready prompt, by node, oldest first,
  // each with the start of the terminal it was for.
  struct KeptText {
    std::optional<uint64_t> run;
    std::string text;
    bool submit = false;
  };
  std::unordered_map<uint64_t, std::deque<KeptText>> kept_;
  tasks::TaskStore tasks_;
  std::unordered_map<std::string, std::string> machine_notes_;
  std::unordered_map<std::string, unsigned> waiters_;
  // By task id, the key of the state its waiting sender last heard of, and
  // the line it heard last.
  struct Heard {
    std::string key;
    std::string line;
  };
  std::unordered_map<std::string, Heard> wait_heard_;
  std::unordered_map<std::string, std::optional<host_wire::canvas::IntentOutcome>> intents_;
  std::unordered_map<std::string, std::optional<bw::WireResponse>> replies_;
  std::unique_ptr<observer::TaskObserver> observer_;
  std::unordered_map<std::string, Told> told_;
  std::optional<Handed> handed_;
  uint64_t intent_seq_ = 0;
  uint64_t request_counter_ = 0;
  bool tasks_dirty_ = false;
  bool intents_dirty_ = false;
  bool relayed_ = false;
  bool unsaved_ = false;
  bool changed_ = false;
};

// The texts the bridge answers with more than once.
inline constexpr std::string_view kIntentTimedOut =
    "Korvale did not apply the change in time; is this canvas open in the app?";
// Why a task for an agent waits: nothing runs in its terminal.
inline constexpr std::string_view kNotRunningHold = "its terminal is not running";
// Why a task for an agent waits: its program has not reached its prompt yet,
// and its first questions (a folder to trust, a sign-in) may come first.
inline constexpr std::string_view kStartingHold = "it is still starting";
// Why a task for an agent waits: its program does not show its ready
// prompt now (it works, or draws something else there).
inline constexpr std::string_view kNotAtPromptHold = "it is not at its prompt";
// How long a program's ready prompt has stood before anything is typed
// into it: the host's rule, which desktops follow too.
using host_wire::attention::kSteadyPromptMs;

}  // namespace bridge_core
