#pragma once

// The hub by name, for headers that only pass one along: hub.h brings the
// host wire's vocabulary with it.
namespace korvale_desktop::machines::terminal_hub {
class TerminalHub;
}  // namespace korvale_desktop::machines::terminal_hub
