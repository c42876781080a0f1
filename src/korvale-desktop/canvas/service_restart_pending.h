// Filled by the host-copy work: what accepting the canvas's one open
// question does. Only what the service restart prompts need is here; the
// host-copy work keeps the full set.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "model/ids.h"

namespace korvale_desktop::canvas {

namespace pending_action {
// Runs the question's commands (deleting nodes).
struct DeleteNodes {
  friend bool operator==(const DeleteNodes&, const DeleteNodes&) = default;
};
// Restarts the agent terminal of the node with its current settings.
struct RestartAgent {
  model::NodeId node;
  friend bool operator==(const RestartAgent&, const RestartAgent&) = default;
};
struct DetachMachine {
  std::string machine;
  friend bool operator==(const DetachMachine&, const DetachMachine&) = default;
};
// Ends the machine's terminal service process `pid` and starts a new one;
// without a pid, asks the service to restart, also while terminals run.
// No machine: this computer.
struct EndService {
  std::optional<std::string> machine;
  std::optional<std::uint32_t> pid;
  friend bool operator==(const EndService&, const EndService&) = default;
};
}  // namespace pending_action

struct PendingAction : std::variant<pending_action::DeleteNodes, pending_action::RestartAgent,
                                    pending_action::DetachMachine, pending_action::EndService> {
  using variant::variant;
};

}  // namespace korvale_desktop::canvas
