#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bridge_core/stamper.h"
#include "host_wire/attention.h"
#include "host_wire/bridge.h"
#include "host_wire/canvas.h"
#include "korvale-desktop/machines/terminal_hub/hub_fwd.h"
#include "korvale-desktop/machines/terminal_hub/hub_types.h"
#include "korvale-desktop/machines/terminal_hub/job_fwd.h"

namespace sys {
class ThreadSet;
}
namespace korvale_desktop::machines::portal_frames {
class Portals;
}

// The shared state of one hub, for the hub's own threads and methods only:
// no code outside terminal_hub/ includes it (tests set it through
// testing/hub_stage.h).
//
// Locks: every field of Inner has its own mutex and an operation holds one
// at a time, except a view map before one view (`views` or `views_by_id`,
// then a view, never the reverse), marked_agents (`marks`, `views`,
// `launched_at`, in that order) and the input notice (`input_notice`, then
// `notices`).
namespace korvale_desktop::machines::terminal_hub {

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

// The terminals a connection's service had, known by that service's epoch:
// the next connection, to another service, finds them ended with it.
struct ServiceTerminals {
  std::optional<std::uint64_t> epoch;
  std::set<std::string> keys;
};

// The current connection, held weakly: it goes when its users are gone.
struct ClientSlot {
  std::uint64_t generation = 0;
  std::weak_ptr<HostClient> client;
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
  // The last connection's service's terminals (its listing and the views
  // this hub attached), and those a connection to a new service found
  // gone with the old one, until taken.
  Guarded<ServiceTerminals> last_service;
  Guarded<std::set<std::string>> lost_with_service;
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
  // The layers this desktop attends, each with the stamps of its crossings
  // (none: unstamped).
  Guarded<std::map<host_wire::bridge::LayerKey, std::shared_ptr<bridge_core::relay::Stamper>>> attended;
  // The layers whose attendance the current connection's host is to be
  // told of (it is told how each stands when it takes it); none while
  // not connected.
  Guarded<std::shared_ptr<sys::Channel<host_wire::bridge::LayerKey>>> attend_tells;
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

// The hub's state: the hub's own threads and methods reach it so.
const std::shared_ptr<Inner>& state_of(const HubConnection& hub);
inline Inner& shared(const HubConnection& hub) { return *state_of(hub); }

// Queues a job for the worker; dropped when the hub takes none.
void send_job(Inner& inner, Job job);
// Appends a notice for the user and wakes the window.
void tell(Inner& inner, std::string text);
// A notice told before no longer holds: one no canvas took yet is dropped,
// and canvases showing it take it down.
void withdraw(Inner& inner, const std::string& text);

}  // namespace korvale_desktop::machines::terminal_hub
