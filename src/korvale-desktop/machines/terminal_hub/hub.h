#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "build_info/build_info.h"
#include "host_client/host_client_fwd.h"
#include "host_client/remote.h"
#include "host_wire/attention.h"
#include "host_wire/bridge.h"
#include "host_wire/canvas.h"
#include "host_wire/requests_fwd.h"
#include "korvale-desktop/desk/shared_state/guarded.h"
#include "korvale-desktop/machines/terminal_hub/job_fwd.h"
#include "korvale-desktop/machines/terminal_hub/remote_target.h"
#include "korvale-desktop/machines/terminal_hub/request_error.h"
#include "korvale-desktop/machines/terminal_hub/term_view.h"
#include "term/modes.h"

namespace sys {
class ThreadSet;
}
namespace korvale_desktop::machines::portal_frames {
class Portals;
}

// The desktop's handle on one host: its connection state, its terminals
// with their screen models, and the requests the desktop makes of it.
//
//   auto hub = TerminalHub::start(state_root, desktop_id, [&] { window.wake(); });
//   hub.job(job::Create{details});                    // the worker creates or adopts it
//   hub.send_input(details.key, "ls\r", false);       // never waits for the host
//   if (auto view = hub.view(details.key)) paint((*view)->lock()->model);
//
// One worker thread ("korvale-terminal-hub") owns the connection: it makes
// sure the local korvaled runs, connects, checks its version, starts one
// reader thread per host stream and serves the jobs. UI-side methods never
// talk to the host and never wait (any_running waits at most 3 s); what the
// threads change they announce through `wake`, called with no lock held.
//
// Locks: every field of Inner has its own mutex and an operation holds one
// at a time, except a view map before one view (`views` or `views_by_id`,
// then a view, never the reverse), marked_agents (`marks`, `views`,
// `launched_at`, in that order) and the input notice (`input_notice`, then
// `notices`).
namespace korvale_desktop::desk::askpass {
class AskpassServer;
}

namespace korvale_desktop::machines::terminal_hub {

using Wake = std::function<void()>;
using desk::shared_state::Guarded;
using host_client::HostClient;

namespace hub_state {
struct Starting {
  friend bool operator==(const Starting&, const Starting&) = default;
};
struct Connected {
  friend bool operator==(const Connected&, const Connected&) = default;
};
struct Failed {
  std::string text;
  friend bool operator==(const Failed&, const Failed&) = default;
};
}  // namespace hub_state

struct HubState : std::variant<hub_state::Starting, hub_state::Connected, hub_state::Failed> {
  using variant::variant;
  bool connected() const { return std::holds_alternative<hub_state::Connected>(*this); }
  // The failure text, or nothing.
  const std::string* failure() const {
    const auto* failed = std::get_if<hub_state::Failed>(this);
    return failed ? &failed->text : nullptr;
  }
};

// What the last failed start attempt learned of the local service.
namespace service_probe {
struct NotRunning {
  friend bool operator==(const NotRunning&, const NotRunning&) = default;
};
// A service holds the service lock but does not answer.
struct NotAnswering {
  std::optional<std::uint32_t> pid;
  friend bool operator==(const NotAnswering&, const NotAnswering&) = default;
};
}  // namespace service_probe

struct ServiceProbe : std::variant<service_probe::NotRunning, service_probe::NotAnswering> {
  using variant::variant;
};

// One running terminal of the host, as last listed.
struct ListedTerminal {
  std::string peer_id;
  std::optional<std::string> agent;
  std::optional<std::string> desktop;
  friend bool operator==(const ListedTerminal&, const ListedTerminal&) = default;
};

// A terminal the host runs now, as one look at its list saw it: what an
// offer to stop it names, and what the stop then acts on.
struct RunningTerminal {
  std::uint64_t terminal_id = 0;
  std::string peer_id;
  std::optional<std::string> agent;
  friend bool operator==(const RunningTerminal&, const RunningTerminal&) = default;
};

struct Listing {
  std::optional<std::uint64_t> host_epoch;
  std::vector<ListedTerminal> terminals;
  // Raised by every listing and every removal from it.
  std::uint64_t listings = 0;
  // The host reports each terminal's agent ("terminal_agents").
  bool agents_reported = false;
};

struct MarkedAgent {
  std::string peer_id;
  std::string agent;
  std::optional<std::uint64_t> launched_at_ms;
  friend bool operator==(const MarkedAgent&, const MarkedAgent&) = default;
};

// The failure shown while the worker waits, and the seconds to the next try.
struct RetryWait {
  std::string text;
  std::uint64_t seconds = 0;
  friend bool operator==(const RetryWait&, const RetryWait&) = default;
};

// What a remote hub serves: its machine, how ssh asks the user for
// passwords there (none: ssh never asks) and the broker that env belongs to
// (whose waiting prompts hold an attempt, and whose remembered answers an
// attempt's outcome settles), and the folder of this build's servers it
// installs there from (start-up's; none: none ship).
struct RemoteServed {
  RemoteTarget target;
  std::optional<host_client::remote::AskpassEnv> askpass;
  std::shared_ptr<const desk::askpass::AskpassServer> broker;
  std::optional<std::filesystem::path> servers;
};

struct KeptProbe {
  std::uint32_t pid = 0;
  Instant at;
};

// One item of a connection's input queue.
struct InputItem {
  std::uint64_t terminal_id = 0;
  std::string bytes;
  bool submit = false;
};
using InputQueue = std::shared_ptr<sys::Channel<InputItem>>;

// Why input did not reach a terminal: what the notice saying so waits on.
enum class InputCause : std::uint8_t {
  NotConnected,  // the hub had no connection; over once one is made
  TakenOver,     // another desktop drove the host; over once this one does
  Answered,      // the host said why; over when later input gets through
};

// The failure of input the user was last told of, while it still stands:
// it goes with its cause, or when a later input reaches the host.
struct InputNotice {
  std::optional<std::string> text;
  InputCause cause = InputCause::Answered;
  // The connection generation it was told for: told again for a new one.
  std::uint64_t generation = 0;
};

// The current connection, held weakly: it goes when its users are gone.
struct ClientSlot {
  std::uint64_t generation = 0;
  std::weak_ptr<HostClient> client;
};

// What a host has told of a watched checkout's moves over one connection:
// which connection, and how many moves so far. Equal tells mean no move
// in between.
struct CheckoutTold {
  std::uint64_t generation = 0;
  std::uint64_t moves = 0;
  friend bool operator==(const CheckoutTold&, const CheckoutTold&) = default;
};

// A layer's topology as this hub last recorded it, and whether the host
// has taken it. Only an accepted push counts: a failed one is sent again at
// the next sync, so a host never keeps rights the canvas took away.
struct RecordedTopology {
  enum class Push : std::uint8_t {
    Pending,
    Accepted,
    Failed
  };
  host_wire::bridge::Topology topology;
  Push push = Push::Pending;
};

// The answer of a service probe: the pid of the running service, none when
// none runs, or a text for the user when the check could not be made.
using ProbeResult = std::expected<std::optional<std::uint32_t>, std::string>;

// How the hub finds and judges the local service; the program fills it
// once at start-up.
struct HubConfig {
  // KORVALE_DAEMON_PATH as read at start-up; otherwise "korvaled" beside
  // the running program.
  std::optional<std::filesystem::path> daemon_path;
  // The version the service must have; any other is restarted once.
  std::string app_version{build_info::version()};
  // The default data folder after its redirect (service::default_root with
  // the variables start-up read), against which a found service is checked.
  std::optional<std::filesystem::path> default_data_dir;
};

// The shared state of one hub.
struct Inner {
  Inner(std::filesystem::path root, std::string desktop, Wake wake_fn);

  // ---- identity and channels, fixed at construction
  const std::string desktop_id;
  const std::filesystem::path state_root;
  const Wake wake;
  const std::shared_ptr<portal_frames::Portals> portals;
  Guarded<std::optional<JobChannel>> jobs;
  // Closed by the worker when it ends.
  std::shared_ptr<sys::Channel<int>> worker_ended;
  // The hub's threads: its worker and those of its connections (their
  // streams, input, portals, the task queue's poll). stop() joins them once
  // the worker has ended, so a stopped hub leaves none running.
  const std::shared_ptr<sys::ThreadSet> connection_threads;

  // ---- connection
  Guarded<HubState> state;
  // Connections that have ended; a connection's threads stop once it moved.
  std::atomic<std::uint64_t> generation{0};
  Guarded<ClientSlot> client;
  Guarded<std::optional<InputQueue>> input;
  std::atomic<bool> restarting{false};
  std::atomic<bool> take_over{true};
  std::atomic<bool> read_only{false};
  // While read-only: the host said the desktop driving it stopped reading
  // what it is sent (hung), so taking over is the way on.
  std::atomic<bool> driver_silent{false};
  std::atomic<bool> remote_hub{false};
  std::atomic<bool> federation{false};
  std::atomic<bool> relay_access{false};
  // Taken before `notices` when both are needed.
  Guarded<InputNotice> input_notice;

  // ---- the local service
  Guarded<std::optional<std::filesystem::path>> daemon_path;
  Guarded<std::optional<std::filesystem::path>> default_data_dir;  // HubConfig's
  Guarded<std::optional<std::uint32_t>> service_pid;
  Guarded<std::optional<std::string>> service_build;
  Guarded<std::optional<std::uint32_t>> restart_offer;
  Guarded<ServiceProbe> local_service;
  Guarded<std::optional<RetryWait>> retry;
  Guarded<std::optional<KeptProbe>> kept_probe;
  Guarded<std::vector<std::string>> notices;
  // Notices told before that no longer hold (a refusal the host took back).
  Guarded<std::vector<std::string>> withdrawn;
  // A remote hub's terminals of its last connection: one its next
  // connection does not find ran on a service that was restarted, and
  // starts again without its program and output.
  Guarded<std::set<std::string>> ran_before;
  Guarded<std::set<std::string>> running_at_connect;
  // This connection could not list the host's terminals.
  std::atomic<bool> listing_failed{false};
  // A census listing of this host is under way.
  std::atomic<bool> relisting{false};

  // ---- terminals and their views
  Guarded<std::map<std::string, SharedView>> views;
  Guarded<std::map<std::uint64_t, SharedView>> views_by_id;
  Guarded<Listing> listed;
  Guarded<std::vector<std::string>> launched;
  Guarded<std::map<std::string, std::uint64_t>> launched_at;
  Guarded<std::map<std::string, std::string>> marks;
  Guarded<std::set<std::string>> stopped;
  Guarded<std::set<std::string>> pending_close;
  Guarded<std::optional<std::string>> focused;

  // ---- host streams
  Guarded<std::map<std::string, host_wire::attention::Status>> attention;
  Guarded<std::set<std::string>> bells;
  Guarded<std::vector<std::pair<std::string, std::string>>> agent_sessions;
  // Every session each peer announced while this desktop heard it, in
  // order, kept (the usage panel counts a node's tokens over all of them).
  Guarded<std::map<std::string, std::vector<std::string>, std::less<>>> peer_sessions;
  // Grows with every session added there.
  std::atomic<std::uint64_t> peer_sessions_added{0};
  Guarded<std::set<std::string>> canvases;
  Guarded<std::vector<host_wire::canvas::IntentRequest>> intents;
  Guarded<std::vector<std::string>> open_urls;
  Guarded<std::vector<std::pair<std::string, std::uint64_t>>> note_changes;
  // Layers whose bridge kept an item for another machine since the canvas
  // carrying them last looked.
  Guarded<std::set<host_wire::bridge::LayerKey>> outbox_news;
  // The project folders whose checkout moves the host is asked to tell of,
  // each with 1 + the generation of the connection whose host agreed (0: none).
  Guarded<std::map<std::string, std::uint64_t>> checkouts;
  Guarded<std::map<std::string, std::vector<host_wire::bridge::QueuedTask>>> queued;
  Guarded<std::map<host_wire::bridge::LayerKey, RecordedTopology>> topologies;
  // The refusal last told for each layer whose bridge the host refused,
  // until a push of it is taken.
  Guarded<std::map<host_wire::bridge::LayerKey, std::string>> bridge_refusals;

  // ---- a remote machine (remote hubs only; written by the remote worker)
  Guarded<std::optional<RemoteServed>> remote;
  // Absent while connected, and always on the local hub.
  Guarded<std::optional<RemoteLink>> remote_link;
  // The target as the latest attempt installed and started it; never
  // cleared once set.
  Guarded<std::optional<RemoteTarget>> provisioned_target;
};

class TerminalHub {
 public:
  // A new hub state and the worker's end of its job channel; no worker.
  static std::pair<TerminalHub, JobReceiver> inner(std::filesystem::path state_root, std::string desktop_id, Wake wake);
  // The local hub with its worker running.
  static TerminalHub start(std::filesystem::path state_root, std::string desktop_id, Wake wake, HubConfig config = {});
  // A remote machine's hub with its worker ("korvale-remote-hub") and audit
  // ticker ("korvale-audit-mirror") running; `registered` sees the hub
  // before either thread starts. UI thread; never fails (a thread the
  // system refuses is missing, and that hub never connects).
  static TerminalHub start_remote(std::filesystem::path state_root, std::string desktop_id, RemoteServed served,
                                  Wake wake, const std::function<void(const TerminalHub&)>& registered = {});

  explicit TerminalHub(std::shared_ptr<Inner> inner) : inner_(std::move(inner)) {}
  Inner& shared() const { return *inner_; }
  const std::shared_ptr<Inner>& handle() const { return inner_; }
  portal_frames::Portals& portals() const { return *inner_->portals; }

  // Ends the hub's worker at the program's end (the service keeps running):
  // jobs are refused from now on, the connection is dropped, and the call
  // returns once the worker and every thread of its connections have ended
  // and been joined. Whoever made the hub calls it (its copies share it); a
  // thread still running after 10 s (a remote attempt that is slow to give
  // up) is let go and logged rather than holding up the quit.
  void stop() const;

  // Runs `body` on a thread of the hub, joined by stop(): work off the UI
  // thread that waits on the hub's answers, and so ends with the hub. Fails
  // once the hub has stopped, or when the system has no thread to give.
  std::expected<void, std::string> spawn(std::string name, std::move_only_function<void()> body) const;

  // ---- connection state
  const std::string& desktop_id() const;
  const std::filesystem::path& state_root() const;
  HubState state() const;
  // Raised as each connection ends: what was read under one connection is
  // stale once it moved.
  std::uint64_t generation() const;
  bool is_remote() const;
  // Another desktop drives the host, so this one only watches; `driver_silent`:
  // and that desktop stopped reading what it is sent.
  bool read_only() const;
  bool driver_silent() const;
  // The host relays between machines ("federation"), and lets this desktop
  // use that.
  bool federation() const;
  bool relay_access() const;
  // Not read-only, and the current connection takes writes.
  bool writable() const;
  // The user takes the host over from the desktop driving it.
  void take_over() const;
  // The connected service's pid; none unless connected.
  std::optional<std::uint32_t> service_pid() const;
  std::optional<std::string> service_build() const;
  // A remote hub's machine label; none for this computer's hub.
  std::optional<std::string> service_host() const;
  // The machine a remote hub serves; none for this computer's hub.
  std::optional<RemoteTarget> remote_target() const;
  // A remote hub's progress while it is not connected (see RemoteLink).
  std::optional<RemoteLink> remote_link() const { return inner_->remote_link.copy(); }
  // The target as installed and started there: its server is the path the
  // remote side runs. None until the first attempt got past installing.
  std::optional<RemoteTarget> provisioned_target() const { return inner_->provisioned_target.copy(); }
  std::optional<std::uint32_t> restart_offer() const;
  ServiceProbe local_service() const;
  std::optional<RetryWait> retry() const;
  std::vector<std::string> take_notices() const;
  // Notices told earlier that no longer hold: a canvas showing one takes it
  // down.
  std::vector<std::string> take_withdrawn() const;
  // The notice about input that did not reach a terminal, while it stands;
  // none once later input got through (a canvas then takes it down).
  std::optional<std::string> input_notice() const;

  // Queues a job for the worker; dropped when the hub takes none.
  void job(Job job) const;
  // Takes no more jobs: the worker ends after the ones queued.
  void refuse_jobs() const;

  // The user restarts the service (`force`: also while terminals run), or
  // ends one that does not answer; until the hub is connected again the
  // reconnect banner says "Restarting the terminal service…".
  void restart_service(bool force) const;
  void end_service(std::uint32_t pid) const;
  bool restarting() const { return inner_->restarting.load(); }

  // ---- the service probe (blocks: never on the UI thread)
  ProbeResult probe_service() const;
  void keep_probe(std::uint32_t pid) const;
  // The kept pid when it is less than 60 s old; empties the store.
  std::optional<std::uint32_t> take_kept_probe() const;

  // ---- terminals
  std::optional<SharedView> view(std::string_view key) const;
  term::Modes modes(std::string_view key) const;
  // Sends bytes already encoded for the terminal, of any length (the input
  // thread cuts long input into chunks that fit the wire); brings its view
  // back to the live screen. Input that does not reach the terminal is
  // reported once as a notice saying why, taken back by the next input that
  // does.
  void send_input(std::string_view key, std::string bytes, bool submit) const;
  // The terminal the canvas has focused (none: no terminal): only it may
  // store clipboard text through its output.
  void set_focused(std::optional<std::string> key) const;
  // The web address under a cell of the terminal, when it is one a browser
  // may be given (http or https).
  std::optional<std::string> link_at(std::string_view key, std::uint16_t row, std::uint16_t col) const;

  // ---- listing and closing
  Listing listed() const;
  // Lists the host's terminals afresh over the current connection, waiting
  // at most `limit` (blocks: never on the UI thread). Does nothing while
  // another such listing runs or without a connection; the answer is kept
  // only when no listing or removal changed the hub's listing meanwhile.
  void relist(std::chrono::milliseconds limit) const;
  bool relisting() const { return inner_->relisting.load(); }
  void close(std::string key) const;
  void replace(TermSpec details) const;
  // The user stopped the terminal: it is not started again by itself.
  void mark_stopped(std::string key) const;
  bool stopped(std::string_view key) const;
  // Started again: no longer stopped, or no longer closing.
  void unmark_stopped(std::string_view key) const;
  void unmark_closing(std::string_view key) const;
  // Stopped by the user, or closing: on its way out.
  bool leaving(std::string_view key) const;

  // ---- attention and bells
  std::optional<host_wire::attention::Status> attention(std::string_view key) const;
  bool bell_pending(std::string_view key) const;
  void clear_bell(std::string_view key) const;

  // ---- canvases
  void register_canvas(std::string layer_prefix) const;
  void unregister_canvas(std::string_view layer_prefix) const;
  void mark_agent(std::string key, std::string agent) const;
  void unmark_agent(std::string_view key) const;
  std::vector<MarkedAgent> marked_agents() const;
  bool marked(std::string_view key) const;
  std::vector<host_wire::bridge::QueuedTask> queued(std::string_view layer_prefix) const;
  // The intents, note changes, launches and agent sessions of one canvas
  // layer, in arrival order; the others stay.
  std::vector<host_wire::canvas::IntentRequest> take_intents(std::string_view layer_prefix) const;
  std::vector<std::uint64_t> take_note_changes(std::string_view layer_prefix) const;
  std::vector<std::string> take_launched(std::string_view layer_prefix) const;
  std::vector<std::pair<std::string, std::string>> take_agent_sessions(std::string_view layer_prefix) const;
  // The sessions a peer announced so far, oldest first (not taken).
  std::vector<std::string> sessions_of(std::string_view peer) const;
  // Grows whenever a peer announces a session it had not before: what
  // sessions_of says has changed.
  std::uint64_t sessions_added() const;
  std::vector<std::string> take_open_urls() const;
  // Whether the host told of an item the layer's bridge kept for another
  // machine since the last call (then forgotten): a relay pass is due.
  bool take_outbox_news(const host_wire::bridge::LayerKey& layer) const;
  // News for the layer's relay from this side (a git run that held its
  // items ended): taken as a bridge's word is, and the window woken. Any
  // thread.
  void tell_outbox_news(const host_wire::bridge::LayerKey& layer) const;
  // Asks the host, now and on every later connection, to tell of each move
  // of the checkout of project folder `root`. Any thread; once per root.
  void watch_checkout(const std::string& root) const;
  // What this connection's host told of the checkout's moves; none while
  // it has not agreed to tell (not connected, not asked yet, or a host too
  // old to tell).
  std::optional<CheckoutTold> checkout_told(const std::string& root) const;
  // Called when a connection starts, before it counts as connected: the
  // watches are asked of the new host.
  void watch_checkouts_again(HostClient& client, std::uint64_t generation) const;

  // ---- requests
  void bridge_sync(host_wire::bridge::Topology topology) const;
  // Forgets the topologies recorded for a canvas that is removed.
  void forget_topologies(std::string_view workspace, std::string_view canvas) const;
  sys::OneShot<Outcome<std::optional<std::string>>> login_path() const;
  sys::OneShot<Outcome<std::optional<host_wire::files::Reply>>> files(host_wire::files::Request request) const;
  sys::OneShot<Outcome<std::vector<host_wire::attention::JournalEntry>>> journal(std::uint64_t since_ms) const;
  sys::OneShot<RequestOutcome<host_wire::workspace::Loaded>> workspace_load(std::string workspace_id) const;
  sys::OneShot<Outcome<RelayReply>> relay(RelayCall call) const;
  // Whether a terminal of the layer still runs; true also when the host
  // gives no answer within 3 s. Blocks.
  bool any_running(std::string_view layer_prefix) const;
  // The terminals of the layer that run now; none when the host gives no
  // answer within 3 s. Blocks.
  std::optional<std::vector<RunningTerminal>> running_in(std::string_view layer_prefix) const;
  // For each terminal, whether a job its shell started holds it (see
  // job::ForegroundJobs); the window is woken when the answer is there.
  sys::OneShot<std::map<std::string, bool>> foreground_jobs(std::vector<std::string> keys) const;

 private:
  std::shared_ptr<Inner> inner_;
};

// Appends a notice for the user and wakes the window.
void tell(Inner& inner, std::string text);
// A notice told before no longer holds: one no canvas took yet is dropped,
// and canvases showing it take it down.
void withdraw(Inner& inner, const std::string& text);

}  // namespace korvale_desktop::machines::terminal_hub
