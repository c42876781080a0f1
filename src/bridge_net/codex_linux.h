#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "bridge_net/proc_net.h"

// Whether Korvale's bridge may be given to Codex on Linux by a network
// address. Codex's sandbox then lets its commands reach that address, and
// with it every program listening on all of this machine's addresses; these
// name those programs' ports and refuse the bridge where Docker's API is one
// of them (reaching it is as good as root).
//
//   const auto gate = bridge_net::codex_linux::listeners_gate(bridge_net::codex_linux::wildcard_ports());
//   if (const auto* refused = std::get_if<bridge_net::codex_linux::gate::Refused>(&gate)) warn(refused->text);
namespace bridge_net::codex_linux {

using proc_net::PortList;

// Docker's API ports, plain and over TLS, in the order a refusal names them.
inline constexpr uint16_t kDockerPorts[] = {2375, 2376};

namespace gate {
// The bridge may be offered; `ports` (possibly none) listen on all addresses.
struct Open {
  PortList ports;
  friend bool operator==(const Open&, const Open&) = default;
};
// The bridge must not be offered, for the reason `text`.
struct Refused {
  std::string text;
  friend bool operator==(const Refused&, const Refused&) = default;
};
// The listening sockets could not be read.
struct Unavailable {
  friend bool operator==(const Unavailable&, const Unavailable&) = default;
};
}  // namespace gate

struct ListenersGate : std::variant<gate::Open, gate::Refused, gate::Unavailable> {
  using variant::variant;
};

// The wildcard listeners of an IPv4 table's text and, when there is one, an
// IPv6 table's; lines that do not read are skipped.
PortList wildcard_ports_in(std::string_view tcp, const std::optional<std::string_view>& tcp6);

// The same from the two table files; a missing `tcp6` counts as a machine
// without IPv6. Nothing when `tcp` cannot be read, or `tcp6` exists and
// cannot be.
std::optional<PortList> wildcard_ports_at(const std::filesystem::path& tcp, const std::filesystem::path& tcp6);

// This machine's, read afresh from /proc/net/tcp and /proc/net/tcp6.
std::optional<PortList> wildcard_ports();

// "" for none, "port 22", "ports 22 and 80", "ports 22, 631 and 8080".
std::string ports_text(const PortList& ports);

// Why the bridge is refused when a Docker API port is among `ports`.
std::optional<std::string> docker_refusal(const PortList& ports);

// Unavailable without a port list, Refused for Docker's API, else Open with
// the list unchanged.
ListenersGate listeners_gate(const std::optional<PortList>& ports);

}  // namespace bridge_net::codex_linux
