// The context menu over the canvas: opened by a right press on a node, a
// wire or the canvas (what it offers is menu.h's), drawn with the agents
// list beside it that opens over "New agent here" and closes a while after
// the pointer went to another entry unless it came back (menu_view.cpp),
// and what each entry runs (menu_run.cpp). A press elsewhere or Escape
// closes it.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "korvale-desktop/canvas/surface/menu/menu.h"
#include "platform/gui/element.h"
#include "platform/gui/window.h"

namespace korvale_desktop::canvas::surface {
class CanvasSurface;
}

namespace korvale_desktop::canvas::surface::menu {

class MenuOverlay {
 public:
  void run(CanvasSurface& s, const MenuAction& action, gui::Window& window, gui::Cx<CanvasSurface>& cx);
  std::vector<gui::Element> elements(CanvasSurface& s, gui::Window& window, gui::Cx<CanvasSurface>& cx);

  std::optional<ContextMenu> context_menu;
  gui::Task<void> submenu_close;  // the agents list's pending close

 private:
  void hover_entry(CanvasSurface& s, std::string_view entry, gui::Cx<CanvasSurface>& cx);
  NodeState node_state(CanvasSurface& s, const model::WorkspaceDocument& doc, const MenuTarget& target);
};

}  // namespace korvale_desktop::canvas::surface::menu
