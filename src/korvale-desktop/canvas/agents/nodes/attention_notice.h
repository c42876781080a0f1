#pragma once

#include <cstdint>
#include <string>

// What the agents' terminals tell a user who cannot see them: one desktop
// notification per change, and one sound per refresh pass. Named in the
// canvas's own namespace: the view's deps and the window that shows them
// name them canvas::Notice and canvas::Cue.
namespace korvale_desktop::canvas {

// The sound the attention notices of one pass ask for, strongest last.
enum class Cue : std::uint8_t {
  Done,
  Problem,
  NeedsYou,
};

// A desktop notification: the node's title and what happened.
struct Notice {
  std::string title;
  std::string text;
  friend bool operator==(const Notice&, const Notice&) = default;
};

}  // namespace korvale_desktop::canvas
