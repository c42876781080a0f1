#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "korvale-desktop/machines/terminal_hub/hub.h"

namespace sys {
class ThreadSet;
}

// A test's hand on a hub's state: it sets what the worker and the host's
// streams would have set, and reads what the hub recorded, each by name,
// without a worker or a host.
//
//   stage_of(hub).state().set(hub_state::Connected{});
//   stage_of(hub).hear({peer, host_wire::attention::event::Bell{}});
namespace korvale_desktop::machines::terminal_hub::testing {

class HubStage {
 public:
  explicit HubStage(const HubConnection& hub);

  // ---- connection
  Guarded<HubState>& state() const;
  // Raising it ends the current connection's generation.
  std::atomic<std::uint64_t>& generation() const;
  std::atomic<bool>& read_only() const;
  std::atomic<bool>& driver_silent() const;
  std::atomic<bool>& take_over() const;
  std::atomic<bool>& federation() const;
  std::atomic<bool>& restarting() const;
  Guarded<std::optional<JobChannel>>& jobs() const;
  // Queues a job as the hub's own threads do, for the jobs no face sends.
  void send(Job job) const;
  std::shared_ptr<sys::Channel<int>>& worker_ended() const;
  Guarded<std::optional<InputQueue>>& input() const;
  // The threads of the hub's connections, joined by stop().
  sys::ThreadSet& connection_threads() const;
  // The worker's hold on a connection let go, as when its host hangs up.
  void reset_connection() const;

  // ---- the local service and a remote machine
  Guarded<ServiceProbe>& local_service() const;
  Guarded<std::optional<RetryWait>>& retry() const;
  Guarded<std::optional<KeptProbe>>& kept_probe() const;
  Guarded<std::vector<std::string>>& notices() const;
  std::atomic<bool>& remote_hub() const;
  Guarded<std::optional<RemoteServed>>& remote() const;
  Guarded<std::optional<RemoteLink>>& remote_link() const;

  // ---- terminals
  Guarded<std::map<std::string, SharedView>>& views() const;
  Guarded<Listing>& listed() const;
  Guarded<std::vector<std::string>>& launched() const;
  Guarded<std::set<std::string>>& stopped() const;
  // Input that did not reach the host, and input that then did.
  void fail_input(std::uint64_t generation, std::string text) const;
  void input_delivered() const;

  // ---- what the host's streams tell
  // One update of the attention stream, as its reader applies it.
  void hear(host_wire::attention::AttentionUpdate update) const;
  Guarded<std::vector<std::pair<std::string, std::string>>>& agent_sessions() const;
  Guarded<std::set<std::string>>& canvases() const;
  Guarded<std::vector<host_wire::canvas::IntentRequest>>& intents() const;
  Guarded<std::vector<std::pair<std::string, std::uint64_t>>>& note_changes() const;
  Guarded<std::map<std::string, std::vector<host_wire::bridge::QueuedTask>>>& queued() const;
  Guarded<std::map<host_wire::bridge::LayerKey, RecordedTopology>>& topologies() const;
  // The layers this desktop attends, each with its stamps (none: unstamped),
  // and those whose attendance the connection's host is to be told of.
  Guarded<std::map<host_wire::bridge::LayerKey, std::shared_ptr<bridge_core::relay::Stamper>>>& attended() const;
  Guarded<std::shared_ptr<sys::Channel<host_wire::bridge::LayerKey>>>& attend_tells() const;

 private:
  std::shared_ptr<Inner> inner_;
};

inline HubStage stage_of(const HubConnection& hub) { return HubStage{hub}; }

}  // namespace korvale_desktop::machines::terminal_hub::testing
