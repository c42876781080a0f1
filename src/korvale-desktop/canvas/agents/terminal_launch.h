#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app_core/canvas/terminal_grid.h"
#include "korvale-desktop/crew/launch/launch_for.h"
#include "korvale-desktop/machines/terminal_hub/new_terminal.h"

// A terminal node's terminal as its hub is asked for it, and what the node
// shows while it has none.
namespace korvale_desktop::canvas {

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

// Why a terminal node has no terminal: a waiting note is retried on every
// reconciliation, a not-launched note is not.
struct NodeNote {
  enum class Kind : std::uint8_t {
    Waiting,
    NotLaunched,
  };
  Kind kind = Kind::Waiting;
  std::string text;
  friend bool operator==(const NodeNote&, const NodeNote&) = default;
};

// The label of a terminal node whose agent the user stopped, saying where:
// from the usage panel's list of running agents, or from the node's own
// menu.
inline constexpr std::string_view kStoppedNote =
    "stopped from Usage → Running agents. Right-click it and choose Restart to run it again";
inline constexpr std::string_view kStoppedFromMenuNote =
    "stopped from its menu (Stop agent). Right-click it and choose Restart to run it again";
inline bool stopped_by_user(const NodeNote& note) {
  return note.kind == NodeNote::Kind::NotLaunched && (note.text == kStoppedNote || note.text == kStoppedFromMenuNote);
}

}  // namespace korvale_desktop::canvas
