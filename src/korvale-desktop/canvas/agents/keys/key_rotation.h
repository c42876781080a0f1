#pragma once

#include <chrono>
#include <cstdint>
#include <map>

#include "korvale-desktop/canvas/agents/nodes/agents_deps.h"
#include "korvale-desktop/canvas/agents/nodes/terminal_nodes.h"
#include "korvale-desktop/canvas/agents/restarts/restart.h"
#include "korvale-desktop/canvas/agents/restarts/restarts.h"

// The keys of an account's pool an agent runs on: the menu's next key, and
// the heartbeat's usage-limit rotation (an agent whose tasks the host holds
// back restarts on the next key of its pool, at most once a minute and
// never beyond the pool's keys; a restart that did not get its terminal
// gives the key back). UI thread only.
//
//   keys.rotate_keys(now);  // a heartbeat step
namespace korvale_desktop::canvas::agents::keys {

using model::NodeId;
using Clock = std::chrono::steady_clock;

// Usage-limit key rotations made for an agent node while the host holds
// its tasks back.
struct Rotation {
  uint32_t attempts = 0;
  std::chrono::steady_clock::time_point last;
  friend bool operator==(const Rotation&, const Rotation&) = default;
};

class KeyRotation {
 public:
  KeyRotation(const nodes::AgentsDeps& deps, const nodes::TerminalNodes& nodes, restarts::Restarts& restarts);

  // Restarts the agent on the next key of its account's pool; nothing when
  // it runs on no pool key or the pool has no other.
  void next_key(NodeId id);
  // The heartbeat's step: agents whose tasks the host holds back restart
  // on their pool's next key.
  void rotate_keys(Clock::time_point now);
  const std::map<NodeId, Rotation>& rotations() const { return rotations_; }
  // A rotation that did not get its terminal gives its key back.
  void put_back_key(NodeId id, const restarts::Restart::Key& key);

 private:
  const model::WorkspaceDocument& document() const { return nodes_.document(); }

  const nodes::AgentsDeps& deps_;
  const nodes::TerminalNodes& nodes_;
  restarts::Restarts& restarts_;
  std::map<NodeId, Rotation> rotations_;
};

}  // namespace korvale_desktop::canvas::agents::keys
