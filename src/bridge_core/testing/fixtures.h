#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "bridge_core/host.h"
#include "bridge_core/observer.h"
#include "host_wire/bridge.h"

// Small builders for bridge tests: topologies, tokens, a task observer that
// records, and a portal runner whose operations the test releases.
namespace bridge_core_testing {

namespace hw = host_wire::bridge;

// The layer every test topology lives on: workspace "ws", canvas "cv", base layer.
hw::LayerKey test_layer();

hw::AgentPeer agent(uint64_t node, std::string name, std::optional<std::string> program = "codex",
                    std::optional<std::string> role = std::nullopt, bool orchestrator = false,
                    std::optional<std::string> host = std::nullopt);
hw::Edge peer_edge(uint64_t a, uint64_t b);
hw::Edge note_edge(uint64_t agent, uint64_t note);
hw::Edge portal_edge(uint64_t agent, uint64_t portal);

// A topology of the test layer at revision 1.
hw::Topology topology(std::vector<hw::AgentPeer> agents, std::vector<hw::Edge> edges,
                      std::vector<hw::NotePeer> notes = {}, std::vector<hw::PortalPeer> portals = {});

// Alice (node 1) and Bob (node 2), two Codex agents wired to each other:
// the smallest layer a task can cross.
hw::Topology alice_and_bob();

// A 64-character token of its own for each node.
std::string token_for(uint64_t node);

// Keeps every event; `events` stays readable after the bridge took the observer.
class RecordingObserver : public bridge_core::observer::TaskObserver {
 public:
  explicit RecordingObserver(bool active = true);
  void task_event(const bridge_core::observer::TaskEvent& event) override;
  bool active() override { return *active_; }
  std::shared_ptr<std::vector<bridge_core::observer::TaskEvent>> events() const { return events_; }
  std::shared_ptr<bool> activity() const { return active_; }

 private:
  std::shared_ptr<std::vector<bridge_core::observer::TaskEvent>> events_;
  std::shared_ptr<bool> active_;
};

// A portal runner whose run() waits until the test lets it finish, or
// answers at once when `gated` is false. Counts what it was asked.
class FakePortals : public bridge_core::PortalRunner {
 public:
  explicit FakePortals(bool gated = false) : gated_(gated) {}
  std::expected<bridge_wire::portal::PortalReply, bridge_core::PortalFailure> run(
      uint64_t portal, const std::string& address, const bridge_wire::portal::PortalOp& op) override;
  bool close(uint64_t portal) override;

  // Lets every waiting and future operation finish.
  void release();
  // What run() answers (a Done reply unless set).
  void answer_with(std::expected<bridge_wire::portal::PortalReply, bridge_core::PortalFailure> answer);
  int started() const;
  int finished() const;
  std::vector<std::string> addresses() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable released_;
  bool gated_;
  int started_ = 0;
  int finished_ = 0;
  std::vector<std::string> addresses_;
  std::optional<std::expected<bridge_wire::portal::PortalReply, bridge_core::PortalFailure>> answer_;
};

}  // namespace bridge_core_testing
