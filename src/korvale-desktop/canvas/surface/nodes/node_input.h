// What reaches a note, a project file or file tree, or a portal while the
// user works inside it: a press on its body, or a key while it is entered
// or edited in place. The canvas surface hands each to one entry point per
// kind (node_input.cpp).
#pragma once

#include <variant>

#include "platform/gui/geometry.h"
#include "platform/gui/keystroke.h"

namespace korvale_desktop::canvas::surface::nodes {

// A left press with the select tool on the node's body, at a window point.
struct NodePress {
  int click_count = 1;
  bool shift = false;
  gui::Point point;
};
// A key press while the node is entered or edited in place.
struct NodeKey {
  gui::Keystroke keystroke;
};
using NodeInput = std::variant<NodePress, NodeKey>;

}  // namespace korvale_desktop::canvas::surface::nodes
