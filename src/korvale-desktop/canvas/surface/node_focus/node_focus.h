// The keyboard's way among nodes (node_focus.cpp, saved_views.cpp): Tab
// and Shift+Tab along the reading order, Enter into the selected node and
// the terminal's way back out, a node entered from anywhere (the palette,
// the needs-you list, the minimap), a node the user just added entered or
// brought into view at the next frame, and the canvas document's saved
// views 1 to 9 on Alt and a digit.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/node.h"
#include "platform/gui/window.h"

namespace korvale_desktop::canvas::surface {
class CanvasSurface;
}

namespace korvale_desktop::canvas::surface::node_focus {

class NodeFocus {
 public:
  void focus_node(CanvasSurface& s, model::NodeId node, gui::Window& window, gui::Cx<CanvasSurface>& cx);
  void enter_node(CanvasSurface& s, gui::Window& window, gui::Cx<CanvasSurface>& cx);
  void leave_node(CanvasSurface& s, gui::Window& window, gui::Cx<CanvasSurface>& cx);
  void select_step(CanvasSurface& s, bool forward, gui::Cx<CanvasSurface>& cx);
  // A terminal or agent node the user just added is entered at the next
  // frame, so that what is typed next is its program's and never a canvas
  // letter key: node_ids() before the change, note_added after it, and the
  // frame enters what was noted.
  std::vector<model::NodeId> node_ids(CanvasSurface& s) const;
  void note_added(CanvasSurface& s, const std::vector<model::NodeId>& before);
  void enter_added(CanvasSurface& s, gui::Window& window);
  void save_view(CanvasSurface& s, int n, gui::Cx<CanvasSurface>& cx);
  void recall_view(CanvasSurface& s, int n, gui::Cx<CanvasSurface>& cx);
  // The refusal's text, or shows "View {} deleted".
  std::optional<std::string> delete_view(CanvasSurface& s, int n, gui::Cx<CanvasSurface>& cx);
  // Alt and a digit: the saved views; true when the key was one.
  bool view_key_down(CanvasSurface& s, const gui::KeyDownEvent& e, gui::Cx<CanvasSurface>& cx);

  std::optional<model::NodeId> added_terminal;
  // The one node the user just added, of any kind: the next frame brings
  // it into view when it landed partly outside it.
  std::optional<model::NodeId> added_node;
};

}  // namespace korvale_desktop::canvas::surface::node_focus
