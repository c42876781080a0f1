/*
 * Works out which ports listen on all addresses and turns them into a decision on offering the
 * bridge. Table files become text, text becomes rows, rows become a port list, and listeners_gate
 * judges that list. A failed read stays an empty optional all the way, so it ends as Unavailable
 * and is never mistaken for a machine with no listeners.
 */
#include "bridge_net/codex_linux.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>

#include "store/file_io.h"

namespace bridge_net::codex_linux {

PortList wildcard_ports_in(std::string_view tcp, const std::optional<std::string_view>& tcp6) {
  std::vector<proc_net::Row> rows = proc_net::parse(tcp);
  if (tcp6) {
    for (const proc_net::Row& row : proc_net::parse(*tcp6)) rows.push_back(row);
  }
  return proc_net::wildcard_ports(rows);
}

std::optional<PortList> wildcard_ports_at(const std::filesystem::path& tcp, const std::filesystem::path& tcp6) {
  const auto v4 = store::read_file(tcp);
  // The outer optional tells a failed read, the inner one a missing file; for IPv4 both mean no
  // answer.
  if (!v4 || !*v4) return std::nullopt;
  const auto v6 = store::read_file(tcp6);
  if (!v6) return std::nullopt;
  std::optional<std::string_view> v6_text;
  if (*v6) v6_text = **v6;
  return wildcard_ports_in(**v4, v6_text);
}

std::optional<PortList> wildcard_ports() { return wildcard_ports_at("/proc/net/tcp", "/proc/net/tcp6"); }

std::string ports_text(const PortList& ports) {
  if (ports.empty()) return {};
  if (ports.size() == 1) return fmt::format("port {}", ports.front());
  // At least two ports remain here, so end() - 1 is valid and leaves the last one for after "and".
  return fmt::format("ports {} and {}", fmt::join(ports.begin(), ports.end() - 1, ", "), ports.back());
}

std::optional<std::string> docker_refusal(const PortList& ports) {
  PortList docker;
  // Walking kDockerPorts rather than `ports` fixes the order of the text and names a port once
  // even if the list repeats it.
  for (const uint16_t port : kDockerPorts) {
    if (std::find(ports.begin(), ports.end(), port) != ports.end()) docker.push_back(port);
  }
  if (docker.empty()) return std::nullopt;
  return fmt::format("Korvale's bridge isn't offered to Codex here: Docker's API listens on all addresses ({})",
                     ports_text(docker));
}

ListenersGate listeners_gate(const std::optional<PortList>& ports) {
  if (!ports) return gate::Unavailable{};
  if (auto refusal = docker_refusal(*ports)) return gate::Refused{std::move(*refusal)};
  return gate::Open{*ports};
}

}  // namespace bridge_net::codex_linux
