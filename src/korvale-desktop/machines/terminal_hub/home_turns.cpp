/*
 * Puts one step to the home service's schedule for a machine and turns a hub's target into the
 * name that schedule is kept under. A step goes from the weakly held hub state to its current
 * connection, then makes one blocking request. If either is gone or the request fails, the result
 * is empty.
 */
#include "korvale-desktop/machines/terminal_hub/home_turns.h"

#include "diag/logging.h"
#include "host_client/host_client.h"
#include "korvale-desktop/machines/terminal_hub/hub_inner.h"
#include "korvale-desktop/machines/terminal_hub/worker.h"
#include "platform/text/utf8.h"

namespace korvale_desktop::machines::terminal_hub {

HomeTurns::HomeTurns(const HubConnection& home) : home_(state_of(home)) {}

std::optional<host_wire::relay::MachineTurn> HomeTurns::step(const RemoteTarget& machine,
                                                             host_wire::relay::ReachOp op) const {
  const auto home = home_.lock();
  if (!home) return std::nullopt;
  // The slot is copied, so its lock is not held during the wait. The locked pointer keeps the
  // connection alive until the answer is in.
  const auto client = home->client.copy().client.lock();
  if (!client) return std::nullopt;
  auto turn = client->machine_reach(reach_target(machine), std::move(op));
  if (!turn) {
    diag::debug(kLog, "the home service did not answer for the machine's schedule",
                {{"target", label(machine)}, {"error", turn.error().text()}});
    return std::nullopt;
  }
  return *turn;
}

host_wire::relay::MachineTarget reach_target(const RemoteTarget& target) {
  namespace relay = host_wire::relay;
  if (const auto* ssh = std::get_if<remote_target::Ssh>(&target)) {
    relay::target::Ssh to{ssh->host, std::nullopt, ssh->port, ssh->server};
    // Splits at the first @: "ana@box" gives user "ana" and host "box". A plain "box" keeps the
    // whole string as host and leaves the user unset.
    if (const auto at = ssh->host.find('@'); at != std::string::npos) {
      to.user = ssh->host.substr(0, at);
      to.host = ssh->host.substr(at + 1);
    }
    return to;
  }
  if (const auto* wsl = std::get_if<remote_target::Wsl>(&target)) return relay::target::Wsl{wsl->distro, wsl->server};
  const auto& stand_in = std::get<remote_target::StandIn>(target);
  return relay::target::StandIn{text::lossy_utf8(stand_in.program.native()),
                                text::lossy_utf8(stand_in.state_dir.native())};
}

}  // namespace korvale_desktop::machines::terminal_hub
