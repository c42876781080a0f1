#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Why a terminal node has no terminal, as the node shows it. Named in the
// canvas's own namespace: the view, the workbench and their tests read it
// as canvas::NodeNote.
namespace korvale_desktop::canvas {

// A waiting note is retried on every reconciliation, a not-launched note
// is not.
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
