// What the pointer asks of the surface that holds it: the entered
// terminal, the in-place fields, the terminal's text under the pointer,
// the notice, the context menu and the one road of commands. The surface
// is the host and hands itself to each handler.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app_core/canvas/command.h"
#include "korvale-desktop/canvas/surface/menu/menu.h"
#include "korvale-desktop/canvas/surface/terminal_grid/terminal_geometry.h"
#include "korvale-desktop/canvas/surface/terminal_grid/terminal_selection.h"
#include "model/ids.h"
#include "platform/gui/app.h"
#include "platform/gui/window.h"

namespace korvale_desktop::canvas::surface {

class CanvasSurface;

namespace pointer {

class PointerHost {
 public:
  // The terminal the keys go to; keys_to_terminal changes it and leaves
  // the window's focus alone, focus_terminal moves that focus too.
  virtual std::optional<model::NodeId> focused_terminal() const = 0;
  virtual void keys_to_terminal(std::optional<model::NodeId> node) = 0;
  virtual void focus_terminal(std::optional<model::NodeId> node, gui::Window& window, gui::Cx<CanvasSurface>& cx) = 0;
  virtual void start_rename(model::NodeId node, gui::Window& window, gui::Cx<CanvasSurface>& cx) = 0;
  virtual void start_address(model::NodeId node, gui::Window& window, gui::Cx<CanvasSurface>& cx) = 0;
  // A terminal's grid as shown now, and its text as last painted.
  virtual std::optional<TerminalGeometry> terminal_geometry(model::NodeId node) = 0;
  virtual void select_in_terminal(model::NodeId node, SelectMode mode, gui::Point point) = 0;
  virtual std::optional<std::string> link_at(model::NodeId node, gui::Point point) = 0;
  virtual float cell_width() const = 0;
  virtual void set_notice(std::optional<std::string> notice) = 0;
  virtual void open_context_menu(ContextMenu menu) = 0;
  virtual void apply(std::vector<app_core::AppCommand> commands, gui::Cx<CanvasSurface>& cx) = 0;

 protected:
  ~PointerHost() = default;
};

}  // namespace pointer
}  // namespace korvale_desktop::canvas::surface
