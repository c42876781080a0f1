#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "app_core/canvas/command.h"
#include "korvale-desktop/canvas/surface/ports/document_port.h"
#include "model/ids.h"
#include "platform/json/tree.h"

// The one question the canvas view asks before it does something that
// loses work or interrupts it, and what accepting it does (pending.cpp).
namespace korvale_desktop::canvas {

// What accepting a question does; PendingActions::run carries it out.
namespace pending_action {
// Deletes nodes: the commands, and the terminal nodes whose running
// program they stop.
struct DeleteNodes {
  std::vector<app_core::AppCommand> commands;
  std::vector<model::NodeId> stops;
};
// Restarts an agent node's terminal; nothing when the node is gone.
struct RestartAgent {
  model::NodeId node;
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
  // Defined once (pending.cpp): each visits every action.
  PendingAction() = default;
  PendingAction(const PendingAction&);
  PendingAction(PendingAction&&) noexcept(std::is_nothrow_move_constructible_v<variant>);
  PendingAction& operator=(const PendingAction&);
  PendingAction& operator=(PendingAction&&) noexcept(std::is_nothrow_move_assignable_v<variant>);
  ~PendingAction();
};

// The question: its texts, what accepting runs and, for a question with a
// third answer, that answer's label and action ("Keep mine").
struct Pending {
  std::string title;
  std::string detail;
  std::string accept_label;  // "Delete": the dialog adds " (Enter)"
  PendingAction action;
  std::optional<std::pair<std::string, PendingAction>> second;
  bool danger = true;
  surface::ConfirmKind kind = surface::ConfirmKind::Loses;
};

}  // namespace korvale_desktop::canvas
