// The needs-you list: the panel in the canvas's top-right corner that names
// the agent terminals waiting for the user. What it shows is worked out
// here from the waiting list, window-free; the surface draws it
// (needs_you_view.cpp) and keeps the keyboard in it while rows come and go.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "korvale-desktop/canvas/surface/ports/needs_you_port.h"

namespace korvale_desktop::canvas::surface {

// At most this many rows; the header still counts every waiting terminal.
inline constexpr size_t kNeedsYouRows = 6;

struct NeedsYou {
  std::string header;               // "Needs you · 9"
  std::string name;                 // "Needs you, 9": the list's accessible name
  std::optional<std::string> hint;  // when any entry, shown or not, can be answered
  std::vector<Waiting> rows;        // the first six, in list order
  std::vector<model::NodeId> ids;   // their nodes, for the focus rules
};

// Approvals first, then input requests, failures and bells, each by
// ascending node id; none without a waiting terminal.
std::optional<NeedsYou> needs_you(std::vector<Waiting> waiting);

// What the focus rules do on a frame, given whether the list had the
// keyboard when the frame began, whether a refocus was asked for, whether
// the list is shown now and whether its rows changed.
struct RailFocus {
  bool focus_canvas = false;  // the list went away under the keyboard
  bool focus_list = false;    // into the list, onto its first row
  bool refocus_next = false;  // look again on the next frame
};
RailFocus rail_focus(bool had_focus, bool refocus, bool shown, bool changed);

}  // namespace korvale_desktop::canvas::surface
