#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>

#include "app_core/git/git_sync.h"
#include "host_wire/relay.h"
#include "korvale-desktop/machines/git/canvas_git.h"
#include "korvale-desktop/machines/terminal_hub/hub.h"
#include "model/workspace_document.h"

// The machines attached to a canvas, as the canvas view keeps them: one
// slot per host binding of the document, keyed by the binding's key, with
// what the desktop can do with the machine. The view looks hubs up through
// it (CanvasMachines::hub_for, all_hubs); the workbench builds it:
//
//   view->machines().set(machine_slots(view->document(), assessed, access_of));
//
// A machine has a hub only when the access function gives one; a machine
// whose checkout is a folder on this computer (a stand-in target) is synced
// by git on that folder.
namespace korvale_desktop::canvas {

namespace attach {
namespace state {
struct Allowed {
  friend bool operator==(const Allowed&, const Allowed&) = default;
};
// The policy in force keeps the canvas from the machine.
struct Refused {
  std::string reason;
  friend bool operator==(const Refused&, const Refused&) = default;
};
// The binding itself is not fit for use.
struct Invalid {
  std::string message;
  friend bool operator==(const Invalid&, const Invalid&) = default;
};
}  // namespace state

struct MachineState : std::variant<state::Allowed, state::Refused, state::Invalid> {
  using variant::variant;
};

// The one assessment this build makes of its own: a binding that fails its
// check is invalid with the check's text, any other is allowed.
MachineState assess_binding(const model::HostBinding& binding);
}  // namespace attach

struct MachineSlot {
  // Present while the machine is held: nothing new goes to it.
  std::optional<std::string> held;
  // Why the machine cannot be used as bound; the binding checks' texts
  // name the machine themselves ("lab: not an SSH host").
  std::optional<std::string> problem;
  std::optional<machines::git::MachineGit> git;
  std::optional<host_wire::relay::MachineTarget> target;
  // None while the machine has no usable connection.
  std::optional<machines::terminal_hub::TerminalHub> hub;
  attach::MachineState state;
};

// How this desktop reaches one attached machine, as far as it can today.
struct MachineAccess {
  std::optional<host_wire::relay::MachineTarget> target;
  std::optional<machines::terminal_hub::TerminalHub> hub;
  // Added to every git run against the machine (the askpass variables).
  app_core::git_sync::Env env;
};
using AccessOf = std::function<MachineAccess(const model::HostBinding&)>;

// The slot of one machine: held with the refusal, a problem when invalid
// or when git cannot address its checkout, else its git access (the folder
// itself for a stand-in target), target and hub.
MachineSlot machine_slot(const model::HostBinding& binding, const attach::MachineState& state,
                         const MachineAccess& access);

// Every host binding's slot, by key (a repeated key: the last binding).
// A machine without an entry in `assessed` is assessed by its binding
// alone; without `access_of` no machine has a hub or a target.
std::map<std::string, MachineSlot> machine_slots(const model::WorkspaceDocument& document,
                                                 const std::map<std::string, attach::MachineState>& assessed,
                                                 const AccessOf& access_of = {});

}  // namespace korvale_desktop::canvas
