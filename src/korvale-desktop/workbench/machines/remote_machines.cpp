// Turning a canvas's stored machine bindings into what the window works
// with: the target under which the workbench keeps one hub per machine,
// and the slot a canvas view holds for each attached machine.
#include <fmt/format.h>

#include "app_core/git/git_remote.h"
#include "diag/logging.h"
#include "host_client/remote.h"
#include "korvale-desktop/canvas/machines/machine_assess.h"
#include "korvale-desktop/crew/launch/installed/installed.h"
#include "korvale-desktop/machines/terminal_hub/remote_target.h"
#include "korvale-desktop/workbench/machines/remote_machines.h"
#include "platform/text/utf8.h"

namespace korvale_desktop::workbench {

namespace {

namespace rt = machines::terminal_hub::remote_target;
namespace relay = host_wire::relay;
using canvas::attach::MachineState;
namespace state = canvas::attach::state;

// Serves both as the test for a WSL alias and as the length to cut from it, so the two can't drift
// apart.
constexpr std::string_view kWslPrefix = "wsl:";

}  // namespace

// The result is the key of the hub map, so a difference in any field, even absent port against 22,
// means a second hub for the same machine.
machines::terminal_hub::RemoteTarget RemoteMachines::remote_target(const model::RemoteBinding& binding) {
  // An empty server path stays empty: it is the binding's own word.
  std::string server = binding.server_path.value_or(std::string(machines::terminal_hub::kDefaultServer));
  const std::string& alias = binding.ssh.host_alias;
  // Only the alias and server count here; a user or port in the binding is dropped. "wsl:" alone
  // gives an empty distribution name rather than an error.
  if (alias.starts_with(kWslPrefix)) return rt::Wsl{alias.substr(kWslPrefix.size()), std::move(server)};
  std::string host = binding.ssh.user ? fmt::format("{}@{}", *binding.ssh.user, alias) : alias;
  return rt::Ssh{std::move(host), binding.ssh.port, std::move(server)};
}

// Gives the text shown with a machine that can't be used; an allowed state yields an empty string.
static std::string machine_note(const model::HostBinding& binding, const MachineState& state) {
  if (const auto* refused = std::get_if<state::Refused>(&state)) {
    // A view into `state`, trimmed without copying. Trailing dots go because the format adds its
    // own: "Not allowed now..." becomes "Not allowed now."
    std::string_view reason = refused->reason;
    while (!reason.empty() && reason.back() == '.') reason.remove_suffix(1);
    return fmt::format("{}. Agents already running on {} keep running there; their tasks wait.", reason, binding.key);
  }
  if (const auto* invalid = std::get_if<state::Invalid>(&state)) return invalid->message;
  return {};
}

// Has three ways out: a machine already judged unusable, a binding that fails its own check, and a
// usable machine. Only the last reaches hub(), which would build and start a connection.
canvas::MachineSlot RemoteMachines::machine_slot(const model::HostBinding& binding, const MachineState& state,
                                            std::string_view storage_id) {
  canvas::MachineSlot slot;
  // Converted before the verdict is looked at, because a refused machine still needs its target
  // below.
  auto remote = canvas::attach::machine_binding(binding, storage_id);
  if (!std::holds_alternative<state::Allowed>(state)) {
    slot.state = state;
    // A refusal fills `held`, any other state that isn't allowed fills `problem`; the two are
    // never both set.
    if (std::holds_alternative<state::Refused>(state)) {
      slot.held = machine_note(binding, state);
    } else {
      slot.problem = machine_note(binding, state);
    }
    if (remote) slot.target = canvas::attach::plan_target(binding, remote_target(*remote));
    return slot;
  }
  const std::string address = canvas::attach::address_of(binding);
  if (!remote) {
    if (deps_.audit) deps_.audit(audit::Action::remote_host_refused(address, remote.error()));
    const std::string note = fmt::format("{}: {}", binding.key, remote.error());
    // Overrides the Allowed verdict that was passed in, so the slot's state and its note agree.
    slot.state = state::Invalid{note};
    slot.problem = note;
    return slot;
  }
  const machines::terminal_hub::RemoteTarget target = remote_target(*remote);
  // Recorded on each call for a usable machine, so rebuilding a canvas's slots writes the entry
  // again.
  if (deps_.audit) deps_.audit(audit::Action::remote_host_opened(address));
  slot.state = state;

  auto url = app_core::git_sync::remote_url(binding, false);
  // The environment is only asked for once there is a URL. Without one `env` holds an empty value
  // and no error, which is why the warning below must test `url` first.
  auto env = url ? app_core::git_sync::remote_env(binding) : std::expected<app_core::git_sync::Env, std::string>{};
  // Failing here costs the slot its git access only; the target and hub are still set.
  if (!url || !env) {
    diag::warn("workbench", "no git remote for this machine",
               {{"machine", binding.key}, {"error", url ? env.error() : url.error()}});
  } else if (const auto* ssh = std::get_if<rt::Ssh>(&target)) {
    std::string command = "ssh -o ConnectTimeout=15 -o ServerAliveInterval=15";
    // Through the hub's own link while it stands: no connection of its own.
    if (auto socket = machines::terminal_hub::link_socket(deps_.state_dir, target)) {
      command += " " + host_client::remote::through_connection(*socket);
    }
    const auto tool = deps_.programs->cli_path();
    std::optional<desk::askpass::AskpassEnv> asked;
    if (deps_.askpass && tool) {
      // A failure here is not reported: `asked` stays empty and the command falls back to batch
      // mode.
      auto got = deps_.askpass->env_for(ssh->host, ssh->port, *tool);
      if (got) asked = std::move(*got);
    }
    app_core::git_sync::Env git_env;
    if (asked) {
      for (auto& [name, value] : asked->vars()) git_env.emplace_back(std::move(name), std::move(value));
    } else {
      // Without a way to ask for a password, ssh fails rather than waits.
      command += " -o BatchMode=yes";
    }
    // Added last, once the command has all its options, since the string is moved away here.
    git_env.emplace_back("GIT_SSH_COMMAND", std::move(command));
    slot.git = machines::git::MachineGit{std::move(*url), std::move(git_env), binding.project_root};
  } else {
    slot.git = machines::git::MachineGit{std::move(*url), std::move(*env), binding.project_root};
  }
  slot.target = canvas::attach::plan_target(binding, target);
  // Equal targets get the same hub, so slots of different canvases or keys may share it.
  slot.hub = hub(target);
  return slot;
}

// Replaces `states` as a whole, so verdicts of machines no longer in the document disappear.
std::map<std::string, canvas::MachineSlot> RemoteMachines::machine_slots_now(
    const model::WorkspaceDocument& document, std::string_view storage_id,
    std::map<std::string, canvas::attach::MachineState>& states) {
  const auto open = canvas::attach::assess_machines(document, attach_policy());
  states = open.states;
  std::map<std::string, canvas::MachineSlot> slots;
  for (const auto& binding : document.hosts) {
    const auto found = open.states.find(binding.key);
    // A binding the assessment gave no verdict for counts as allowed; machine_slot still checks
    // the entry itself.
    const MachineState state = found != open.states.end() ? found->second : MachineState{state::Allowed{}};
    // With a duplicate key the later binding's slot wins, though machine_slot has run for both.
    slots.insert_or_assign(binding.key, machine_slot(binding, state, storage_id));
  }
  return slots;
}

// The host check owns its copy of the rules and doesn't capture this object, so it may outlive it,
// but it won't see later policy changes.
canvas::attach::AttachPolicy RemoteMachines::attach_policy() const {
  // Taken afresh for each decision; the host check works on that copy.
  return {.problem = deps_.policy->problem(),
          .check_host = [policy = deps_.policy->effective()](std::string_view host) {
            return policy.check_attach_host(host);
          }};
}

}  // namespace korvale_desktop::workbench
