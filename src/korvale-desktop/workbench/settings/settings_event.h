#pragma once

#include <cstdint>

namespace korvale_desktop::workbench::settings {

// What the settings sheet asks of the window that holds it.
enum class SettingsEvent : std::uint8_t {
  OpenAccount,
  OpenTeam,
  OpenPrivacy,
  OpenSync,
  OpenRoles,
  OpenAgentAccounts,
  OpenCompanion,
  OpenAbout,
  OpenStatistics,
  // The mover was started and holds the folder's move lock: quit now.
  MoveStarted,
  // A note default changed: redraw the canvas so its notes take it.
  NotesChanged,
  // "Restart…" on the terminal service row.
  RestartService,
};

}  // namespace korvale_desktop::workbench::settings
