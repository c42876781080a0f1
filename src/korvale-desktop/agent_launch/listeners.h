#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The machine's listening sockets as Codex's sandbox would see them through
// the bridge's network address, and the settings flags about them.
namespace korvale_desktop::agent_launch {

struct ListenersCheck {
  bool unavailable = false;             // the socket tables could not be read
  std::optional<std::string> refusal;   // the bridge must not be offered
  std::vector<std::uint16_t> open_ports;  // programs listening on all addresses
};

ListenersCheck check_listeners();
std::string ports_text(std::span<const std::uint16_t> ports);

// Whether the user already saw the open-listeners notice (settings), and
// that they now did.
bool listeners_noticed();
void mark_listeners_noticed();
// Records that the bridge profile was used for a Codex terminal (settings).
void profile_used();

}  // namespace korvale_desktop::agent_launch
