#pragma once

#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "korvale-desktop/canvas/machines/machine_slots.h"
#include "korvale-desktop/machines/terminal_hub/remote_target.h"
#include "model/workspace_document.h"

// Judging and addressing the machines attached to a canvas: which of them
// the canvas may use (and why not), which verdicts changed since the last
// look, the one display text of a machine, and the binding a machine hub
// connects with. Pure functions, UI thread; nothing is kept.
namespace korvale_desktop::canvas::attach {

// What the policies in force say about attaching hosts. `problem`: the
// machine-wide policy file was found but cannot be used, which refuses
// every machine. `check_host`: the refusal text for a host, or nothing;
// unset when no policy restricts hosts.
struct AttachPolicy {
  std::optional<std::string> problem;
  std::function<std::optional<std::string>(std::string_view host)> check_host;
};

struct OpenMachines {
  // Terminal nodes that must not start: their machine is invalid.
  std::vector<model::NodeId> blocked_nodes;
  // (display, reason) of every machine that is not allowed, by key.
  std::vector<std::pair<std::string, std::string>> problems;
  std::map<std::string, MachineState> states;
};

// "user@alias:port", the parts that are set; a "wsl:" alias unchanged.
std::string address_of(const model::HostBinding& binding);

// The host a policy judges: the address without its port and without
// everything up to the last "@".
std::string policy_host(std::string_view address);

OpenMachines assess_machines(const model::WorkspaceDocument& document, const AttachPolicy& policy);

// The keys of `next` whose verdict must be acted on, with their new state,
// by ascending key: new or changed allowed/refused verdicts; never one that
// is or was invalid.
std::vector<std::pair<std::string, MachineState>> changed_machines(const std::map<std::string, MachineState>& before,
                                                                   const std::map<std::string, MachineState>& next);

// The binding a machine hub connects to the machine with, or the binding
// check's refusal.
std::expected<model::RemoteBinding, std::string> machine_binding(const model::HostBinding& binding,
                                                                 std::string_view workspace_id);

// The relay's name for the machine once its hub reached it: an ssh
// machine by the binding's own alias, user and port with the target's
// server; a WSL or stand-in target as it stands.
host_wire::relay::MachineTarget plan_target(const model::HostBinding& binding, const machines::terminal_hub::RemoteTarget& target);

}  // namespace korvale_desktop::canvas::attach
