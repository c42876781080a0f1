/*
 * Builds the topologies and tokens bridge tests start from, and two fakes the test can steer while
 * the bridge uses them. The observer shares its event list and active flag through pointers. The
 * portal runner counts an operation as started, parks it while gated, and counts it as finished
 * after release().
 */
#include "bridge_core/testing/fixtures.h"

#include <fmt/format.h>

namespace bridge_core_testing {

hw::LayerKey test_layer() { return {"ws", "cv", "base"}; }

hw::AgentPeer agent(uint64_t node, std::string name, std::optional<std::string> program,
                    std::optional<std::string> role, bool orchestrator, std::optional<std::string> host) {
  // The peer takes role before program, the reverse of this function's parameters. Both are
  // optional strings, so swapping them would still compile.
  return hw::AgentPeer{node, std::move(name), std::move(role), std::move(program), orchestrator, std::move(host)};
}

hw::Edge peer_edge(uint64_t a, uint64_t b) { return {a, b, hw::ConnectionKind::Peer}; }
hw::Edge note_edge(uint64_t agent, uint64_t note) { return {agent, note, hw::ConnectionKind::Context}; }
hw::Edge portal_edge(uint64_t agent, uint64_t portal) { return {agent, portal, hw::ConnectionKind::Portal}; }

hw::Topology topology(std::vector<hw::AgentPeer> agents, std::vector<hw::Edge> edges, std::vector<hw::NotePeer> notes,
                      std::vector<hw::PortalPeer> portals) {
  hw::Topology t;
  t.layer = test_layer();
  t.agents = std::move(agents);
  t.notes = std::move(notes);
  t.portals = std::move(portals);
  t.edges = std::move(edges);
  t.revision = 1;
  return t;
}

hw::Topology alice_and_bob() { return topology({agent(1, "Alice"), agent(2, "Bob")}, {peer_edge(1, 2)}); }

// The product wraps at 64 bits, and as the factor is odd, different nodes keep different values.
// Node 0 gives 63 zeros and a 1.
std::string token_for(uint64_t node) { return fmt::format("{:064x}", node * 0x9E3779B97F4A7C15ull + 1); }

RecordingObserver::RecordingObserver(bool active)
    : events_(std::make_shared<std::vector<bridge_core::observer::TaskEvent>>()),
      active_(std::make_shared<bool>(active)) {}

void RecordingObserver::task_event(const bridge_core::observer::TaskEvent& event) { events_->push_back(event); }

std::expected<bridge_wire::portal::PortalReply, bridge_core::PortalFailure> FakePortals::run(
    uint64_t, const std::string& address, const bridge_wire::portal::PortalOp&) {
  std::unique_lock lock(mutex_);
  ++started_;
  addresses_.push_back(address);
  // Waiting gives up the mutex, so the test can still call started() and release() from another
  // thread. The answer is read after the wait, so one set meanwhile is used.
  released_.wait(lock, [&] { return !gated_; });
  ++finished_;
  if (answer_) return *answer_;
  return bridge_wire::portal::PortalReply{bridge_wire::portal::PortalReply::Done{}};
}

// Shares the gate and both counters with run(), but notes no address and ignores answer_with().
bool FakePortals::close(uint64_t) {
  std::unique_lock lock(mutex_);
  ++started_;
  released_.wait(lock, [&] { return !gated_; });
  ++finished_;
  return true;
}

// Opens the gate for good, as nothing closes it again.
void FakePortals::release() {
  std::lock_guard lock(mutex_);
  gated_ = false;
  released_.notify_all();
}

void FakePortals::answer_with(std::expected<bridge_wire::portal::PortalReply, bridge_core::PortalFailure> answer) {
  std::lock_guard lock(mutex_);
  answer_ = std::move(answer);
}

int FakePortals::started() const {
  std::lock_guard lock(mutex_);
  return started_;
}

int FakePortals::finished() const {
  std::lock_guard lock(mutex_);
  return finished_;
}

std::vector<std::string> FakePortals::addresses() const {
  std::lock_guard lock(mutex_);
  return addresses_;
}

}  // namespace bridge_core_testing
