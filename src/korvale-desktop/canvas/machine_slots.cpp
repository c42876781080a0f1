// The canvas's machine table and the lookups of the hub that serves a node
// or a terminal peer.
#include "korvale-desktop/canvas/machine_slots.h"

#include <fmt/format.h>

#include "app_core/git/git_remote.h"
#include "app_core/registry/hosts.h"
#include "korvale-desktop/canvas/canvas_view.h"

namespace korvale_desktop::canvas {

// Checks the binding alone and knows just two results, Invalid with the message or Allowed.
// Refused comes only from an assessment passed to machine_slots.
attach::MachineState attach::assess_binding(const model::HostBinding& binding) {
  if (auto checked = app_core::hosts::check_binding(binding); !checked) return state::Invalid{checked.error()};
  return state::Allowed{};
}

// Fills the slot in stages and returns at the first thing in the way. An Invalid binding gets only
// a problem, a Refused one gets target, hub and a held note, and a machine whose git address or
// environment can't be made keeps its hub but has no git. Only the full path sets git.
MachineSlot machine_slot(const model::HostBinding& binding, const attach::MachineState& state,
                         const MachineAccess& access) {
  MachineSlot slot;
  slot.state = state;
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
    slot.held =
        fmt::format("{}. Agents already running on {} keep running there; their tasks wait.", reason, binding.key);
    return slot;
  }
  const bool direct = access.target && std::holds_alternative<host_wire::relay::target::StandIn>(*access.target);
  auto url = app_core::git_sync::remote_url(binding, direct);
  // A direct target starts from an empty environment, which can't fail; otherwise it is derived
  // from the binding. If both the address and the environment fail, the address error is the one
  // shown.
  auto env = direct ? std::expected<app_core::git_sync::Env, std::string>{} : app_core::git_sync::remote_env(binding);
  if (!url || !env) {
    slot.problem = url ? env.error() : url.error();
    return slot;
  }
  env->insert(env->end(), access.env.begin(), access.env.end());
  slot.git = canvas_git::MachineGit{std::move(*url), std::move(*env), binding.project_root};
  return slot;
}

std::map<std::string, MachineSlot> machine_slots(const model::WorkspaceDocument& document,
                                                 const std::map<std::string, attach::MachineState>& assessed,
                                                 const AccessOf& access_of) {
  std::map<std::string, MachineSlot> slots;
  for (const auto& binding : document.hosts) {
    const auto found = assessed.find(binding.key);
    // An assessment made elsewhere wins; a binding without one is checked on the spot. Should two
    // bindings share a key, the later one takes the slot.
    const attach::MachineState state = found != assessed.end() ? found->second : attach::assess_binding(binding);
    slots.insert_or_assign(binding.key, machine_slot(binding, state, access_of ? access_of(binding) : MachineAccess{}));
  }
  return slots;
}

std::optional<terminal_hub::TerminalHub> CanvasView::hub_for(NodeId id) const {
  const auto* node = document().find_node(id);
  if (!node) return std::nullopt;
  if (!node->host) return deps_.hub;
  using model::NodeKind;
  // Among nodes with a host, only these three kinds are served by their machine. A note or a
  // portal stays with the home hub even when it has a host.
  if (node->kind != NodeKind::Terminal && node->kind != NodeKind::FileTree && node->kind != NodeKind::ProjectFile) {
    return deps_.hub;
  }
  const auto slot = machines_.find(*node->host);
  if (slot == machines_.end() || slot->second.held) return std::nullopt;
  return slot->second.hub;
}

terminal_hub::TerminalHub CanvasView::peer_hub(std::string_view peer) const {
  if (const auto node = node_of_peer(peer)) {
    if (auto hub = hub_for(*node)) return *hub;
  }
  return deps_.hub;
}

std::vector<terminal_hub::TerminalHub> CanvasView::all_hubs() const {
  std::vector<terminal_hub::TerminalHub> hubs{deps_.hub};
  for (const auto& [key, slot] : machines_) {
    if (slot.hub) hubs.push_back(*slot.hub);
  }
  return hubs;
}

bool CanvasView::running(NodeId id) const {
  auto view = peer_hub(peer_id(id)).view(peer_id(id));
  // The lock is a temporary that lives to the end of the expression, so the status is read under
  // it. Without a view the answer is false.
  return view && (*view)->lock()->status.running();
}

void CanvasView::set_machines(std::map<std::string, MachineSlot> machines) {
  machines_ = std::move(machines);
  machines_changed();
}

// Run after each change of the table: it registers the canvas with each hub, then hands git sync
// the machines that have git.
void CanvasView::machines_changed() {
  for (const auto& [key, slot] : machines_) {
    if (slot.hub) slot.hub->register_canvas(canvas_key_);
  }
  std::map<std::string, canvas_git::MachineGit> gits;
  for (const auto& [key, slot] : machines_) {
    if (slot.git) gits.emplace(key, *slot.git);
  }
  // An empty list only ends here when git sync was never started. Once it exists, the empty list
  // must still reach it, or it would keep syncing machines that are gone.
  if (gits.empty() && !canvas_git_) return;
  if (!canvas_git_) {
    // Without a project folder there is no checkout here to sync with.
    const std::string& root = document().workspace.project_root;
    if (root.empty()) return;
    canvas_git_.emplace(canvas_git::CanvasGit::for_project(root));
  }
  canvas_git_->set_machines(std::move(gits));
  canvas_git_->apply();
}

}  // namespace korvale_desktop::canvas
