#pragma once

#include <filesystem>
#include <optional>

#include "app_core/canvas/terminal_grid.h"
#include "korvale-desktop/crew/launch/launch_for.h"
#include "korvale-desktop/machines/terminal_hub/new_terminal.h"

// A terminal node's terminal as its hub is asked for it.
namespace korvale_desktop::canvas::agents::launches {

// The terminal grid of a node frame (app_core/canvas/terminal_grid.h).
using app_core::terminal_grid::Grid;
using app_core::terminal_grid::grid_of;

// A terminal node's terminal as its hub is asked for it, with the notice
// its launch produced.
struct TerminalLaunch {
  machines::terminal_hub::TermSpec term;
  std::optional<crew::launch::LaunchNotice> notice;
  // The Codex home whose lifecycle hooks this launch offers, taken as
  // offered only when it starts (take_codex_offer).
  std::optional<std::filesystem::path> codex_hooks_home;
};

}  // namespace korvale_desktop::canvas::agents::launches
