/*
 * Turns the document and the controller's current state into one self-contained frame for the
 * painter. Nodes come first, then wires, groups and tool feedback, and last the camera and the
 * input method's text. Node rectangles are asked of the controller's preview rather than read
 * straight from the document, so wires, group boxes and handles follow a node while it is dragged.
 * Terminal, file and portal content comes from callbacks that may be unset, and the builder then
 * leaves a default part in place. The inputs are only read, and the document and controller are
 * held by reference, so both must outlive the call.
 */
#include "korvale-desktop/canvas/paint/frame_build/frame_build.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "app_core/canvas/canvas_hit.h"
#include "app_core/canvas/grid.h"
#include "korvale-desktop/canvas/paint/card.h"
#include "korvale-desktop/canvas/paint/hues/hues.h"
#include "platform/text/utf8.h"
#include "ui_tokens/color.h"

namespace korvale_desktop::canvas::paint {

namespace {

namespace ctl = app_core::canvas::controller;
namespace hit = app_core::canvas::hit;
using app_core::Rect;

Rect stored_rect(const model::StoredNode& n) { return {n.x, n.y, n.width, n.height}; }

// Opposite handles share a cursor, since they resize along the same axis. The arrow after the
// switch answers values outside the enumerators.
gui::CursorStyle resize_cursor(hit::ResizeHandle h) {
  switch (h) {
    case hit::ResizeHandle::Top:
    case hit::ResizeHandle::Bottom:
      return gui::CursorStyle::ResizeUpDown;
    case hit::ResizeHandle::Left:
    case hit::ResizeHandle::Right:
      return gui::CursorStyle::ResizeLeftRight;
    case hit::ResizeHandle::TopRight:
    case hit::ResizeHandle::BottomLeft:
      return gui::CursorStyle::ResizeUpRightDownLeft;
    case hit::ResizeHandle::TopLeft:
    case hit::ResizeHandle::BottomRight:
      return gui::CursorStyle::ResizeUpLeftDownRight;
  }
  return gui::CursorStyle::Arrow;
}

// The order of the branches is the priority: a gesture under way decides first, then pan mode,
// then a chosen tool, and only then what lies under the pointer. A cursor not set here keeps the
// frame's default.
void tool_feedback(const FrameInputs& in, Frame& f) {
  const ctl::CanvasController& c = in.controller;
  const float z = c.camera.zoom;
  if (std::holds_alternative<ctl::gesture::Panning>(c.gesture) ||
      std::holds_alternative<ctl::gesture::Moving>(c.gesture)) {
    f.cursor = gui::CursorStyle::ClosedHand;
  } else if (const auto* r = std::get_if<ctl::gesture::Resizing>(&c.gesture)) {
    f.cursor = resize_cursor(r->handle);
  } else if (const auto* b = std::get_if<ctl::gesture::BandSelecting>(&c.gesture)) {
    // The drag may run in any direction, so the corner is the smaller of each pair: from (50, 80)
    // to (20, 100) gives a box at (20, 80), 30 wide and 20 high.
    f.rubber_band = Rect{std::min(b->start.x, b->current.x), std::min(b->start.y, b->current.y),
                         std::abs(b->current.x - b->start.x), std::abs(b->current.y - b->start.y)};
  } else if (std::holds_alternative<ctl::gesture::Connecting>(c.gesture)) {
    f.cursor = gui::CursorStyle::Crosshair;
  } else if (const auto* p = std::get_if<ctl::gesture::Creating>(&c.gesture)) {
    const float dx = p->current.x - p->start.x, dy = p->current.y - p->start.y;
    // The distance is scaled by the zoom so that the threshold means the same length on screen at
    // each zoom level. A shorter drag counts as a click and previews a node of the default size at
    // the point pressed.
    if (std::hypot(dx, dy) * z >= ctl::kCreateThreshold) {
      const app_core::Size min = app_core::min_size(p->kind);
      // The size is raised to the kind's minimum but the corner is not moved to match: with a
      // minimum width of 50, a drag from x 100 to 90 previews 90 to 140, past the point where it
      // began.
      f.preview = Rect{std::min(p->start.x, p->current.x), std::min(p->start.y, p->current.y),
                       std::max(std::abs(dx), min.width), std::max(std::abs(dy), min.height)};
    } else {
      const app_core::Size size = c.new_node_size(p->kind);
      f.preview = Rect{p->start.x, p->start.y, size.width, size.height};
    }
    f.cursor = gui::CursorStyle::Crosshair;
  } else if (c.pan_mode) {
    f.cursor = gui::CursorStyle::OpenHand;
  } else if (c.tool) {
    f.cursor = gui::CursorStyle::Crosshair;
  } else if (const auto* n = std::get_if<hit::Node>(&c.hover)) {
    if (const auto* r = std::get_if<hit::part::Resize>(&n->part)) {
      f.cursor = resize_cursor(r->handle);
    } else if (std::holds_alternative<hit::part::Port>(n->part)) {
      f.cursor = gui::CursorStyle::Crosshair;
    }
  } else if (std::holds_alternative<hit::Group>(c.hover)) {
    f.cursor = gui::CursorStyle::OpenHand;
  } else if (std::holds_alternative<hit::Wire>(c.hover)) {
    f.cursor = gui::CursorStyle::PointingHand;
  }

  if (auto band = c.rubber_band(in.document)) f.pending_wire = Bezier{band->p0, band->p1, band->p2, band->p3};

  // Handles show only at rest with no tool chosen. The hovered node takes them; with the pointer
  // over nothing, a sole selected node does. Over a wire or a group there are none, and drawings
  // never get them.
  if (!c.tool && std::holds_alternative<ctl::gesture::Idle>(c.gesture)) {
    std::optional<model::NodeId> id;
    if (const auto* n = std::get_if<hit::Node>(&c.hover)) {
      id = n->id;
    } else if (std::holds_alternative<hit::Nothing>(c.hover) && c.selection.size() == 1) {
      id = *c.selection.begin();
    }
    if (id) {
      if (const model::StoredNode* node = in.document.find_node(*id); node && !model::node::is_drawing(node->kind)) {
        f.handles = c.preview_rect(*id, stored_rect(*node));
      }
    }
  }
}

}  // namespace

std::optional<std::string> held_label(size_t held) {
  if (held == 0) return std::nullopt;
  if (held == 1) return "1 task held";
  return fmt::format("{} tasks held", held);
}

node_views::NodeFrame node_frame(const FrameInputs& in, const model::StoredNode& n) {
  node_views::NodeFrame f;
  f.kind = n.kind;
  // The stored rectangle goes in as the starting point, and the controller answers with the one to
  // show now.
  f.rect = in.controller.preview_rect(n.id, stored_rect(n));
  const bool hosted = n.kind == model::NodeKind::Terminal || n.kind == model::NodeKind::FileTree ||
                      n.kind == model::NodeKind::ProjectFile;
  // Only kinds that can live on another machine name it, as in "build · on devbox"; a host set on
  // another kind is ignored.
  f.title = n.host && hosted ? fmt::format("{} · on {}", n.title, *n.host) : n.title;
  if (n.custom_color) f.custom_color = ui_tokens::parse_hex(*n.custom_color);
  const hues::NodeLook look = hues::look_of(in.palette.canvas, n);
  f.hue = look.hue;
  f.icon_color = look.icon_color;
  f.icon = look.icon;
  f.selected = in.controller.selection.contains(n.id);
  f.locked = n.locked;
  if (n.kind == model::NodeKind::Terminal) {
    // The terminal part is filled even without a callback, because the next line writes through
    // it. Focus is set afterwards and so overrides whatever the callback put there.
    f.term = in.terminal ? in.terminal(n) : node_views::TermFrame{};
    f.term->focused = in.focused_terminal == n.id;
  }
  // A label or text block shows its words; one without words its title.
  if (n.kind == model::NodeKind::Label || n.kind == model::NodeKind::TextBlock) f.text = n.drawing_text;
  if (n.kind == model::NodeKind::Portal) {
    // The empty part is put in place before the callback runs, so the callback can fill in an
    // existing part and an unset one still leaves an empty page.
    f.portal = node_views::PortalFrame{};
    if (in.portals) in.portals(n, f);
  }
  const bool files = n.kind == model::NodeKind::MarkdownNote || n.kind == model::NodeKind::FileTree ||
                     n.kind == model::NodeKind::ProjectFile;
  if (files) {
    if (in.files) {
      in.files(n, f);
    } else {
      // With empty data this goes through the same path as a real node, so placeholders need no
      // second implementation.
      file_part(n, FileNodeData{}, f);
    }
  }
  return f;
}

Frame build_frame(const FrameInputs& in) {
  Frame f;
  const ctl::CanvasController& c = in.controller;
  // Nodes are stored in paint order, so this sequence decides which one covers another.
  for (const model::StoredNode* n : hit::paint_order(in.document)) f.nodes.push_back(node_frame(in, *n));

  for (const model::StoredConnection& conn : in.document.connections) {
    const model::StoredNode* a = in.document.find_node(conn.source);
    const model::StoredNode* b = in.document.find_node(conn.target);
    // A connection whose source or target is no longer in the document is passed over, which also
    // guards the dereferences below.
    if (a == nullptr || b == nullptr) continue;
    const auto route = app_core::canvas::wires::route(c.preview_rect(a->id, stored_rect(*a)),
                                                      c.preview_rect(b->id, stored_rect(*b)));
    const auto* hovered = std::get_if<hit::Wire>(&c.hover);
    // Selecting a node highlights the wires at both its incoming and outgoing side, besides a wire
    // that is itself selected or hovered.
    const bool highlighted = c.selected_wire == conn.id || (hovered && hovered->id == conn.id) ||
                             c.selection.contains(conn.source) || c.selection.contains(conn.target);
    f.wires.push_back({Bezier{route.curve.p0, route.curve.p1, route.curve.p2, route.curve.p3}, conn.kind, highlighted});
  }

  for (const model::StoredGroup& g : in.document.groups) {
    bool any = false, all = true;
    float l = 0, t = 0, r = 0, b = 0;
    for (model::NodeId id : g.members) {
      const model::StoredNode* n = in.document.find_node(id);
      if (n == nullptr) continue;
      const Rect live = c.preview_rect(id, stored_rect(*n));
      // The first member found sets the box outright; starting the minimum from the zeros above
      // would stretch each group to the canvas origin.
      l = any ? std::min(l, live.x) : live.x;
      t = any ? std::min(t, live.y) : live.y;
      r = any ? std::max(r, live.x + live.width) : live.x + live.width;
      b = any ? std::max(b, live.y + live.height) : live.y + live.height;
      any = true;
      // Members missing from the document were skipped above, so they do not keep a group from
      // counting as wholly selected.
      all = all && c.selection.contains(id);
    }
    // Without this, a group with no member left would be drawn as a small box at the origin and
    // marked selected, since `all` starts out true.
    if (!any) continue;
    // Counted in characters, not bytes, so that accented titles do not get too wide a tag.
    const auto chars = static_cast<float>(text::char_count(g.title));
    const Rect rect{l - 24, t - 24, r - l + 48, b - t + 48};
    // The tag's width is estimated from the title: 10 characters give 99, 2 give 39 and are raised
    // to 64, and 40 give 324 and are held at 320. It runs from 56 to 28 above the members, which
    // leaves a gap of 4 over the box, whose margin is 24.
    f.groups.push_back({g.title, rect, Rect{rect.x, t - 56, std::clamp(7.5f * chars + 24, 64.0f, 320.0f), 28}, all});
  }

  tool_feedback(in, f);
  // Text being composed is passed on only together with its place; either one alone is dropped.
  if (in.marked_text && in.composition_rect) {
    f.composition_text = in.marked_text;
    f.composition_rect = in.composition_rect;
  }
  f.pan = {c.camera.x, c.camera.y};
  f.last_origin = in.last_origin;
  f.has_origin = in.has_origin;
  f.zoom = c.camera.zoom;
  f.palette = in.palette;
  f.cell_width = in.cell_width;
  return f;
}

}  // namespace korvale_desktop::canvas::paint
