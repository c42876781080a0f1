/*
 * Asks the gate in bridge_net about the ports that listen on all addresses and spreads its variant
 * answer over the plain fields of ListenersCheck.
 */
#include "korvale-desktop/crew/launch/codex_bridge/listeners.h"

#include <variant>

#include "bridge_net/codex_linux.h"

namespace korvale_desktop::crew::launch {

ListenersCheck check_listeners() {
  namespace gate = bridge_net::codex_linux::gate;
  const auto answer = bridge_net::codex_linux::listeners_gate(bridge_net::codex_linux::wildcard_ports());
  ListenersCheck check;
  // A variant holds one alternative at a time, so at most one of the three fields is filled.
  if (std::holds_alternative<gate::Unavailable>(answer)) check.unavailable = true;
  if (const auto* refused = std::get_if<gate::Refused>(&answer)) check.refusal = refused->text;
  if (const auto* open = std::get_if<gate::Open>(&answer)) check.open_ports = open->ports;
  return check;
}

std::string ports_text(std::span<const std::uint16_t> ports) {
  return bridge_net::codex_linux::ports_text(bridge_net::codex_linux::PortList(ports.begin(), ports.end()));
}

}  // namespace korvale_desktop::crew::launch
