/*
 * Gives a test references straight into the Inner that a hub shares with its worker side, and
 * passes its event methods on to the free functions of that side. What is set through an accessor
 * is what the hub's own code reads next, since stage and hub work on one Inner. The methods are
 * const yet hand out mutable references, because constness of the stage does not reach through its
 * shared_ptr.
 */
#include "korvale-desktop/machines/terminal_hub/testing/hub_stage.h"

#include "korvale-desktop/machines/terminal_hub/hub_inner.h"
#include "korvale-desktop/machines/terminal_hub/job.h"
#include "korvale-desktop/machines/terminal_hub/worker.h"

namespace korvale_desktop::machines::terminal_hub::testing {

// Shares ownership of the hub's state, so the stage can be a temporary: a reference got from it
// stays good as long as the hub or another stage holds the same Inner.
HubStage::HubStage(const HubConnection& hub) : inner_(state_of(hub)) {}

Guarded<HubState>& HubStage::state() const { return inner_->state; }
// HubSource::call compares this with the generation in the client slot: with 3 in the slot and 4
// stored here, it answers "not connected".
std::atomic<std::uint64_t>& HubStage::generation() const { return inner_->generation; }
std::atomic<bool>& HubStage::read_only() const { return inner_->read_only; }
std::atomic<bool>& HubStage::driver_silent() const { return inner_->driver_silent; }
std::atomic<bool>& HubStage::take_over() const { return inner_->take_over; }
std::atomic<bool>& HubStage::federation() const { return inner_->federation; }
std::atomic<bool>& HubStage::restarting() const { return inner_->restarting; }
Guarded<std::optional<JobChannel>>& HubStage::jobs() const { return inner_->jobs; }
void HubStage::send(Job job) const { send_job(*inner_, std::move(job)); }
// Dereferences a pointer kept in Inner, so it must be set before this is called.
sys::ThreadSet& HubStage::connection_threads() const { return *inner_->connection_threads; }
// The reference is to the shared_ptr itself, so a test can put another channel in its place; no
// guard covers that swap.
std::shared_ptr<sys::Channel<int>>& HubStage::worker_ended() const { return inner_->worker_ended; }
Guarded<std::optional<InputQueue>>& HubStage::input() const { return inner_->input; }
// The namespace is spelled out because the member of the same name hides the free function here.
void HubStage::reset_connection() const { terminal_hub::reset_connection(*inner_); }

Guarded<ServiceProbe>& HubStage::local_service() const { return inner_->local_service; }
Guarded<std::optional<RetryWait>>& HubStage::retry() const { return inner_->retry; }
Guarded<std::optional<KeptProbe>>& HubStage::kept_probe() const { return inner_->kept_probe; }
Guarded<std::vector<std::string>>& HubStage::notices() const { return inner_->notices; }
std::atomic<bool>& HubStage::remote_hub() const { return inner_->remote_hub; }
Guarded<std::optional<RemoteServed>>& HubStage::remote() const { return inner_->remote; }
Guarded<std::optional<RemoteLink>>& HubStage::remote_link() const { return inner_->remote_link; }

Guarded<std::map<std::string, SharedView>>& HubStage::views() const { return inner_->views; }
Guarded<Listing>& HubStage::listed() const { return inner_->listed; }
Guarded<std::vector<std::string>>& HubStage::launched() const { return inner_->launched; }
Guarded<std::set<std::string>>& HubStage::stopped() const { return inner_->stopped; }
void HubStage::fail_input(std::uint64_t generation, std::string text) const {
  // The cause stays at its default, InputCause::Answered, so a notice of another cause cannot be
  // raised through this method.
  report_input_failure(*inner_, generation, std::move(text));
}
void HubStage::input_delivered() const { terminal_hub::input_delivered(*inner_); }

// Runs on the calling thread, with no receiver or generation involved.
void HubStage::hear(host_wire::attention::AttentionUpdate update) const { apply_attention(*inner_, std::move(update)); }
Guarded<std::vector<std::pair<std::string, std::string>>>& HubStage::agent_sessions() const {
  return inner_->agent_sessions;
}
Guarded<std::set<std::string>>& HubStage::canvases() const { return inner_->canvases; }
Guarded<std::vector<host_wire::canvas::IntentRequest>>& HubStage::intents() const { return inner_->intents; }
Guarded<std::vector<std::pair<std::string, std::uint64_t>>>& HubStage::note_changes() const {
  return inner_->note_changes;
}
Guarded<std::map<std::string, std::vector<host_wire::bridge::QueuedTask>>>& HubStage::queued() const {
  return inner_->queued;
}
Guarded<std::map<host_wire::bridge::LayerKey, RecordedTopology>>& HubStage::topologies() const {
  return inner_->topologies;
}
Guarded<std::map<host_wire::bridge::LayerKey, std::shared_ptr<bridge_core::relay::Stamper>>>& HubStage::attended()
    const {
  return inner_->attended;
}
Guarded<std::shared_ptr<sys::Channel<host_wire::bridge::LayerKey>>>& HubStage::attend_tells() const {
  return inner_->attend_tells;
}

}  // namespace korvale_desktop::machines::terminal_hub::testing
