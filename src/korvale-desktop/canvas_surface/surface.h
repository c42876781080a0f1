// The canvas as the window shows it: the painted canvas with its tool bar,
// zoom group and notice, the terminal input layer and the context menu, and
// everything the keyboard and the pointer do to them. It owns only pointer,
// focus and menu state; the document and the controller are reached through
// a DocumentPort, the terminals of terminal nodes through a TerminalPort.
//
//   auto surface = cx.create<canvas_surface::CanvasSurface>(document_port, terminal_port);
//   ... .child(gui::view(surface))
//
// UI thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app_core/canvas/terminal_grid.h"
#include "korvale-desktop/canvas_paint/frame.h"
#include "korvale-desktop/canvas_surface/composer_port.h"
#include "korvale-desktop/canvas_surface/document_port.h"
#include "korvale-desktop/canvas_surface/menu.h"
#include "korvale-desktop/canvas_surface/terminal_geometry.h"
#include "korvale-desktop/canvas_surface/terminal_port.h"
#include "korvale-desktop/canvas_surface/terminal_selection.h"
#include "platform/gui/element.h"
#include "platform/gui/window.h"
#include "ui_kit/text_area_field.h"

namespace korvale_desktop::canvas_surface {

class TerminalText;

// What a drop of files from the desktop says while the canvas cannot
// take them.
inline constexpr std::string_view kFilesNotDroppable = "Files can't be dropped on the canvas yet";

// The words field's text size, in window pixels.
inline constexpr float kWordsFieldTextSize = 14;

class CanvasSurface {
 public:
  // Without a composer port, Ctrl+Enter opens no prompt composer.
  CanvasSurface(gui::Cx<CanvasSurface>& cx, std::shared_ptr<DocumentPort> document,
                std::shared_ptr<TerminalPort> terminals, std::shared_ptr<ComposerPort> composer = nullptr);

  gui::Element render(gui::Window& window, gui::Cx<CanvasSurface>& cx);

  // Focus handles: the canvas root and the terminal input layer.
  gui::FocusHandle canvas_focus;
  gui::FocusHandle input_focus;
  gui::FocusHandle toolbar_focus;
  gui::FocusHandle zoom_focus;
  gui::FocusHandle confirm_focus;  // the confirmation dialog, while one is open

  std::optional<model::NodeId> focused_terminal;  // keys go to its terminal
  std::optional<model::NodeId> term_drag;         // a text selection drag in its terminal
  std::optional<ContextMenu> context_menu;
  std::optional<std::string> notice;
  std::optional<std::string> marked_text;
  bool space_held = false;
  bool sheet_shown = false;  // the agent sheet was drawn last frame
  float cell_width = app_core::terminal_grid::kCellWidth;
  float term_wheel_rest = 0;
  std::optional<gui::Bounds> area;  // the canvas area in the window, from the last prepaint

  // The operations behind actions, buttons and menu entries.
  void controller_action(const app_core::canvas::controller::CanvasAction& action, gui::Cx<CanvasSurface>& cx);
  // What the user asked of an agent, through the document port.
  void agent(AgentAction action, gui::Cx<CanvasSurface>& cx);
  void apply(std::vector<app_core::AppCommand> commands, gui::Cx<CanvasSurface>& cx);
  void cancel(gui::Window& window, gui::Cx<CanvasSurface>& cx);
  void enter_node(gui::Window& window, gui::Cx<CanvasSurface>& cx);
  void select_step(bool forward, gui::Cx<CanvasSurface>& cx);
  void focus_terminal(std::optional<model::NodeId> node, gui::Window& window, gui::Cx<CanvasSurface>& cx);
  void leave_node(gui::Window& window, gui::Cx<CanvasSurface>& cx);
  bool paste_into(model::NodeId node, gui::Window& window);
  bool copy_selection(gui::Window& window);
  // A terminal node's body and grid as the canvas shows it now (a move or
  // resize in progress included); none for a node that is gone.
  std::optional<TerminalGeometry> terminal_geometry(model::NodeId node);
  // A selection gesture in the terminal at a window point.
  void select_in_terminal(model::NodeId node, SelectMode mode, gui::Point point);
  // The web address under a window point of the terminal, as last painted.
  std::optional<std::string> link_at(model::NodeId node, gui::Point point);
  void menu_action(const MenuAction& action, gui::Window& window, gui::Cx<CanvasSurface>& cx);
  void resolve_pending(bool accept, gui::Window& window, gui::Cx<CanvasSurface>& cx);

  // Pointer and keys, as the listeners hand them over.
  void mouse_down(const gui::MouseDownEvent& e, gui::Window& window, gui::Cx<CanvasSurface>& cx);
  void mouse_move(const gui::MouseMoveEvent& e, gui::Window& window, gui::Cx<CanvasSurface>& cx);
  void mouse_up(const gui::MouseUpEvent& e, gui::Window& window, gui::Cx<CanvasSurface>& cx);
  void wheel(const gui::ScrollWheelEvent& e, gui::Window& window, gui::Cx<CanvasSurface>& cx);
  void terminal_key_down(const gui::KeyDownEvent& e, gui::Window& window, gui::Cx<CanvasSurface>& cx);
  void typed(const std::string& text);

  // The prompt composer (composer_overlay.cpp): opening it for the selected
  // agents, the field's events, and its card over the canvas.
  std::optional<gui::Handle<ui_kit::text_area_field::TextAreaField>> composer_field;
  gui::Subscription composer_subscription;
  void open_composer(gui::Window& window, gui::Cx<CanvasSurface>& cx);
  void composer_event(const ui_kit::text_area_field::TextAreaEvent& e, gui::Window& window, gui::Cx<CanvasSurface>& cx);

  // Editing a label's or text block's words (words_overlay.cpp): starting
  // it, the field's events, and ending it on a press on the canvas (true
  // when an edit ran: the press then does nothing else).
  std::optional<gui::Handle<ui_kit::text_area_field::TextAreaField>> words_field;
  gui::Subscription words_subscription;
  uint64_t words_serial = 0;  // the edit the field was made for
  void start_words(model::NodeId node, gui::Cx<CanvasSurface>& cx);
  void words_event(const ui_kit::text_area_field::TextAreaEvent& e, gui::Window& window, gui::Cx<CanvasSurface>& cx);
  bool finish_words_on_press(gui::Window& window, gui::Cx<CanvasSurface>& cx);

  // The needs-you list (needs_you_view.cpp), the while-you-were-away
  // banner (away_banner.cpp) and the drops on the canvas (drops.cpp).
  gui::FocusHandle needs_you_focus;
  std::vector<model::NodeId> needs_you_ids;  // the rows shown last frame
  bool needs_you_shown = false;
  bool needs_you_refocus = false;
  // The list's bottom edge below the canvas area's top, 0 without a list:
  // the minimap keeps clear of it.
  float rail_bottom = 0;
  std::optional<AwayRecord> away;  // what to tell the user back from an absence
  // Types the answer into the node's terminal; the keyboard stays put.
  void answer_waiting(model::NodeId node, bool approve, gui::Window& window, gui::Cx<CanvasSurface>& cx);
  // Brings the node into view, selected; a terminal takes the keyboard.
  void focus_node(model::NodeId node, gui::Window& window, gui::Cx<CanvasSurface>& cx);
  void dismiss_away(gui::Cx<CanvasSurface>& cx);
  // The in-place title editor of a node (the rename work fills it).
  void start_rename(model::NodeId node, gui::Cx<CanvasSurface>& cx);
  void files_dropped(const std::vector<std::string>& paths, gui::Point at, gui::Window& window,
                     gui::Cx<CanvasSurface>& cx);

 private:
  void end_words(gui::Window& window, gui::Cx<CanvasSurface>& cx);
  std::optional<gui::Element> words_overlay(gui::Window& window, gui::Cx<CanvasSurface>& cx);
  canvas_paint::Frame build_frame();
  std::optional<gui::Bounds> caret_rect() const;
  gui::Element paint_element(gui::Window& window, gui::Cx<CanvasSurface>& cx);
  gui::Block canvas_root(gui::Window& window, gui::Cx<CanvasSurface>& cx);
  gui::Element toolbar(gui::Cx<CanvasSurface>& cx);
  gui::Element zoom_group(gui::Cx<CanvasSurface>& cx);
  std::vector<gui::Element> menu_view(gui::Window& window, gui::Cx<CanvasSurface>& cx);
  std::optional<gui::Element> needs_you_view(gui::Window& window, gui::Cx<CanvasSurface>& cx);
  std::optional<gui::Element> away_view(gui::Window& window, gui::Cx<CanvasSurface>& cx);
  void composer_edit(const std::optional<FieldEdit>& edit, gui::Cx<CanvasSurface>& cx,
                     std::optional<bool> completing = std::nullopt);
  void composer_send(const std::string& text, gui::Window& window, gui::Cx<CanvasSurface>& cx);
  void end_composer(gui::Window& window, gui::Cx<CanvasSurface>& cx);
  std::optional<gui::Element> composer_overlay(gui::Cx<CanvasSurface>& cx);

  std::shared_ptr<DocumentPort> document_;
  std::shared_ptr<TerminalPort> terminals_;
  std::shared_ptr<TerminalText> text_input_;
  std::shared_ptr<ComposerPort> composer_;
};

// "Canvas {}, {} nodes" and, with a selection, ", selected: {}" with the
// first selected node's title and " and {} more".
std::string canvas_name(const model::WorkspaceDocument& document, const std::string& display_name,
                        const std::set<model::NodeId>& selection);
// The zoom as a whole percent, ties to even ("100%").
std::string zoom_percent(float zoom);
// Whether an entered terminal or portal takes this press as a key (the
// others come as typed text): Ctrl or Alt chords and the named keys, never
// with Super.
bool takes_key_directly(const gui::Keystroke& keystroke);

}  // namespace korvale_desktop::canvas_surface
