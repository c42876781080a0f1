// One hub per remote machine, made here and nowhere else: the first call
// for a target builds, registers and starts it; every later call for an
// equal target gets the same hub.
#include <algorithm>

#include <fmt/format.h>

#include "diag/logging.h"
#include "korvale-desktop/canvas/machines/canvas_machines.h"
#include "korvale-desktop/crew/launch/installed/installed.h"
#include "korvale-desktop/workbench/machines/remote_machines.h"

namespace korvale_desktop::workbench {
namespace {

namespace rt = machines::terminal_hub::remote_target;

// The census's key of the machine, and where its probe reaches it.
std::pair<std::string, std::optional<crew::census::Target>> census_entry(
    const machines::terminal_hub::RemoteTarget& target) {
  if (const auto* ssh = std::get_if<rt::Ssh>(&target)) {
    const std::uint16_t port = ssh->port.value_or(22);
    return {fmt::format("ssh:{}:{}", ssh->host, port), crew::census::target::Ssh{ssh->host, port}};
  }
  if (const auto* wsl = std::get_if<rt::Wsl>(&target)) {
    return {fmt::format("wsl:{}", wsl->distro), crew::census::target::Wsl{wsl->distro}};
  }
  return {fmt::format("local-stand-in:{}", std::get<rt::StandIn>(target).state_dir.string()), std::nullopt};
}

// ssh asks the user through the broker only when both the broker and the
// tool it runs as askpass program are there.
std::optional<host_client::remote::AskpassEnv> askpass_for(
    const machines::terminal_hub::RemoteTarget& target,
    const std::shared_ptr<const desk::askpass::AskpassServer>& broker, const crew::launch::ProgramLookup& programs) {
  const auto* ssh = std::get_if<rt::Ssh>(&target);
  if (!ssh || !broker) return std::nullopt;
  const auto tool = programs.cli_path();
  if (!tool) return std::nullopt;
  auto env = broker->env_for(ssh->host, ssh->port, *tool);
  if (!env) return std::nullopt;
  env->reason = fmt::format("Connecting to {} to run its agents", ssh->host);
  return std::move(*env);
}

}  // namespace

RemoteMachines::~RemoteMachines() {
  // Every worker is told first, so that they all end side by side; then
  // each is waited for.
  for (const auto& [target, hub] : hubs_) hub.refuse_jobs();
  for (const auto& [target, hub] : hubs_) hub.stop();
  retiring_.join();
}

machines::terminal_hub::TerminalHub RemoteMachines::hub(machines::terminal_hub::RemoteTarget target) {
  if (auto found = hubs_.find(target); found != hubs_.end()) return found->second;

  auto askpass = askpass_for(target, deps_.askpass, *deps_.programs);
  auto [key, census_target] = census_entry(target);
  const auto& agents = deps_.agents;
  auto hub = machines::terminal_hub::TerminalHub::start_remote(
      deps_.state_dir, deps_.desktop_id,
      {.target = target,
       .askpass = std::move(askpass),
       .broker = deps_.askpass,
       .servers = deps_.servers,
       .home = deps_.home},
      deps_.wake,
      [&](const machines::terminal_hub::TerminalHub& made) {
        agents.add(key, machines::terminal_hub::label(target), made);
        if (census_target) agents.set_target(key, *census_target);
      });
  hubs_.emplace(std::move(target), hub);
  return hub;
}

void RemoteMachines::release_idle(const std::vector<machines::terminal_hub::HubId>& used) {
  for (auto it = hubs_.begin(); it != hubs_.end();) {
    const machines::terminal_hub::TerminalHub hub = it->second;
    if (std::ranges::find(used, hub.id()) != used.end()) {
      ++it;
      continue;
    }
    diag::info("workbench", "no canvas uses the machine: letting go of it",
               {{"machine", machines::terminal_hub::label(it->first)}});
    deps_.agents.remove(hub);
    // The worker takes the release first, then finds its channel closed;
    // the hub's threads are joined off the UI thread.
    if (hub.state().connected()) hub.release();
    hub.refuse_jobs();
    (void)retiring_.spawn("korvale-hub-release", [hub] { hub.stop(); });
    it = hubs_.erase(it);
  }
}

}  // namespace korvale_desktop::workbench
