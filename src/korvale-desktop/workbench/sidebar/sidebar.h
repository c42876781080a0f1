#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "korvale-desktop/canvas/merge_test/merge_test.h"
#include "korvale-desktop/desk/settings/settings.h"
#include "korvale-desktop/workbench/basics/back_to.h"
#include "korvale-desktop/workbench/basics/section_made.h"
#include "korvale-desktop/workbench/basics/window_ports.h"
#include "korvale-desktop/workbench/faces/registry_document.h"
#include "korvale-desktop/workbench/faces/shown_canvas.h"
#include "korvale-desktop/workbench/faces/window_faces.h"
#include "korvale-desktop/workbench/sidebar/sidebar_state.h"
#include "model/registry_file.h"
#include "platform/gui/app.h"
#include "platform/gui/element.h"
#include "platform/gui/window.h"
#include "ui_tokens/palette.h"

// The main window's sidebar (sidebar*.cpp): the registry's workspaces and
// canvases as rows, their drag and drop, the row menu, renaming and the
// removal question, and the sidebar's width and visibility as settings.json
// keeps them. The window draws it and hands it its gestures; what lies
// beyond the sidebar (the registry, the canvas on show, the sheets, the
// foot) it is handed by the window's faces.
namespace korvale_desktop::workbench {

class Sidebar;
class SidebarFoot;  // sidebar_foot/sidebar_foot.h
namespace sheet_hosts {
class SheetHost;
}

struct SidebarDeps {
  // The window's root entity, drawn again when the sidebar changes.
  gui::EntityId window = 0;
  std::function<const ui_tokens::Palette&()> palette;
  // The registry its rows are, edited and saved.
  RegistryDocument& registry;
  // The canvas on show: whether a row shows it, another opened or added,
  // its name after a rename, closed and forgotten as its row goes; and the
  // window's notice (a refused drop, rename or removal).
  ShownCanvas& shown;
  // The about sheet its header opens.
  sheet_hosts::SheetHost& sheets;
  // Where the canvases' layers are (those to archive before a row goes),
  // and the one merge test, which holds a row while it works in its layers.
  const store::StateRoot& root;
  std::shared_ptr<canvas::merge_test::Slot> merge_test_slot;
  std::function<void(gui::FocusHandle)> focus_later;
  std::shared_ptr<desk::settings::Store> settings;
  WhileOpen while_open;
};

class Sidebar {
 public:
  // The foot is made after the sidebar: heard when it is.
  Sidebar(gui::App& app, SidebarDeps deps, SectionMade<SidebarFoot>& foot_made);
  Sidebar(const Sidebar&) = delete;
  Sidebar& operator=(const Sidebar&) = delete;

  // The sidebar, and the row menu while it is open (sidebar.cpp,
  // sidebar_menu.cpp).
  gui::Element view(gui::App& app);
  std::optional<gui::Element> menu_view(gui::Window& window, gui::App& app);
  // The removal dialog, while a removal is pending (sidebar_removal.cpp).
  std::optional<gui::Element> remove_dialog();
  // The resize drag over the whole window, and a press anywhere but on the
  // row menu closing it (sidebar_resize.cpp).
  void listen(gui::Block& root);

  // ---- visibility and width (sidebar_resize.cpp)
  bool visible() const { return visible_; }
  void toggle(gui::App& app);
  const gui::FocusHandle& focus() const { return focus_; }
  float width() const { return width_; }
  bool dragging() const { return state_.dragging; }
  // The width rule, then (on a change) the width, a save half a second
  // after the last change, and a redraw.
  void set_width(float width, gui::App& app);
  // Writes the width into settings.json now; a failure is only logged.
  void save_width();

  // What the user must know about the sidebar itself: a registry that could
  // not be loaded or was moved aside, or a first workspace not made.
  const std::optional<std::string>& notice() const { return notice_; }
  void set_notice(std::optional<std::string> text) { notice_ = std::move(text); }

  // ---- rows (sidebar_gestures.cpp, sidebar_menu.cpp)
  std::vector<model::registry::VirtualCanvas> row_canvases(const RenameTarget& row) const;
  // A dragged row dropped on another (`position`: the target canvas row's
  // place in its workspace).
  void drop_row(const SidebarDrag& drag, const RenameTarget& target, size_t position, gui::App& app);
  void open_row_menu(RenameTarget row, gui::Point at, gui::App& app);
  const std::optional<SidebarMenu>& menu() const { return state_.menu; }
  void close_row_menu(gui::App& app);
  void start_rename(const RenameTarget& row, gui::App& app);
  void finish_rename(bool commit, gui::App& app);
  bool renaming(const RenameTarget& row) const { return state_.rename && state_.rename->target == row; }

  // ---- removal (sidebar_menu.cpp, sidebar_removal.cpp)
  // The removal question for the row, as the pending removal.
  void ask_remove(const RenameTarget& row, gui::App& app);
  // The removal dialog's answer: confirmed, the row leaves the registry and
  // each of its canvases is forgotten; else (or when blocked) nothing.
  void resolve_remove(bool confirmed, gui::App& app);
  const std::optional<Removal>& pending_remove() const { return state_.removal; }
  const gui::FocusHandle& removal_focus() const { return state_.removal_focus; }

 private:
  gui::Element tree();
  gui::Element row_gestures(gui::Element row, const RowInputs& inputs);
  gui::Element rename_row();
  gui::Element resize_handle();
  void save_hidden();
  // Gives the keyboard to the canvas on show, once this update is over.
  void focus_canvas(gui::App& app);
  // The keyboard's place on the canvas on show; none without one.
  std::optional<gui::FocusHandle> canvas_focus(gui::App& app) const;
  // Whether the canvas on show is the row's (a canvas row) or among its
  // canvases (a workspace row).
  bool shows(const RenameTarget& row) const;
  // The shown canvas's row got a new name.
  void shown_renamed();
  // A click handler that runs fn on the sidebar.
  gui::ClickHandler on_click(std::function<void(Sidebar&, const gui::ClickEvent&, gui::App&)> fn) const;

  SidebarDeps deps_;
  BackTo<Sidebar> back_;
  gui::FocusHandle focus_;
  float width_;
  bool visible_ = true;
  SidebarState state_;
  std::optional<std::string> notice_;
  // The block at the sidebar's foot.
  SidebarFoot* foot_ = nullptr;
};

// The sidebar as the window makes it, its layout as the settings left it,
// over the sheets made before it; its foot is heard when made after.
Sidebar make_sidebar(gui::App& app, const WindowFaces& faces, sheet_hosts::SheetHost& sheets,
                     SectionMade<SidebarFoot>& foot_made, const WindowPorts& ports);

}  // namespace korvale_desktop::workbench
