// The canvas as the window shows it: the painted canvas with its tool bar,
// zoom group and notice, the terminal input layer, and over them the
// overlays (overlays.h), each handed its ports and a reach, never the
// surface. The surface routes which overlay has a key or a press first,
// each overlay's events (routes/), Escape (escape.cpp) and the paint order
// (paint_order.cpp); it holds the pointer (pointer/) and the focus handles
// (focus/), and keeps the terminal state and the canvas-wide operations,
// reaching the canvas only through the ports it is given. UI thread only.
//
//   auto surface = cx.create<surface::CanvasSurface>(document_port, terminal_port);
//   surface.update(app, [&](CanvasSurface& s, auto& cx) { s.open_palette(window, cx); });
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app_core/canvas/terminal_grid.h"
#include "korvale-desktop/canvas/surface/focus/surface_focus.h"
#include "korvale-desktop/canvas/surface/nodes/direct_keys.h"
#include "korvale-desktop/canvas/surface/overlays.h"
#include "korvale-desktop/canvas/surface/paint_order.h"
#include "korvale-desktop/canvas/surface/pointer/canvas_pointer.h"
#include "korvale-desktop/canvas/surface/surface_ports.h"
#include "platform/gui/element.h"
#include "platform/gui/window.h"

namespace korvale_desktop::canvas::surface {

class TerminalText;
struct MenuAction;

class CanvasSurface final : public SurfaceOverlays, private pointer::PointerHost {
 public:
  CanvasSurface(gui::Cx<CanvasSurface>& cx, SurfacePorts ports);
  // Over every port `document` implements (no composer port: no composer).
  template <class Document>
  CanvasSurface(gui::Cx<CanvasSurface>& cx, std::shared_ptr<Document> document, std::shared_ptr<TerminalPort> terminals,
                std::shared_ptr<ComposerPort> composer = nullptr)
      : CanvasSurface(cx, ports_of(document, std::move(terminals), std::move(composer))) {}
  ~CanvasSurface();

  gui::Element render(gui::Window& window, gui::Cx<CanvasSurface>& cx);

  // What the window asks: the palette from its own keys, the words of
  // settings sync where the usage panel's caps or the library show, and F6's
  // stops at the welcome card and the needs-you list while last drawn.
  void open_palette(gui::Window& window, gui::Cx<CanvasSurface>& cx);
  void open_palette_with(std::string_view query, gui::Window& window, gui::Cx<CanvasSurface>& cx);
  std::optional<gui::FocusHandle> welcome_stop() const;
  std::optional<gui::FocusHandle> needs_you_stop() const;
  bool caps_shown() const;
  bool library_shown() const;
  void say_about_caps(std::string text, gui::Cx<CanvasSurface>& cx);
  void say_in_library(std::string text, gui::Cx<CanvasSurface>& cx);

  const SurfaceFocus& focus() const { return focus_; }
  std::optional<model::NodeId> focused_terminal() const override { return focused_terminal_; }  // has the keys
  const std::optional<std::string>& notice() const { return notice_; }
  void set_notice(std::optional<std::string> notice) override { notice_ = std::move(notice); }
  void mark_text(std::string text);  // the input method's composition; empty ends it
  float cell_width() const override { return cell_width_; }
  std::optional<gui::Bounds> area() const { return area_; }  // the canvas in the window, at the last prepaint

  // The canvas-wide operations behind actions, buttons, menu and palette.
  void controller_action(const app_core::canvas::controller::CanvasAction& action, gui::Cx<CanvasSurface>& cx);
  void agent(AgentAction action, gui::Cx<CanvasSurface>& cx);
  // A context-menu entry's action, as if chosen from the menu.
  void run_menu_action(const MenuAction& action, gui::Window& window, gui::Cx<CanvasSurface>& cx);
  // An in-place rename (a label's words, a portal's address) starts; a key's go to the field.
  void start_rename(model::NodeId node, gui::Cx<CanvasSurface>& cx);
  void start_rename(model::NodeId node, gui::Window& window, gui::Cx<CanvasSurface>& cx) override;
  void start_address(model::NodeId node, gui::Window& window, gui::Cx<CanvasSurface>& cx) override;
  void end_edit(const rename::Ended& ended, gui::Window& window, gui::Cx<CanvasSurface>& cx);  // says if refused
  void apply(std::vector<app_core::AppCommand> commands, gui::Cx<CanvasSurface>& cx) override;
  // A palette command, run by the palette or on the surface (palette_commands.cpp).
  void run_palette_command(const palette::Command& command, gui::Window& window, gui::Cx<CanvasSurface>& cx);
  // The notice goes with the status bar's copy; Escape on the canvas.
  void clear_notice();
  // A notice that answers what was just done: it goes by itself once read
  // (canvas::passing_time), unless another took its place.
  void say_briefly(std::string text, gui::Cx<CanvasSurface>& cx);
  void cancel(gui::Window& window, gui::Cx<CanvasSurface>& cx);
  void focus_terminal(std::optional<model::NodeId> node, gui::Window& window, gui::Cx<CanvasSurface>& cx) override;
  // The camera on the node, it alone selected, and a terminal entered.
  void focus_node(model::NodeId node, gui::Window& window, gui::Cx<CanvasSurface>& cx);
  bool paste_into(model::NodeId node, gui::Window& window);
  // Copied files, else the first picture, into the terminal or onto the canvas (drops.cpp).
  bool share_clipboard(model::NodeId node, gui::ClipboardItem item);
  void paste_onto_canvas(gui::Window& window, gui::Cx<CanvasSurface>& cx);
  void files_dropped(const std::vector<std::string>& paths, gui::Point at, gui::Window& window,
                     gui::Cx<CanvasSurface>& cx);
  bool copy_selection(gui::Window& window);
  std::optional<TerminalGeometry> terminal_geometry(model::NodeId node) override;  // as shown now
  void select_in_terminal(model::NodeId node, SelectMode mode, gui::Point point) override;
  std::optional<std::string> link_at(model::NodeId node, gui::Point point) override;  // as last painted
  void resolve_pending(bool accept, gui::Window& window, gui::Cx<CanvasSurface>& cx);
  void tell_detached(gui::Cx<CanvasSurface>& cx);  // MachineDetached for each machine detached
  void terminal_key_down(const gui::KeyDownEvent& e, gui::Window& window, gui::Cx<CanvasSurface>& cx);
  void typed(const std::string& text);

  // The ports, and what they say where the surface was given none.
  DocumentPort* document() const { return document_.get(); }
  const SurfacePorts& ports() const { return ports_; }
  TerminalPort* terminals() const { return terminals_.get(); }
  std::vector<std::pair<model::node::AgentPreset, bool>> offered_agents();
  bool portal_op(model::NodeId node, bridge_wire::portal::PortalOp op);
  const paint::Frame* painted() const { return painted_.get(); }  // this render's frame

 private:
  void connect_routes(gui::Cx<CanvasSurface>& cx);  // each overlay's reach (routes/)
  // Enter, leaving a node, Alt with a digit (routes/node_focus_route.cpp).
  void enter_node(gui::Window& window, gui::Cx<CanvasSurface>& cx);
  void leave_node(gui::Window& window, gui::Cx<CanvasSurface>& cx);
  bool view_key_down(const gui::KeyDownEvent& e, gui::Window& window, gui::Cx<CanvasSurface>& cx);
  // A press goes to the overlays that close on it first, then the pointer.
  void press(const gui::MouseDownEvent& e, gui::Window& window, gui::Cx<CanvasSurface>& cx);
  void keys_to_terminal(std::optional<model::NodeId> node) override;
  void open_context_menu(ContextMenu menu) override;
  paint::Frame build_frame();
  gui::Element paint_element(gui::Window& window, gui::Cx<CanvasSurface>& cx);
  // The paint order (paint_order.cpp) and the canvas's keys (key_bindings.cpp).
  void catch_up(gui::Window& window);
  gui::Block canvas_root(gui::Window& window, gui::Cx<CanvasSurface>& cx);
  void bind_canvas_keys(gui::Block& root, gui::Cx<CanvasSurface>& cx);
  gui::Block terminal_layer(gui::Cx<CanvasSurface>& cx);
  std::vector<gui::AccessChild> access_entries() const;

  SurfaceFocus focus_;  // first: its handles are the surface's first
  std::optional<model::NodeId> focused_terminal_;
  std::optional<std::string> notice_;
  std::optional<std::string> notice_of_canvas_;  // the canvas's, shown as the notice: goes with it
  std::uint64_t brief_notices_ = 0;              // said briefly so far: the last one alone goes by itself
  std::optional<std::string> marked_text_;
  bool space_held_ = false;
  bool sheet_shown_ = false;  // the agent sheet was drawn last frame
  float cell_width_ = app_core::terminal_grid::kCellWidth;
  std::optional<gui::Bounds> area_;
  std::shared_ptr<const paint::Frame> painted_;
  SurfacePorts ports_;
  std::shared_ptr<DocumentPort> document_;
  std::shared_ptr<TerminalPort> terminals_;
  std::shared_ptr<TerminalText> text_input_;
  pointer::CanvasPointer pointer_;
};

using nodes::takes_key_directly;

}  // namespace korvale_desktop::canvas::surface
