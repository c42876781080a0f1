// The context menu over the canvas: opened by a right press on a node, a
// wire or the canvas (what it offers is menu.h's), drawn with the agents
// list beside it that opens over "New agent here" and closes a while after
// the pointer went to another entry unless it came back (menu_view.cpp),
// and what each entry runs (menu_run.cpp). A press elsewhere or Escape
// closes it. It reads the ports it is handed; what a chosen entry asks of
// the surface comes back as a MenuEvent through the Reach it is handed.
#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "app_core/canvas/command.h"
#include "korvale-desktop/canvas/surface/menu/menu.h"
#include "korvale-desktop/canvas/surface/ports/overlay_reach.h"
#include "korvale-desktop/canvas/surface/ports/sheet_events.h"
#include "platform/gui/element.h"
#include "platform/gui/window.h"

namespace korvale_desktop::canvas::surface {
class AgentSheetPort;
class DocumentPort;
class EditPort;
class FileMenuPort;
class LayerPort;
class PortalPort;
class TerminalPort;
}  // namespace korvale_desktop::canvas::surface

namespace korvale_desktop::canvas::surface::menu {

// What the menu reads and hands its entries to; a port not given is an
// entry that does nothing.
struct MenuPorts {
  std::shared_ptr<DocumentPort> document;
  std::shared_ptr<TerminalPort> terminals;
  std::shared_ptr<AgentMenuPort> agents;
  std::shared_ptr<LayerPort> layers;
  std::shared_ptr<FileMenuPort> file_menu;
  std::shared_ptr<EditPort> edit;
  std::shared_ptr<AgentSheetPort> agent_sheet;
  std::shared_ptr<PortalPort> portals;
};

// What a chosen entry asks of the surface (the menu is closed by then).
// Commands for the one command road; once applied, the nodes kept in
// sight (a tidy) or the terminal entered while it is still there (a draft
// started).
struct Apply {
  std::vector<app_core::AppCommand> commands;
  std::optional<std::vector<model::NodeId>> keep_in_view;
  std::optional<model::NodeId> enter;
};
// The clipboard into the terminal, which then takes the keys.
struct PasteInto {
  model::NodeId node;
};
struct RunAgent {
  AgentAction action;
};
// The in-place title field, or the portal's address field.
struct StartRename {
  model::NodeId node;
  bool address = false;
};
// The prompt composer for the selection the menu set.
struct OpenComposer {};
// A sheet of the main window, emitted for the workbench.
struct OpenSheet {
  std::variant<OpenAgentAccounts, OpenRoles> sheet;
};
using MenuEvent = std::variant<Apply, PasteInto, RunAgent, StartRename, OpenComposer, OpenSheet>;

class MenuOverlay {
 public:
  explicit MenuOverlay(MenuPorts ports = {}) : ports_(std::move(ports)) {}

  std::optional<MenuEvent> run(const MenuAction& action, gui::Window& window, gui::App& app);
  // The panel and the agents list, placed in the canvas `area` (none: the
  // whole window).
  std::vector<gui::Element> elements(const std::optional<gui::Bounds>& area, gui::Window& window, gui::App& app);

  std::optional<ContextMenu> context_menu;
  gui::Task<void> submenu_close;                 // the agents list's pending close
  surface::Reach<MenuOverlay, MenuEvent> reach;  // set by the surface that shows the menu

 private:
  void hover_entry(std::string_view entry, gui::Window& window, gui::App& app);
  NodeState node_state(const model::WorkspaceDocument& doc, const MenuTarget& target);
  bool layer_chip_shown_off_base(const model::WorkspaceDocument& doc) const;

  MenuPorts ports_;
};

}  // namespace korvale_desktop::canvas::surface::menu
