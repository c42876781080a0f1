// The verdicts on a canvas's machines: the document's own machine rules
// first (a broken entry is invalid and never put to the policies), then
// the policies for every other binding.
#include "korvale-desktop/canvas/machines/machine_assess.h"

#include <algorithm>

#include <fmt/format.h>

#include "app_core/registry/hosts.h"
#include "app_core/registry/remote_address.h"
#include "model/validate.h"
#include "platform/text/utf8.h"

namespace korvale_desktop::canvas::attach {

namespace {

using Kind = model::validate::ValidationError::Kind;

// Picks the document errors that count against a single machine: assess_machines files these under
// error.key as the machine's key and passes over all others.
bool names_one_machine(Kind kind) {
  return kind == Kind::BadMachineName || kind == Kind::DuplicateMachine || kind == Kind::RelativeProjectRoot ||
         kind == Kind::NotSshHost || kind == Kind::UnattachedMachine;
}

// Null means allowed. The pointer leads into `state` itself, so it must not outlive it.
const std::string* reason_of(const MachineState& state) {
  if (const auto* refused = std::get_if<state::Refused>(&state)) return &refused->reason;
  if (const auto* invalid = std::get_if<state::Invalid>(&state)) return &invalid->message;
  return nullptr;
}

}  // namespace

// User "ann", alias "lab" and port 2222 give "ann@lab:2222"; with neither user nor port it is just
// "lab".
std::string address_of(const model::HostBinding& binding) {
  std::string address = binding.ssh.user ? fmt::format("{}@{}", *binding.ssh.user, binding.ssh.host_alias)
                                         : binding.ssh.host_alias;
  if (binding.ssh.port) address += fmt::format(":{}", *binding.ssh.port);
  return address;
}

// "ann@lab:2222" loses its port, then everything through the "@", which leaves "lab". The search
// runs from the end, so "a@b@lab" gives "lab" too.
std::string policy_host(std::string_view address) {
  std::string_view host = app_core::registry_ops::split_port(address).first;
  if (const auto at = host.rfind('@'); at != std::string_view::npos) host.remove_prefix(at + 1);
  return std::string(host);
}

// Gives one verdict per key in three steps: document errors, then the policy problem, then the
// host check. The problems and blocked nodes are derived from the finished verdicts, so they have
// to come last.
OpenMachines assess_machines(const model::WorkspaceDocument& document, const AttachPolicy& policy) {
  OpenMachines open;
  for (const auto& error : model::validate::validate_document(document)) {
    if (!names_one_machine(error.kind)) continue;
    // The first error for a key stays; later ones for the same machine are dropped, so it shows a
    // single reason.
    open.states.try_emplace(error.key, state::Invalid{error.text()});
  }
  for (const auto& binding : document.hosts) {
    // Skips machines already found invalid, and also a key that has had its verdict from an
    // earlier binding.
    if (open.states.contains(binding.key)) continue;
    const std::string address = address_of(binding);
    // Comes before the host check, which is then not called at all: each remaining machine is
    // refused with the same problem text after its own address.
    if (policy.problem) {
      open.states.emplace(binding.key, state::Refused{fmt::format("{} can't be attached: {}", address, *policy.problem)});
      continue;
    }
    // An unset function must not be called, as std::function would throw; without one the machine
    // is allowed.
    if (policy.check_host) {
      if (auto refusal = policy.check_host(policy_host(address))) {
        open.states.emplace(binding.key, state::Refused{std::move(*refusal)});
        continue;
      }
    }
    open.states.emplace(binding.key, state::Allowed{});
  }
  for (const auto& [key, state] : open.states) {
    const std::string* reason = reason_of(state);
    if (!reason) continue;
    auto first = std::ranges::find(document.hosts, key, &model::HostBinding::key);
    // When several bindings share the key, the first one's address is shown. A key that no binding
    // has, as a node may name, is shown as it is.
    open.problems.emplace_back(first != document.hosts.end() ? address_of(*first) : key, *reason);
  }
  for (const auto& node : document.nodes) {
    if (node.kind != model::NodeKind::Terminal || node.draft || !node.host) continue;
    auto found = open.states.find(*node.host);
    // Only an invalid machine blocks its terminals here; a refused one is reported in the problems
    // but adds no node to this list.
    if (found != open.states.end() && std::holds_alternative<state::Invalid>(found->second)) {
      open.blocked_nodes.push_back(node.id);
    }
  }
  return open;
}

// If a stays allowed, b goes from refused to allowed, c from invalid to allowed and d is new and
// refused, the result is b and d. A key missing from `next` is not reported, so detached machines
// have to be noticed elsewhere.
std::vector<std::pair<std::string, MachineState>> changed_machines(const std::map<std::string, MachineState>& before,
                                                                   const std::map<std::string, MachineState>& next) {
  std::vector<std::pair<std::string, MachineState>> changed;
  for (const auto& [key, state] : next) {
    if (std::holds_alternative<state::Invalid>(state)) continue;
    auto old = before.find(key);
    if (old != before.end() && (std::holds_alternative<state::Invalid>(old->second) || old->second == state)) continue;
    changed.emplace_back(key, state);
  }
  return changed;
}

std::expected<model::RemoteBinding, std::string> machine_binding(const model::HostBinding& binding,
                                                                 std::string_view workspace_id) {
  // The check comes first, so no binding that fails it is ever turned into one to connect with;
  // its error text is passed on unchanged.
  if (auto checked = app_core::hosts::check_binding(binding); !checked) return std::unexpected(checked.error());
  model::RemoteBinding remote;
  remote.ssh = binding.ssh;
  remote.remote_workspace_id = std::string(workspace_id);
  remote.remote_project_root = binding.project_root;
  remote.server_path = binding.server_path;
  return remote;
}

host_wire::relay::MachineTarget plan_target(const model::HostBinding& binding, const machines::terminal_hub::RemoteTarget& target) {
  namespace rt = machines::terminal_hub::remote_target;
  namespace relay = host_wire::relay;
  // The cast hands std::visit the variant that RemoteTarget is built on. Each branch is chosen at
  // compile time, and the last one takes whatever is neither Ssh nor Wsl, so a further kind of
  // target without `program` and `state_dir` would fail to compile there.
  return std::visit(
      [&](const auto& t) -> relay::MachineTarget {
        using T = std::decay_t<decltype(t)>;
        if constexpr (std::is_same_v<T, rt::Ssh>) {
          return relay::target::Ssh{binding.ssh.host_alias, binding.ssh.user, binding.ssh.port, t.server};
        } else if constexpr (std::is_same_v<T, rt::Wsl>) {
          return relay::target::Wsl{t.distro, t.server};
        } else {
          return relay::target::StandIn{text::lossy_utf8(t.program.native()), text::lossy_utf8(t.state_dir.native())};
        }
      },
      static_cast<const machines::terminal_hub::RemoteTarget::variant&>(target));
}

}  // namespace korvale_desktop::canvas::attach
