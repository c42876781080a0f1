#include "korvale-desktop/canvas/surface/pointer/canvas_pointer.h"

#include <cmath>
#include <utility>

#include "app_core/canvas/canvas_hit.h"
#include "app_core/canvas/terminal_grid.h"
#include "korvale-desktop/canvas/surface/nodes/node_entry.h"
#include "term/web_address.h"

namespace korvale_desktop::canvas::surface::pointer {

namespace ctl = app_core::canvas::controller;
namespace hit = app_core::canvas::hit;
namespace grid = app_core::terminal_grid;
using model::NodeId;
using model::NodeKind;

namespace {

app_core::Point to_app(gui::Point p) { return {p.x, p.y}; }

ctl::Modifiers controller_mods(const gui::Modifiers& m) { return {m.shift, m.control}; }

// The preferred node of the hit test: the hovered node, else the only
// selected one.
std::optional<NodeId> preferred(const ctl::CanvasController& c) {
  if (const auto* n = std::get_if<hit::Node>(&c.hover)) return n->id;
  if (c.selection.size() == 1) return *c.selection.begin();
  return std::nullopt;
}

std::optional<NodeId> body_of(const model::WorkspaceDocument& doc, const hit::Hit& h, NodeKind kind) {
  const auto* n = std::get_if<hit::Node>(&h);
  if (n == nullptr || !std::holds_alternative<hit::part::Body>(n->part)) return std::nullopt;
  const model::StoredNode* node = doc.find_node(n->id);
  if (node == nullptr || node->kind != kind) return std::nullopt;
  return n->id;
}

}  // namespace

void CanvasPointer::press(const gui::MouseDownEvent& e, gui::Window& window, PointerHost& host,
                          gui::Cx<CanvasSurface>& cx) {
  auto& c = deps_.document->controller();
  const auto& doc = deps_.document->session().core.document();
  auto& nodes = *deps_.nodes;
  if (e.button == gui::MouseButton::Right) {
    window.focus(deps_.focus.canvas());
    // The menu offers agents: which ones are installed is looked at again.
    if (deps_.welcome) deps_.welcome->look_for_agents();
    const hit::Hit h = hit::hit_test(doc, c.camera, std::nullopt, e.position.x, e.position.y);
    MenuTarget target = target::Canvas{c.camera.to_canvas(to_app(e.position))};
    if (const auto* n = std::get_if<hit::Node>(&h)) {
      if (!c.selection.contains(n->id)) c.select_only(n->id);
      target = target::Nodes{{c.selection.begin(), c.selection.end()}};
    } else if (const auto* w = std::get_if<hit::Wire>(&h)) {
      c.selection.clear();
      c.selected_wire = w->id;
      target = target::Connection{w->id};
    }
    host.open_context_menu(ContextMenu{std::move(target), e.position.x, e.position.y});
    cx.notify();
    return;
  }
  if (e.button != gui::MouseButton::Left && e.button != gui::MouseButton::Middle) return;
  // A double click on a node's title bar opens its title editor; on a
  // label or text block, anywhere on it, the editor of its words.
  if (e.button == gui::MouseButton::Left && e.click_count == 2) {
    const hit::Hit h = hit::hit_test(doc, c.camera, std::nullopt, e.position.x, e.position.y);
    if (const auto* n = std::get_if<hit::Node>(&h)) {
      const model::StoredNode* node = doc.find_node(n->id);
      const bool words = node != nullptr && (node->kind == NodeKind::Label || node->kind == NodeKind::TextBlock);
      const bool title = node != nullptr && std::holds_alternative<hit::part::Header>(n->part);
      if ((words || title) && !node->locked) {
        return host.start_rename(n->id, window, cx);
      }
    }
  }
  // The status bar's notice goes with the press, before what the press
  // does says anything new.
  deps_.document->clear_notice();
  const bool select_tool = e.button == gui::MouseButton::Left && !c.tool;
  const std::optional<NodeId> focused = host.focused_terminal();
  std::optional<NodeId> terminal;
  // A press on the entered terminal's own frame (its title bar, an edge, a
  // port) moves, sizes or wires it and leaves it entered; a click on its
  // title bar that moves nothing gives the keyboard back (release), so that
  // F2 then renames it.
  bool own_frame = false;
  title_press_.reset();
  if (select_tool) {
    const hit::Hit h = hit::hit_test(doc, c.camera, preferred(c), e.position.x, e.position.y);
    terminal = body_of(doc, h, NodeKind::Terminal);
    // Shift and a press on another terminal adds it to the selection rather
    // than entering it; in the entered one, Shift extends its text selection.
    if (terminal && e.modifiers.shift && terminal != focused) terminal.reset();
    const auto* pressed = std::get_if<hit::Node>(&h);
    own_frame = !terminal && pressed != nullptr && focused == pressed->id;
    if (own_frame && std::holds_alternative<hit::part::Header>(pressed->part)) title_press_ = e.position;
  }
  // The portal band's buttons and tab slots act at once; a double press
  // elsewhere on it opens the portal's address field.
  const auto band = select_tool ? nodes.portal_band_press(e, window) : std::nullopt;
  if (const auto* asked = band ? std::get_if<nodes::AddressAsked>(&*band) : nullptr) {
    host.start_address(asked->node, window, cx);
  } else if (band) {
    cx.notify();
  }
  if (band) {
    host.keys_to_terminal(std::nullopt);
    host.set_notice(std::nullopt);
    return;
  }
  // A press on a note's, file's or portal's body is theirs first.
  if (select_tool && nodes.press_node_body(e, window)) {
    cx.notify();
    host.keys_to_terminal(std::nullopt);
    host.set_notice(std::nullopt);
    return;
  }
  // Ctrl+click on a link opens it and does nothing else.
  const std::optional<std::string> link = terminal ? host.link_at(*terminal, e.position) : std::nullopt;
  if (link && e.modifiers.control) {
    // Only a web address with a host: a program's hyperlink may name any
    // scheme (file:, javascript:, a custom handler).
    if (term::links::openable_address(*link)) window.app().open_url(*link);
    return;
  }
  const std::optional<NodeId> entered = own_frame ? focused : terminal;
  host.keys_to_terminal(entered);
  if (terminal) host.select_in_terminal(*terminal, press_mode(e.click_count), e.position);
  term_drag_ = terminal;
  // A press into a terminal or a portal's page gives it the keyboard: what
  // is typed next is its own, not the canvas's letter keys.
  window.focus(deps_.focus.keys_home(entered || nodes.entered_portal));
  host.set_notice(link ? std::optional(std::string(kLinkHint)) : std::nullopt);
  const auto button = e.button == gui::MouseButton::Middle ? ctl::PointerButton::Middle : ctl::PointerButton::Primary;
  host.apply(c.pointer_down(doc, button, controller_mods(e.modifiers), to_app(e.position)), cx);
}

void CanvasPointer::move(const gui::MouseMoveEvent& e, PointerHost& host, gui::Cx<CanvasSurface>& cx) {
  // A text selection drag in the note or file edited in place.
  if (deps_.nodes->in_place_edit && e.pressed_button == gui::MouseButton::Left && deps_.edit &&
      deps_.edit->selecting_text()) {
    deps_.edit->drag_text(deps_.document->controller().camera.to_canvas(to_app(e.position)));
    cx.notify();
    return;
  }
  if (term_drag_ && e.pressed_button == gui::MouseButton::Left) {
    host.select_in_terminal(*term_drag_, SelectMode::Extend, e.position);
    cx.notify();
    return;
  }
  if (deps_.document->controller().pointer_move(deps_.document->session().core.document(), to_app(e.position))) {
    cx.notify();
  }
}

void CanvasPointer::release(const gui::MouseUpEvent& e, gui::Window& window, PointerHost& host,
                            gui::Cx<CanvasSurface>& cx) {
  term_drag_.reset();
  if (const auto pressed = std::exchange(title_press_, std::nullopt); pressed && host.focused_terminal()) {
    constexpr float kStill = 4;  // pixels: a hand's wobble, no move
    if (std::abs(e.position.x - pressed->x) <= kStill && std::abs(e.position.y - pressed->y) <= kStill) {
      host.focus_terminal(std::nullopt, window, cx);
    }
  }
  if (deps_.edit && deps_.edit->selecting_text()) deps_.edit->release_text();
  auto& c = deps_.document->controller();
  if (std::holds_alternative<ctl::gesture::Idle>(c.gesture)) return;
  host.apply(c.pointer_up(deps_.document->session().core.document(), to_app(e.position)), cx);
}

void CanvasPointer::wheel(const gui::ScrollWheelEvent& e, PointerHost& host, gui::Cx<CanvasSurface>& cx) {
  auto& c = deps_.document->controller();
  const auto& doc = deps_.document->session().core.document();
  const gui::Point d = e.pixel_delta();
  if (!e.modifiers.control && deps_.nodes->portal_wheel(e)) return;
  const std::optional<NodeId> focused = host.focused_terminal();
  if (!e.modifiers.control && focused) {
    const hit::Hit h = hit::hit_test(doc, c.camera, std::nullopt, e.position.x, e.position.y);
    if (body_of(doc, h, NodeKind::Terminal) == focused) {
      term_wheel_rest_ += d.y / (c.camera.zoom * grid::kRowHeight);
      const int n = static_cast<int>(std::trunc(term_wheel_rest_));
      term_wheel_rest_ -= static_cast<float>(n);
      if (n != 0) {
        const auto g = host.terminal_geometry(*focused);
        const GridCell cell = g ? cell_at(*g, c.camera.zoom, host.cell_width(), to_app(e.position)) : GridCell{};
        deps_.terminals->wheel(*focused, n, cell.row, cell.column);
      }
      cx.notify();
      return;
    }
  }
  if (!e.modifiers.control && deps_.edit && deps_.edit->scroll_read(to_app(e.position), d.y)) {
    cx.notify();
    return;
  }
  if (c.wheel(controller_mods(e.modifiers), d.x, d.y, to_app(e.position))) cx.notify();
}

}  // namespace korvale_desktop::canvas::surface::pointer
