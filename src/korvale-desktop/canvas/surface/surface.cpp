/*
 * Joins the document, the terminals and the overlays into one canvas view. Presses and keys come
 * in through press, terminal_key_down and the window's text input, and leave as terminal input,
 * portal operations or document commands. Commands meet in apply, which also lets go of an entered
 * terminal that no longer exists. For drawing, catch_up first brings focus and notices in line
 * with the document, then paint_element builds a frame, its prepaint takes up the measured bounds,
 * and its paint draws that frame. Where keys go hangs on focused_terminal_ first and the entered
 * portal second.
 */
#include "korvale-desktop/canvas/surface/surface.h"
#include "korvale-desktop/canvas/surface/banners/banners_overlay.h"
#include "korvale-desktop/canvas/surface/composer/composer_overlay.h"
#include "korvale-desktop/canvas/surface/find/terminal_find.h"
#include "korvale-desktop/canvas/surface/layer_chip/layer_chip_overlay.h"
#include "korvale-desktop/canvas/surface/library/arrangement_library.h"
#include "korvale-desktop/canvas/surface/menu/menu_overlay.h"
#include "korvale-desktop/canvas/surface/minimap/minimap.h"
#include "korvale-desktop/canvas/surface/needs_you_list/needs_you_list.h"
#include "korvale-desktop/canvas/surface/node_focus/node_focus.h"
#include "korvale-desktop/canvas/surface/nodes/node_entry.h"
#include "korvale-desktop/canvas/surface/palette/command_palette.h"
#include "korvale-desktop/canvas/surface/rename/rename.h"
#include "korvale-desktop/canvas/surface/rename/words.h"
#include "korvale-desktop/canvas/surface/usage/usage_overlay.h"
#include "korvale-desktop/canvas/surface/welcome/welcome.h"
#include "korvale-desktop/canvas/surface/welcome/welcome_card.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include <fmt/format.h>

#include "app_core/canvas/canvas_hit.h"
#include "app_core/canvas/canvas_order.h"
#include "app_core/canvas/grid.h"
#include "app_core/canvas/intents.h"
#include "app_core/canvas/terminal_grid.h"
#include "korvale-desktop/canvas/notice/canvas_notice.h"
#include "korvale-desktop/canvas/paint/card.h"
#include "korvale-desktop/canvas/paint/frame_build/frame_build.h"
#include "korvale-desktop/canvas/paint/node_view.h"
#include "korvale-desktop/canvas/paint/paint_pass.h"
#include "korvale-desktop/canvas/surface/actions/actions.h"
#include "korvale-desktop/canvas/surface/confirm/confirm.h"
#include "korvale-desktop/canvas/surface/nodes/text_edit.h"
#include "korvale-desktop/canvas/surface/ports/sheet_events.h"
#include "platform/gui/input_handler.h"
#include "term/input.h"
#include "term/paste.h"
#include "term/web_address.h"
#include "ui_kit/button.h"
#include "ui_kit/color.h"
#include "ui_kit/primitives.h"

namespace korvale_desktop::canvas::surface {

namespace ctl = app_core::canvas::controller;
namespace hit = app_core::canvas::hit;
namespace grid = app_core::terminal_grid;
using model::NodeId;
using model::NodeKind;

// The entered terminal as the window's text input: committed text goes to
// the terminal, marked text is kept for the composition box.
class TerminalText final : public gui::InputHandler {
 public:
  // The surface holds this handler, so the way back is a weak handle and makes no ownership cycle.
  // The app is a plain pointer and must outlive the handler.
  explicit TerminalText(gui::WeakHandle<CanvasSurface> surface, gui::App& app) : surface_(surface), app_(&app) {}
  // To the input method this looks like an empty field with its caret at 0: a terminal has no
  // editable text to offer, and the marked text is kept by the surface.
  std::optional<std::string> text_for_range(gui::Utf16Range) override { return std::string(); }
  std::optional<gui::Utf16Range> selected_text_range() override { return gui::Utf16Range{0, 0}; }
  std::optional<gui::Utf16Range> marked_text_range() override { return std::nullopt; }
  void unmark_text() override {
    surface_.update(*app_, [](CanvasSurface& s, gui::Cx<CanvasSurface>& cx) {
      s.mark_text({});
      cx.notify();
    });
  }
  // The composition is cleared before the text is typed, so the committed words are not also left
  // in the composition box. The range is ignored, as there is nothing here to replace.
  void replace_text_in_range(std::optional<gui::Utf16Range>, const std::string& text) override {
    surface_.update(*app_, [&](CanvasSurface& s, gui::Cx<CanvasSurface>& cx) {
      s.mark_text({});
      s.typed(text);
      cx.notify();
    });
  }
  void replace_and_mark_text_in_range(std::optional<gui::Utf16Range>, const std::string& text,
                                      std::optional<gui::Utf16Range>) override {
    surface_.update(*app_, [&](CanvasSurface& s, gui::Cx<CanvasSurface>& cx) {
      s.mark_text(text);
      cx.notify();
    });
  }
  std::optional<gui::Bounds> bounds_for_range(gui::Utf16Range) override { return bounds; }
  std::optional<size_t> character_index_for_point(gui::Point) override { return std::nullopt; }

  // Refreshed at paint from the frame's caret box while no in-place edit is open; empty when there
  // is no caret to place the input method's window by.
  std::optional<gui::Bounds> bounds;

 private:
  gui::WeakHandle<CanvasSurface> surface_;
  gui::App* app_;
};

namespace {

app_core::Rect stored_rect(const model::StoredNode& n) { return {n.x, n.y, n.width, n.height}; }

// The caret's box on screen, for the input method and the composition text. Empty without an
// entered terminal, a node for it, a snapshot or a cursor in that snapshot.
std::optional<gui::Bounds> caret_rect(const CanvasSurface& surface) {
  // The input method's box follows the caret of an in-place edit.
  if (surface.nodes().in_place_edit)
    return surface.nodes().edit_caret_rect(surface.ports().text_input.get(), *surface.document());
  const auto focused = surface.focused_terminal();
  if (!focused) return std::nullopt;
  const auto& doc = surface.document()->session().core.document();
  const model::StoredNode* node = doc.find_node(*focused);
  if (node == nullptr) return std::nullopt;
  auto frame = surface.terminals()->frame(*node);
  if (!frame.snapshot || !frame.snapshot->cursor) return std::nullopt;
  const auto& c = surface.document()->controller();
  // The controller's preview rectangle is used, not the stored one, so the box goes with the card
  // as it is shown during a gesture.
  const app_core::Rect live = c.preview_rect(node->id, stored_rect(*node));
  const app_core::Point s = c.camera.to_screen({live.x, live.y});
  const float z = c.camera.zoom;
  const float cell_width = surface.cell_width();
  const auto& cur = *frame.snapshot->cursor;
  // Column and row offsets scale with the zoom, the card's edge does not. At zoom 2 with cells 8
  // wide, column 3 lies (kCellInset + 24) * 2 to the right of the card's inner edge, and the box
  // is 16 wide.
  return gui::Bounds{
      {s.x + grid::kCardEdge + (grid::kCellInset + static_cast<float>(cur.col) * cell_width) * z,
       s.y + grid::kHeaderHeight * z + (grid::kCellInset + grid::kRowHeight * static_cast<float>(cur.row)) * z},
      {cell_width * z, grid::kRowHeight * z}};
}

}  // namespace

// The overlays' base is built from ports before it is moved from; whatever comes after the move
// must read ports_ instead, as pointer_ does.
CanvasSurface::CanvasSurface(gui::Cx<CanvasSurface>& cx, SurfacePorts ports)
    : SurfaceOverlays(ports),
      focus_(cx.app()),
      cell_width_(paint::measure_cell_width(cx.app().text_system())),
      ports_(std::move(ports)),
      document_(ports_.document),
      terminals_(ports_.terminals),
      text_input_(std::make_shared<TerminalText>(cx.weak(), cx.app())),
      pointer_({.document = ports_.document,
                .terminals = ports_.terminals,
                .edit = ports_.edit,
                .welcome = ports_.welcome,
                .nodes = &nodes(),
                .focus = focus_}) {
  // Last, because the routes read the surface's focus handles and ports and write into the
  // overlays, which must all exist by then.
  connect_routes(cx);
}

CanvasSurface::~CanvasSurface() = default;

bool CanvasSurface::caps_shown() const { return usage().caps_shown(); }
bool CanvasSurface::library_shown() const { return library().shown(); }
std::optional<gui::FocusHandle> CanvasSurface::welcome_stop() const {
  return welcome().shown ? std::optional(welcome().focus) : std::nullopt;
}
std::optional<gui::FocusHandle> CanvasSurface::needs_you_stop() const {
  return needs_you().shown ? std::optional(needs_you().list_focus) : std::nullopt;
}
// Called directly and not through an overlay's reach, so the redraw that a reach would ask for has
// to be asked for here; say_in_library does the same.
void CanvasSurface::say_about_caps(std::string text, gui::Cx<CanvasSurface>& cx) {
  usage().say_about_caps(std::move(text));
  cx.notify();
}
void CanvasSurface::say_in_library(std::string text, gui::Cx<CanvasSurface>& cx) {
  library().say(std::move(text));
  cx.notify();
}

// Both the surface and the document can hold a notice, so both are cleared.
void CanvasSurface::clear_notice() {
  notice_.reset();
  document_->clear_notice();
}

// Shows a notice that a timer takes away again. No draw is asked for when it is set; that is left
// to the caller.
void CanvasSurface::say_briefly(std::string text, gui::Cx<CanvasSurface>& cx) {
  notice_ = text;
  const std::uint64_t said = ++brief_notices_;
  cx.app().foreground().post_after(std::chrono::duration_cast<gui::Duration>(passing_time(text)), [weak = cx.weak(), app = &cx.app(), said, text = std::move(text)] {
    weak.update(*app, [&](CanvasSurface& s, gui::Cx<CanvasSurface>& scx) {
      // The count tells a repeated text from its earlier showing, and the text catches a notice
      // that was set without raising the count, as apply does. If A is said as 1 and B as 2, A's
      // timer finds 2 and leaves B standing.
      if (s.brief_notices_ != said || s.notice_ != text) return;
      s.notice_.reset();
      scx.notify();
    });
  });
}

// The way document commands are run. An empty list is valid and common: it skips the document, but
// still checks the entered terminal and draws again.
void CanvasSurface::apply(std::vector<app_core::AppCommand> commands, gui::Cx<CanvasSurface>& cx) {
  if (!commands.empty()) {
    // The ids must be taken before the commands run, so that note_added can tell the new nodes
    // from the old; catch_up later gives an added terminal the keys.
    const auto before = node_focus().node_ids();
    if (auto error = document_->apply(std::move(commands))) notice_ = *error;
    node_focus().note_added(before);
  }
  const auto& doc = document_->session().core.document();
  // The commands, or a change made before an empty call, may have removed the entered terminal.
  // The terminals port is told as well, or the two would disagree on who has the keys.
  if (focused_terminal_ && doc.find_node(*focused_terminal_) == nullptr) {
    focused_terminal_.reset();
    terminals_->focused(std::nullopt);
  }
  cx.notify();
}

std::vector<std::pair<model::node::AgentPreset, bool>> CanvasSurface::offered_agents() {
  return ports_.agents ? ports_.agents->offered_agents() : std::vector<std::pair<model::node::AgentPreset, bool>>{};
}

// False without a portals port, and the operation is then dropped.
bool CanvasSurface::portal_op(model::NodeId node, bridge_wire::portal::PortalOp op) {
  return ports_.portals && ports_.portals->portal_input(node, std::move(op));
}

// Adding nodes happens in the port, outside apply's own command run, so the ids before and after
// are compared here too. The closing empty apply checks the focus and draws.
void CanvasSurface::agent(AgentAction action, gui::Cx<CanvasSurface>& cx) {
  const bool adds = std::holds_alternative<agent_action::Add>(action);
  const auto before = adds ? node_focus().node_ids() : std::vector<NodeId>{};
  if (auto said = ports_.agents ? ports_.agents->agent(std::move(action)) : std::nullopt) {
    // Remembers the notice when the document holds the same one, so catch_up can take it down once
    // the document's changes. This must come before the text is moved out of said.
    notice_of_canvas_ = document_->notice() == said ? said : std::nullopt;
    notice_ = std::move(*said);
  }
  if (adds) node_focus().note_added(before);
  apply({}, cx);
}

void CanvasSurface::controller_action(const ctl::CanvasAction& action, gui::Cx<CanvasSurface>& cx) {
  auto commands = document_->controller().action(document_->session().core.document(), action);
  // An action that yields no commands still gets its redraw from apply.
  apply(std::move(commands), cx);
}

// Changes which terminal is entered without moving the window's focus, so the caller does that.
// The early return keeps a composition under way when the terminal stays the same; a real change
// drops it.
void CanvasSurface::keys_to_terminal(std::optional<NodeId> node) {
  if (focused_terminal_ == node) return;
  focused_terminal_ = node;
  marked_text_.reset();
  terminals_->focused(node);
}

void CanvasSurface::focus_terminal(std::optional<NodeId> node, gui::Window& window, gui::Cx<CanvasSurface>& cx) {
  keys_to_terminal(node);
  // Done even when the terminal was entered already, so asking for it again fetches the keyboard
  // back from an overlay.
  window.focus(focus_.keys_home(node.has_value()));
  cx.notify();
}

// Empty text means no composition, so marked_text_ is never set through here to an empty string.
void CanvasSurface::mark_text(std::string text) {
  if (text.empty()) {
    marked_text_.reset();
  } else {
    marked_text_ = std::move(text);
  }
}

// Text wins over files and pictures: with "ls" and a copied file on the clipboard, "ls" is typed
// and the file is left. An empty string counts as no text. The result tells the key handler
// whether the paste was taken.
bool CanvasSurface::paste_into(NodeId node, gui::Window& window) {
  auto item = window.app().read_clipboard();
  if (!item) return false;
  if (!item->text || item->text->empty()) return share_clipboard(node, std::move(*item));
  return terminals_->send_input(node, term::paste::encode_paste(*item->text, terminals_->modes(node).bracketed_paste));
}

// False with no entered terminal or no selection, which lets Ctrl+C go on to the terminal as a
// key.
bool CanvasSurface::copy_selection(gui::Window& window) {
  if (!focused_terminal_) return false;
  auto text = terminals_->selection_text(*focused_terminal_);
  if (!text) return false;
  window.app().write_clipboard(gui::ClipboardItem{*text, {}, {}});
  return true;
}

// The answer may remove nodes, so the document is settled first; the empty apply then lets go of a
// terminal that went with them, and what was detached is emitted last.
void CanvasSurface::resolve_pending(bool accept, gui::Window& window, gui::Cx<CanvasSurface>& cx) {
  document_->resolve_pending(accept);
  window.focus(focus_.canvas());
  apply({}, cx);
  tell_detached(cx);
}

void CanvasSurface::tell_detached(gui::Cx<CanvasSurface>& cx) {
  for (auto& detached : document_->take_detached()) cx.emit(std::move(detached));
}

// ---- a press: the overlays that close on it first, then the pointer

void CanvasSurface::press(const gui::MouseDownEvent& e, gui::Window& window, gui::Cx<CanvasSurface>& cx) {
  window.prevent_default();
  // A press on the canvas ends a words edit, stored, and does nothing else.
  if (const auto ended = words().finish_on_press(window)) return end_edit(*ended, window, cx);
  // A press on the canvas stores an open rename first, then goes on; a
  // refused title keeps its notice on screen, and the press ends there.
  if (const auto ended = rename().finish(true, window, cx.app())) {
    end_edit(*ended, window, cx);
    if (ended->refused) return;
  }
  // The press is spent on closing the menu and does not reach the node beneath it.
  if (menu().context_menu) {
    menu().context_menu.reset();
    cx.notify();
    return;
  }
  // An open layer menu or usage panel closes, and the press does nothing
  // else but give the canvas the keys.
  const bool layer_menu = layers().close_menu();
  // Each close runs in a statement of its own, so that closing the one cannot skip the other.
  const bool usage_panel = usage().close();
  if (closed_chip_popup(layer_menu, usage_panel)) {
    cx.notify();
    window.focus(focus_.canvas());
    return;
  }
  pointer_.press(e, window, *this, cx);
}

void CanvasSurface::open_context_menu(ContextMenu opened) {
  menu().context_menu = std::move(opened);
  menu().submenu_close = {};  // one an earlier menu left
}

// ---- keys

void CanvasSurface::terminal_key_down(const gui::KeyDownEvent& e, gui::Window& window, gui::Cx<CanvasSurface>& cx) {
  // The node input layer also holds the keyboard for an entered portal; it
  // sits beside the canvas root, so the root's own listener never sees the
  // key.
  if (!focused_terminal_ && nodes().entered_portal) {
    // The return stands whether or not the portal took the key; there is no terminal to encode it
    // for.
    if (nodes().node_key_down(e, window)) cx.notify();
    return;
  }
  if (!focused_terminal_ || !takes_key_directly(e.keystroke)) return;
  const auto& m = e.keystroke.modifiers;
  // With nothing to paste this falls through, and Ctrl+V is encoded like other keys.
  if (e.keystroke.key == "v" && m.control && !m.shift && !m.alt && paste_into(*focused_terminal_, window)) {
    window.stop_propagation();
    return;
  }
  if (e.keystroke.key == "c" && m.control && !m.shift && !m.alt && copy_selection(window)) {
    // Clearing the selection gives Ctrl+C its terminal meaning back: the first press copies, the
    // next finds no selection and is sent as a key.
    terminals_->clear_selection(*focused_terminal_);
    window.stop_propagation();
    cx.notify();
    return;
  }
  term::input::Keystroke k;
  k.key = e.keystroke.key;
  if (!e.keystroke.key_char.empty()) k.key_char = e.keystroke.key_char;
  k.modifiers = {m.control, m.alt, m.shift, m.platform, m.function};
  auto bytes = term::input::encode_key(k, terminals_->modes(*focused_terminal_));
  // The key is stopped only once its bytes were taken; one with no encoding, or one the terminal
  // refused, travels on.
  if (bytes && terminals_->send_input(*focused_terminal_, std::move(*bytes))) window.stop_propagation();
}

// Committed text goes out as it is, without the paste encoding. An entered terminal comes before
// an entered portal, and with neither the text is dropped.
void CanvasSurface::typed(const std::string& text) {
  if (text.empty()) return;
  if (focused_terminal_) {
    terminals_->send_input(*focused_terminal_, text);
  } else if (nodes().entered_portal) {
    // Into the page's focused element, as the user's own typing.
    portal_op(*nodes().entered_portal, bridge_wire::portal::PortalOp::Type{std::nullopt, text});
  }
}

// ---- rendering

paint::Frame CanvasSurface::build_frame() {
  // Before the frame, so a node that just appeared starts reading at once.
  if (ports_.frames) ports_.frames->load_files();
  auto& c = document_->controller();
  paint::FrameInputs in{document_->session().core.document(), c, document_->palette(),
                        [this](const model::StoredNode& n) { return terminals_->frame(n); }};
  in.focused_terminal = focused_terminal_;
  in.cell_width = cell_width_;
  in.last_origin = c.camera.screen_origin;
  // No area is known until the first prepaint, so the first frame is built without a usable
  // origin.
  in.has_origin = area_.has_value();
  in.composition_rect = caret_rect(*this);
  in.marked_text = marked_text_;
  // Notes edit in a 12 px monospace face, terminals draw cells at 13.
  in.files = [this, cell = cell_width_ * 12 / grid::kFontSize](const model::StoredNode& n, node_views::NodeFrame& f) {
    // With kFontSize at 13, a terminal cell of 7.8 px gives 7.8 * 12 / 13 = 7.2 px here.
    if (ports_.frames) ports_.frames->file_frame(n, f, cell);
  };
  in.portals = [this](const model::StoredNode& n, node_views::NodeFrame& f) {
    if (ports_.frames) ports_.frames->portal_frame(n, f);
    // Set after the port has filled the frame, because which portal is entered is the surface's
    // own state.
    if (f.portal) f.portal->entered = nodes().entered_portal == n.id;
  };
  paint::Frame frame = paint::build_frame(in);
  frame.key_stamps = terminals_->take_key_stamps();
  return frame;
}

// The frame is built before layout, and prepaint may then find a new size or cell width. It cannot
// mend this frame, so it asks for another. The closures hold the surface weakly and copy the
// handles they need.
gui::Element CanvasSurface::paint_element(gui::Window&, gui::Cx<CanvasSurface>& cx) {
  auto frame = std::make_shared<paint::Frame>(build_frame());
  painted_ = frame;
  auto weak = cx.weak();
  auto text = text_input_;
  auto input = focus_.input();
  // While a note or project file is edited, its handler takes the text.
  auto edit = nodes().in_place_edit ? nodes().edit_input : nullptr;
  auto edit_input_focus = nodes().edit_focus;
  auto prepaint = [weak](gui::Bounds bounds, gui::Window& window, gui::App& app) {
    const float measured = paint::measure_cell_width(window);
    weak.update(app, [&](CanvasSurface& s, gui::Cx<CanvasSurface>& cx) {
      auto& c = s.document_->controller();
      bool changed = false;
      // The surface, the controller and the terminals each use the cell width, so all three are
      // told together.
      if (measured != s.cell_width_) {
        s.cell_width_ = measured;
        c.cell_width = measured;
        s.terminals_->cell_width_changed(measured);
        changed = true;
      }
      if (s.area_) {
        if (!(*s.area_ == bounds)) {
          // Moves the camera along with the area so the nodes stay put in the window: an origin
          // 100 px further right at zoom 2 adds 50 to camera.x. A change of size alone adds 0. The
          // old area is needed here, so it is overwritten only afterwards.
          c.camera.x += (bounds.origin.x - s.area_->origin.x) / c.camera.zoom;
          c.camera.y += (bounds.origin.y - s.area_->origin.y) / c.camera.zoom;
          changed = true;
        }
      } else {
        changed = true;
      }
      s.area_ = bounds;
      c.camera.screen_origin = {bounds.origin.x, bounds.origin.y};
      c.viewport_size = {bounds.size.width, bounds.size.height};
      c.covered_foot = kToolbarFoot;
      // Asking without a change would make each prepaint call for another frame, without end.
      if (changed) cx.notify();
    });
  };
  auto retired =
      ports_.frames ? ports_.frames->take_retired_images() : std::vector<std::shared_ptr<const gui::Image>>{};
  auto paint = [weak, frame, text, input, edit, edit_input_focus, retired = std::move(retired)](
                   gui::Bounds bounds, gui::Window& window, gui::App& app) {
    // Retired images are collected with the frame but dropped here, where there is a window to
    // drop them from.
    for (const auto& image : retired) {
      if (image) window.drop_image(image->id);
    }
    // Moves and releases are heard across the window, so a drag that leaves the canvas still goes
    // on and ends.
    window.on_mouse_move_anywhere([weak](const gui::MouseMoveEvent& e, gui::Window&, gui::App& a) {
      weak.update(a, [&](CanvasSurface& s, gui::Cx<CanvasSurface>& cx) { s.pointer_.move(e, s, cx); });
    });
    window.on_mouse_up_anywhere([weak](const gui::MouseUpEvent& e, gui::Window& w, gui::App& a) {
      weak.update(a, [&](CanvasSurface& s, gui::Cx<CanvasSurface>& cx) { s.pointer_.release(e, w, s, cx); });
    });
    (void)app;
    // One handler takes the text at a time, the edit's or the terminal's, and either gets the
    // caret box of this very frame.
    if (edit) {
      nodes::set_edit_bounds(*edit, frame->composition_rect);
      window.handle_input(edit_input_focus, edit, bounds);
    } else {
      text->bounds = frame->composition_rect;
      window.handle_input(input, text, bounds);
    }
    paint::paint_canvas(*frame, bounds, window);
  };
  gui::Block b = gui::canvas(std::move(prepaint), std::move(paint));
  b.id("canvas-paint").size_full();
  for (auto button : {gui::MouseButton::Left, gui::MouseButton::Middle, gui::MouseButton::Right}) {
    b.on_mouse_down(button, cx.listener([](CanvasSurface& s, const gui::MouseDownEvent& e, gui::Window& w,
                                           gui::Cx<CanvasSurface>& cx) { s.press(e, w, cx); }));
  }
  // The wheel goes straight to the pointer, past press, so scrolling closes no menu or panel by
  // that road.
  b.on_scroll_wheel(cx.listener([](CanvasSurface& s, const gui::ScrollWheelEvent& e, gui::Window&,
                                   gui::Cx<CanvasSurface>& cx) { s.pointer_.wheel(e, s, cx); }));
  return b;
}

// What changed since the last frame, taken up before this one is drawn.
void CanvasSurface::catch_up(gui::Window& window) {
  const auto& doc = document_->session().core.document();
  usage().focus_step(window);
  // The edit may have ended in the view meanwhile (its node deleted).
  if (nodes().in_place_edit) {
    nodes().sync_edit(ports_.edit.get());
    // Only if the ended edit still held the keyboard, which would otherwise stay with a field that
    // is gone; focus that has moved elsewhere is left alone.
    if (!nodes().in_place_edit && window.is_focused(nodes().edit_focus.id())) window.focus(focus_.canvas());
  }
  // The same check as in apply, for a document that changed by another way since then.
  if (focused_terminal_ && doc.find_node(*focused_terminal_) == nullptr) {
    focused_terminal_.reset();
    terminals_->focused(std::nullopt);
  }
  // A terminal the user just added takes the keys, whatever the gesture did
  // with them.
  if (const auto added = node_focus().take_added()) {
    // After the check above, so the added terminal has the last word. The portal is left first, so
    // the two are not entered at once.
    nodes().entered_portal.reset();
    keys_to_terminal(*added);
    window.focus(focus_.input());
  }
  // The tie ends when either side changes. If the document's notice went, the surface's copy goes
  // with it; if the surface has since said something else, that stays and only the tie is dropped.
  if (notice_of_canvas_ && (notice_ != notice_of_canvas_ || document_->notice() != notice_of_canvas_)) {
    if (notice_ == notice_of_canvas_) notice_.reset();
    notice_of_canvas_.reset();
  }
}

}  // namespace korvale_desktop::canvas::surface
