#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "korvale-desktop/machines/terminal_hub/connection_face.h"
#include "korvale-desktop/workbench/basics/back_to.h"
#include "korvale-desktop/workbench/basics/canvas_ref.h"
#include "korvale-desktop/workbench/basics/window_ports.h"
#include "korvale-desktop/workbench/faces/registry_document.h"
#include "korvale-desktop/workbench/faces/shown_canvas.h"
#include "korvale-desktop/workbench/faces/window_faces.h"
#include "model/registry.h"
#include "platform/gui/app.h"
#include "platform/gui/element.h"
#include "ui_tokens/palette.h"

// The block at the foot of the sidebar (sidebar_foot.cpp): the notice of a
// terminal service update, the update offer, the account entry
// (account_entry.cpp), settings and help, adding a local or a remote
// project, attaching a machine to the canvas on show, and the machines
// status of that canvas with its relay switches (machines_panel.cpp). It
// keeps nothing: each render builds it from what its deps say now.
namespace korvale_desktop::workbench {

class RemoteDialogs;
class SidebarFoot;
class UpdateWatch;
class WindowDialogs;
namespace sheet_hosts {
class SheetHost;
}

struct SidebarFootDeps {
  // The window's root entity, drawn again after a click.
  gui::EntityId window = 0;
  // This computer's hub: whether its service relays between machines.
  const machines::terminal_hub::HubConnection& hub;
  std::function<const ui_tokens::Palette&()> palette;
  // The window's parts the foot's buttons open (made before the foot).
  WindowDialogs& dialogs;
  UpdateWatch& updates;
  RemoteDialogs& remote_dialogs;
  const sheet_hosts::SheetHost& sheets;
  // The registry, which a relay switch changes and saves.
  RegistryDocument& registry;
  // The canvas on show: its place, its registry entry as it is now and as
  // it was opened (which a relay switch changes too), and its machines.
  ShownCanvas& shown;
  WhileOpen while_open;
};

class SidebarFoot {
 public:
  explicit SidebarFoot(SidebarFootDeps deps) : deps_(std::move(deps)), back_(deps_.while_open, *this) {}
  SidebarFoot(const SidebarFoot&) = delete;
  SidebarFoot& operator=(const SidebarFoot&) = delete;

  gui::Element view(gui::App& app);
 private:
  // Switches relaying tasks for the machine while the desktop is closed
  // off (or on again) for the canvas on show; saved.
  void toggle_relay(const std::string& machine);
  std::optional<gui::Element> account_entry(gui::App& app);
  // While the canvas on show has something to say about its machines.
  std::optional<gui::Element> machines_status();
  // A click that reaches the foot while the window lasts, then draws the
  // window again.
  gui::ClickHandler on_click(std::function<void(SidebarFoot&, gui::Window&, gui::App&)> fn) const;

  SidebarFootDeps deps_;
  BackTo<SidebarFoot> back_;
};

// The foot as the window makes it, over the parts its buttons open (made
// before it).
SidebarFoot make_sidebar_foot(const WindowFaces& faces, WindowDialogs& dialogs, UpdateWatch& updates,
                              RemoteDialogs& remote_dialogs, const sheet_hosts::SheetHost& sheets,
                              const WindowPorts& ports);

}  // namespace korvale_desktop::workbench
