/*
 * Asks remembered ssh machines which of this desktop's agents still run there, and updates the
 * census with the answers. start puts run on a thread of its own; run asks one machine after
 * another within a shared time budget and hands each outcome to apply. An outcome either replaces
 * what is remembered, removes it, or, when nothing certain was learned, leaves it alone.
 */
#include "korvale-desktop/crew/census/remote_probe.h"

#include <fmt/format.h>

#include "build_info/build_info.h"
#include "diag/logging.h"
#include "host_client/host_client.h"
#include "host_client/provision.h"
#include "host_client/remote.h"
#include "host_client/remote_connect.h"
#include "platform/sys/time.h"

namespace korvale_desktop::crew::probe {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::string_view kLog = "korvale_desktop::crew::probe";

}  // namespace

// Keeps the map's key order, which is also the order in which run asks; when the budget runs out,
// the later keys are the ones left out.
std::vector<Machine> machines(const census::HostMap& hosts) {
  std::vector<Machine> out;
  for (const auto& [key, host] : hosts) {
    if (!host.needs_user) out.emplace_back(key, host.target);
  }
  return out;
}

// Terminals of other desktops, plain shells and those no longer running are left out. Title and
// canvas stay empty, as they are not taken from the listing.
std::vector<census::Agent> mine(const std::vector<host_wire::terminal::TerminalInfo>& terminals,
                                    std::string_view desktop_id) {
  std::vector<census::Agent> agents;
  for (const auto& t : terminals) {
    if (!t.status.running() || t.desktop != desktop_id || !t.agent || *t.agent == "shell") continue;
    agents.push_back(census::Agent{.peer = t.peer_id, .agent = *t.agent, .title = {}, .canvas = {}});
  }
  return agents;
}

void apply(const census::AgentCounter& census, const std::string& key, const Outcome& outcome,
           std::uint64_t now_ms) {
  // Silence proves nothing about the agents, so the host stays as last seen and its seen_at keeps
  // ageing.
  if (std::holds_alternative<outcome::Unsettled>(outcome)) return;
  const auto* found = std::get_if<outcome::Agents>(&outcome);
  const bool changed = census.shared().remembered.with([&](census::HostMap& hosts) {
    auto it = hosts.find(key);
    if (it == hosts.end()) return false;  // removed meanwhile: what was heard is dropped
    // No pointer means the service is gone. An answer without agents is treated alike: the host is
    // forgotten, not kept with an empty list.
    if (found == nullptr || found->agents.empty()) {
      hosts.erase(it);
      return true;
    }
    it->second.seen_at = now_ms;
    it->second.host_epoch = found->host_epoch;
    // The list is replaced whole, so titles and canvases remembered for these agents are not
    // carried over.
    it->second.agents = found->agents;
    return true;
  });
  if (changed) census.persist();
}

Outcome ask(const census::target::Ssh& target, std::string_view desktop_id, std::chrono::milliseconds left,
            int stop_fd) {
  namespace remote = host_client::remote;
  // Where this build's desktop installs its service there; an older or
  // newer one is not ours to ask.
  const std::string server = host_client::remote::installed_server(build_info::version());
  // Port 22 is what the hub key says when the user gave none: ssh's own
  // configuration for the host then decides, as it did for the hub.
  const auto port = target.port == 22 ? std::nullopt : std::optional<std::uint16_t>(target.port);
  // No askpass: ssh runs in batch mode and never asks for anything.
  auto command = remote::ssh_command(target.host, port, server, std::nullopt);
  if (!command) return outcome::Unsettled{};
  // Attach only to a service that already runs; never start one.
  command->args.emplace_back("--if-running");
  auto session = remote::connect_via_opts(
      std::move(*command), std::string(desktop_id), host_wire::Access::ReadOnly,
      /*take_over=*/false, {.greeting_timeout = left, .hold = nullptr, .own_group = true, .stop_fd = stop_fd});
  if (!session) {
    // Only this error says that no service runs there, so only it may remove the host. Other
    // failures, such as an unreachable network, leave the entry in place.
    if (session.error().kind() == host_client::client::ClientError::Kind::NoDaemon) return outcome::Gone{};
    diag::info(kLog, "remote agents at start: no answer", {{"error", session.error().text()}});
    return outcome::Unsettled{};
  }
  // Without this capability a terminal that names no agent may still run one. Taking that as an
  // empty answer would make apply erase the host, so it counts as unsettled.
  const bool tells_agents = session->client->has_capability("terminal_agents");
  const std::uint64_t epoch = session->client->negotiated().host_epoch;
  auto listed = session->client->terminal(host_wire::terminal::op::List{});
  if (!listed || !tells_agents) return outcome::Unsettled{};
  const auto* terminals = std::get_if<host_wire::terminal::result::Terminals>(&*listed);
  if (terminals == nullptr) return outcome::Unsettled{};
  return outcome::Agents{.agents = mine(terminals->terminals, desktop_id), .host_epoch = epoch};
}

void run(const census::AgentCounter& census, const std::vector<Machine>& machines, const Asker& asker,
         std::chrono::milliseconds budget) {
  // One deadline for all machines: with a budget of 3000 ms and a first answer after 2000, the
  // second machine is given at most 1000. The steady clock keeps changes of the system time out of
  // it.
  const auto deadline = Clock::now() + budget;
  for (const auto& [key, target] : machines) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // The cast cuts off fractions, so less than a whole millisecond counts as nothing left.
    if (left <= std::chrono::milliseconds::zero()) return;  // the rest are not asked
    const auto* ssh = std::get_if<census::target::Ssh>(&target);
    // WSL distributions are not asked at start.
    const Outcome outcome = ssh != nullptr ? asker(*ssh, left) : Outcome(outcome::Unsettled{});
    // The time is read after the answer came, so seen_at does not include the wait. It is wall
    // time, unlike the deadline, because it is stored and compared across restarts.
    apply(census, key, outcome, sys::now_ms());
  }
}

void start(std::string desktop_id, census::AgentCounter census, std::vector<Machine> machines,
           sys::ThreadSet& threads) {
  if (machines.empty()) return;
  // The thread goes on after start returns, so it owns the id, the census handle and the machine
  // list.
  const auto started =
      threads.spawn("korvale-remote-probe", [desktop_id = std::move(desktop_id), census = std::move(census),
                                             machines = std::move(machines), stop = threads.stop_fd()] {
        run(census, machines, [&](const census::target::Ssh& target, std::chrono::milliseconds left) {
          // Looks at the stop signal without waiting. Once it is set, the remaining machines come
          // back unsettled without a connection, so run ends soon and changes nothing more.
          if (sys::stop_within(stop, std::chrono::milliseconds(0))) return Outcome(outcome::Unsettled{});
          return ask(target, desktop_id, left, stop);
        });
      });
  if (!started) {
    diag::warn(kLog, "remote agents at start: not probed", {{"error", "no thread could be started"}});
  }
}

}  // namespace korvale_desktop::crew::probe
