// The canvas as the window shows it: the painted canvas with its tool bar,
// zoom group and notice, the terminal input layer, and over them the
// overlays, each a class of its sub-folder owning its state, drawing and
// events (overlays.h names them). The surface routes: which overlay has a
// key or a press first, Escape (escape.cpp), the paint order (render); it
// keeps the pointer, focus and terminal state and the canvas-wide
// operations. It reaches the canvas through the narrow ports it is given.
//
//   auto surface = cx.create<surface::CanvasSurface>(document_port, terminal_port);
//   surface.update(app, [&](CanvasSurface& s, auto& cx) { s.open_palette(window, cx); });
//
// An overlay's operations take the surface they are part of. UI thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app_core/canvas/terminal_grid.h"
#include "korvale-desktop/canvas/surface/nodes/direct_keys.h"
#include "korvale-desktop/canvas/surface/overlays.h"
#include "korvale-desktop/canvas/surface/surface_ports.h"
#include "korvale-desktop/canvas/surface/terminal_grid/terminal_geometry.h"
#include "korvale-desktop/canvas/surface/terminal_grid/terminal_selection.h"
#include "platform/gui/element.h"
#include "platform/gui/window.h"

namespace korvale_desktop::canvas::surface {

class TerminalText;
struct MenuAction;

class CanvasSurface {
 public:
  CanvasSurface(gui::Cx<CanvasSurface>& cx, SurfacePorts ports);
  // Over every port `document` implements (no composer port: no composer).
  template <class Document>
  CanvasSurface(gui::Cx<CanvasSurface>& cx, std::shared_ptr<Document> document, std::shared_ptr<TerminalPort> terminals,
                std::shared_ptr<ComposerPort> composer = nullptr)
      : CanvasSurface(cx, ports_of(document, std::move(terminals), std::move(composer))) {}
  ~CanvasSurface();

  gui::Element render(gui::Window& window, gui::Cx<CanvasSurface>& cx);

  // The overlays, each held for the surface's life.
  find::TerminalFind& find() const;
  palette::CommandPalette& palette() const;
  library::ArrangementLibrary& library() const;
  banners::Banners& banners() const;
  welcome::WelcomeCard& welcome() const;
  composer::ComposerOverlay& composer() const;
  usage_panel::UsageOverlay& usage() const;
  layer_chip::LayerChipOverlay& layers() const;
  rename::Rename& rename() const;
  rename::Words& words() const;
  minimap::Minimap& minimap() const;
  menu::MenuOverlay& menu() const;
  needs_you_list::NeedsYouList& needs_you() const;
  nodes::NodeEntry& nodes() const;
  node_focus::NodeFocus& node_focus() const;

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

  // The canvas root, terminal input layer, tool bar, zoom group, a question.
  gui::FocusHandle canvas_focus, input_focus, toolbar_focus, zoom_focus, confirm_focus;
  std::optional<model::NodeId> focused_terminal;  // keys go to its terminal
  std::optional<model::NodeId> term_drag;         // a text selection drag in its terminal
  std::optional<gui::Point> title_press;          // released there, a click gives the keys to the canvas
  std::optional<std::string> notice;
  std::optional<std::string> notice_of_canvas;  // the canvas's, shown as `notice`: goes with it
  std::optional<std::string> marked_text;
  bool space_held = false;
  bool sheet_shown = false;  // the agent sheet was drawn last frame
  float cell_width = app_core::terminal_grid::kCellWidth;
  float term_wheel_rest = 0;
  std::optional<gui::Bounds> area;  // the canvas area in the window, from the last prepaint

  // The canvas-wide operations behind actions, buttons, menu and palette.
  void controller_action(const app_core::canvas::controller::CanvasAction& action, gui::Cx<CanvasSurface>& cx);
  void agent(AgentAction action, gui::Cx<CanvasSurface>& cx);
  // A context-menu entry's action, as if chosen from the menu.
  void run_menu_action(const MenuAction& action, gui::Window& window, gui::Cx<CanvasSurface>& cx);
  // An in-place rename (the words of a label or text block) starts, and the
  // context menu closes; from a key, the keys typed next go to the field.
  // A portal's address is edited the same way.
  void start_rename(model::NodeId node, gui::Cx<CanvasSurface>& cx);
  void start_rename(model::NodeId node, gui::Window& window, gui::Cx<CanvasSurface>& cx);
  void start_address(model::NodeId node, gui::Window& window, gui::Cx<CanvasSurface>& cx);
  // An in-place edit ended: a refused one says why.
  void end_edit(const rename::Ended& ended, gui::Window& window, gui::Cx<CanvasSurface>& cx);
  void apply(std::vector<app_core::AppCommand> commands, gui::Cx<CanvasSurface>& cx);
  // A palette command, run by the palette or else on the surface's own
  // operations and overlays (palette_commands.cpp).
  void run_palette_command(const palette::Command& command, gui::Window& window, gui::Cx<CanvasSurface>& cx);
  // The notice goes with the status bar's copy; Escape on the canvas.
  void clear_notice();
  void cancel(gui::Window& window, gui::Cx<CanvasSurface>& cx);
  void focus_terminal(std::optional<model::NodeId> node, gui::Window& window, gui::Cx<CanvasSurface>& cx);
  // The camera on the node, it alone selected, and a terminal entered.
  void focus_node(model::NodeId node, gui::Window& window, gui::Cx<CanvasSurface>& cx);
  bool paste_into(model::NodeId node, gui::Window& window);
  // Copied files, else the first picture: into the terminal, or onto the
  // canvas under the pointer as dropped files are (drops.cpp).
  bool share_clipboard(model::NodeId node, gui::ClipboardItem item);
  void paste_onto_canvas(gui::Window& window, gui::Cx<CanvasSurface>& cx);
  void files_dropped(const std::vector<std::string>& paths, gui::Point at, gui::Window& window,
                     gui::Cx<CanvasSurface>& cx);
  bool copy_selection(gui::Window& window);
  std::optional<TerminalGeometry> terminal_geometry(model::NodeId node);  // as shown now
  void select_in_terminal(model::NodeId node, SelectMode mode, gui::Point point);
  std::optional<std::string> link_at(model::NodeId node, gui::Point point);  // as last painted
  void resolve_pending(bool accept, gui::Window& window, gui::Cx<CanvasSurface>& cx);
  void tell_detached(gui::Cx<CanvasSurface>& cx);  // MachineDetached for each machine detached
  void mouse_down(const gui::MouseDownEvent& e, gui::Window& window, gui::Cx<CanvasSurface>& cx);
  void mouse_move(const gui::MouseMoveEvent& e, gui::Window& window, gui::Cx<CanvasSurface>& cx);
  void mouse_up(const gui::MouseUpEvent& e, gui::Window& window, gui::Cx<CanvasSurface>& cx);
  void wheel(const gui::ScrollWheelEvent& e, gui::Window& window, gui::Cx<CanvasSurface>& cx);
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
  struct Overlays;
  // Escape and a press end at the layer chip's menu or the usage chip's
  // panel when they closed one.
  static bool closed_chip_popup(bool layer_menu, bool usage_panel) { return layer_menu || usage_panel; }
  // Each overlay's reach and the focus it gives back (routes/).
  void connect_routes(gui::Cx<CanvasSurface>& cx);
  // Node focus's answers (routes/node_focus_route.cpp): Enter, leaving a
  // node, and Alt with a digit.
  void enter_node(gui::Window& window, gui::Cx<CanvasSurface>& cx);
  void leave_node(gui::Window& window, gui::Cx<CanvasSurface>& cx);
  bool view_key_down(const gui::KeyDownEvent& e, gui::Window& window, gui::Cx<CanvasSurface>& cx);
  paint::Frame build_frame();
  std::optional<gui::Bounds> caret_rect() const;
  gui::Element paint_element(gui::Window& window, gui::Cx<CanvasSurface>& cx);
  // The paint order (paint_order.cpp), after what changed is taken up.
  void catch_up(gui::Window& window);
  gui::Block canvas_root(gui::Window& window, gui::Cx<CanvasSurface>& cx);
  // The canvas's keys and the terminal input layer (key_bindings.cpp).
  void bind_canvas_keys(gui::Block& root, gui::Cx<CanvasSurface>& cx);
  gui::Block terminal_layer(gui::Cx<CanvasSurface>& cx);
  gui::Element toolbar(gui::Cx<CanvasSurface>& cx);
  gui::Element zoom_group(gui::Cx<CanvasSurface>& cx);
  std::vector<gui::AccessChild> access_entries() const;

  std::shared_ptr<const paint::Frame> painted_;
  SurfacePorts ports_;
  std::shared_ptr<DocumentPort> document_;
  std::shared_ptr<TerminalPort> terminals_;
  std::shared_ptr<TerminalText> text_input_;
  std::unique_ptr<Overlays> overlays_;
};

// "Canvas {}, {} nodes" and, with a selection, ", selected: {}" with the
// first selected node's title and " and {} more".
std::string canvas_name(const model::WorkspaceDocument& document, const std::string& display_name,
                        const std::set<model::NodeId>& selection);
std::string zoom_percent(float zoom);  // a whole percent, ties to even ("100%")
using nodes::takes_key_directly;

}  // namespace korvale_desktop::canvas::surface
