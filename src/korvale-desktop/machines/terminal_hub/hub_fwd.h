#pragma once

#include <cstdint>

// The hub by name, for headers that only pass one along or tell hubs
// apart: hub.h brings the host wire's vocabulary with it.
namespace korvale_desktop::machines::terminal_hub {
class HubConnection;
class Terminals;
class CanvasNews;
class HostCalls;
class HostService;
class TerminalHub;

// Which hub a handle is: equal for copies of one hub, never for two hubs
// alive at once; false for a hub made from none (a window's before it
// starts one).
struct HubId {
  std::uintptr_t value = 0;
  explicit operator bool() const { return value != 0; }
  friend bool operator==(HubId, HubId) = default;
};
}  // namespace korvale_desktop::machines::terminal_hub
