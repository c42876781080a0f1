#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The machine's listening sockets as Codex's sandbox would see them through
// the bridge's network address.
namespace korvale_desktop::crew::launch {

struct ListenersCheck {
  bool unavailable = false;             // the socket tables could not be read
  std::optional<std::string> refusal;   // the bridge must not be offered
  std::vector<std::uint16_t> open_ports;  // programs listening on all addresses
};

ListenersCheck check_listeners();
std::string ports_text(std::span<const std::uint16_t> ports);

}  // namespace korvale_desktop::crew::launch
