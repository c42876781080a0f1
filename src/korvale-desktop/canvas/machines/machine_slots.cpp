// The slots of the machines attached to a canvas.
#include "korvale-desktop/canvas/machines/machine_slots.h"

#include <fmt/format.h>

#include "app_core/git/git_remote.h"
#include "app_core/registry/hosts.h"

namespace korvale_desktop::canvas {

// Yields Invalid or Allowed but never Refused, since no policy is consulted here; a refusal can
// only reach a slot through the assessed states.
attach::MachineState attach::assess_binding(const model::HostBinding& binding) {
  if (auto checked = app_core::hosts::check_binding(binding); !checked) return state::Invalid{checked.error()};
  return state::Allowed{};
}

MachineSlot machine_slot(const model::HostBinding& binding, const attach::MachineState& state,
                         const MachineAccess& access) {
  MachineSlot slot;
  slot.state = state;
  // This return comes before target and hub are copied, so an invalid machine has neither, even
  // when `access` offers them.
  if (const auto* invalid = std::get_if<attach::state::Invalid>(&state)) {
    slot.problem = invalid->message;
    return slot;
  }
  slot.target = access.target;
  slot.hub = access.hub;
  if (const auto* refused = std::get_if<attach::state::Refused>(&state)) {
    // A held machine keeps its hub for what already runs there; its git
    // sync stops with everything else new.
    std::string_view reason = refused->reason;
    while (!reason.empty() && reason.back() == '.') reason.remove_suffix(1);  // the note adds its own
    // With the dots trimmed, a reason "Not allowed." and a reason "Not allowed" both start the
    // note as "Not allowed. Agents already running".
    slot.held =
        fmt::format("{}. Agents already running on {} keep running there; their tasks wait.", reason, binding.key);
    return slot;
  }
  const bool direct = access.target && std::holds_alternative<host_wire::relay::target::StandIn>(*access.target);
  auto url = app_core::git_sync::remote_url(binding, direct);
  auto env = direct ? std::expected<app_core::git_sync::Env, std::string>{} : app_core::git_sync::remote_env(binding);
  // When both fail, the address's error is the one shown. Target and hub are already set and stay,
  // so only git is lost.
  if (!url || !env) {
    slot.problem = url ? env.error() : url.error();
    return slot;
  }
  env->insert(env->end(), access.env.begin(), access.env.end());
  slot.git = machines::git::MachineGit{std::move(*url), std::move(*env), binding.project_root};
  return slot;
}

std::map<std::string, MachineSlot> machine_slots(const model::WorkspaceDocument& document,
                                                 const std::map<std::string, attach::MachineState>& assessed,
                                                 const AccessOf& access_of) {
  std::map<std::string, MachineSlot> slots;
  for (const auto& binding : document.hosts) {
    const auto found = assessed.find(binding.key);
    // The state is found by key, so two bindings with the same key share one assessed state.
    // Without an assessed state, each binding is checked by itself.
    const attach::MachineState state = found != assessed.end() ? found->second : attach::assess_binding(binding);
    // Assigning over an earlier slot is what lets the last binding win; emplace would keep the
    // first. An empty `access_of` must not be called, as std::function would throw, so it is
    // replaced by an access with nothing in it.
    slots.insert_or_assign(binding.key, machine_slot(binding, state, access_of ? access_of(binding) : MachineAccess{}));
  }
  return slots;
}

}  // namespace korvale_desktop::canvas
