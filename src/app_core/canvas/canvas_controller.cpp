/*
 * Turns pointer and wheel input on one canvas into camera, selection and hover state, and hands
 * document edits back as commands instead of making them. A press picks the gesture, moves update
 * it, and a release swaps it for Idle and derives the command from what it held, so the calls have
 * to come in that order. Screen points pass through the camera first, because gestures keep canvas
 * units, except panning. preview_rect and rubber_band show the running gesture, while the document
 * keeps its old frames. After a document change, sync drops ids that no longer exist.
 */
#include "app_core/canvas/canvas_controller.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "app_core/canvas/grid.h"
#include "app_core/names.h"

namespace app_core::canvas::controller {

namespace {

using model::NodeId;
using model::NodeKind;
using model::StoredNode;

// Serves two tests: whether a zoom really changed, and whether a distance is too short to divide
// by.
constexpr float kZoomEpsilon = std::numeric_limits<float>::epsilon();

Rect frame_of(const StoredNode& node) { return {node.x, node.y, node.width, node.height}; }

// The edges count as inside on all four sides, so a wire released exactly on a border still
// reaches the node.
bool contains(const Rect& r, Point p) {
  return r.x <= p.x && p.x <= r.x + r.width && r.y <= p.y && p.y <= r.y + r.height;
}

float length(Point d) { return std::hypot(d.x, d.y); }

Point minus(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }

}  // namespace

Size default_size(NodeKind kind) {
  switch (kind) {
    case NodeKind::Terminal:
      return {480, 440};
    case NodeKind::MarkdownNote:
      return {360, 460};
    case NodeKind::FileTree:
      return {312, 432};
    case NodeKind::ProjectFile:
      return {528, 552};
    case NodeKind::Rectangle:
      return {264, 192};
    case NodeKind::Stroke:
      return {96, 96};
    case NodeKind::Label:
      return {240, 48};
    case NodeKind::TextBlock:
      return {312, 168};
    case NodeKind::Portal:
      return {720, 456};
  }
  // Reached only by a value outside the enumerators. With no default case in the switch, compilers
  // can warn when a new kind is not handled.
  return {480, 440};
}

Size CanvasController::new_node_size(NodeKind kind) const {
  const Size size = default_size(kind);
  if (kind != NodeKind::Terminal) return size;
  const Size room = terminal_grid::frame_for(terminal_grid::kNewColumns, terminal_grid::kNewRows, cell_width);
  // The larger value wins on each axis separately, so wide cells can stretch the width while the
  // height is settled on its own.
  return {std::max(size.width, room.width), std::max(size.height, room.height)};
}

std::string_view kind_label(NodeKind kind) {
  switch (kind) {
    case NodeKind::Terminal:
      return "Terminal";
    case NodeKind::MarkdownNote:
      return "Note";
    case NodeKind::FileTree:
      return "Files";
    case NodeKind::ProjectFile:
      return "File";
    case NodeKind::Rectangle:
      return "Rectangle";
    case NodeKind::Stroke:
      return "Drawing";
    case NodeKind::Label:
      return "Label";
    case NodeKind::TextBlock:
      return "Text";
    case NodeKind::Portal:
      return "Browser";
  }
  return "Node";
}

// Tries 1, 2, 3 and so on, which ends after at most one more try than there are nodes. Gaps are
// filled: with "Note 1" and "note 3" present the result is "Note 2".
std::string unique_title(const model::WorkspaceDocument& document, NodeKind kind) {
  for (uint64_t n = 1;; ++n) {
    std::string title = std::string(kind_label(kind)) + " " + std::to_string(n);
    const bool taken = std::any_of(document.nodes.begin(), document.nodes.end(), [&](const StoredNode& node) {
      return names::same_ignoring_ascii_case(node.title, title);
    });
    if (!taken) return title;
  }
}

// The node whose ports hit_test should consider. The hovered node goes before a single selected
// one, so the result of one hit test feeds into the next through hover.
std::optional<NodeId> CanvasController::ports_node() const {
  if (const auto* node = std::get_if<hit::Node>(&hover)) return node->id;
  if (selection.size() == 1) return *selection.begin();
  return std::nullopt;
}

void CanvasController::select_only(NodeId id) {
  selection = {id};
  selected_wire.reset();
}

std::vector<NodeId> CanvasController::movable(const model::WorkspaceDocument& document,
                                              std::span<const NodeId> ids) const {
  std::vector<NodeId> out;
  for (NodeId id : ids) {
    const StoredNode* node = document.find_node(id);
    if (node != nullptr && !node->locked) out.push_back(id);
  }
  return out;
}

std::vector<NodeId> CanvasController::movable(const model::WorkspaceDocument& document,
                                              const std::set<NodeId>& ids) const {
  // The copy follows the set's order, so a move started from the selection lists its ids in
  // ascending order, not in the order they were clicked.
  const std::vector<NodeId> list(ids.begin(), ids.end());
  return movable(document, list);
}

std::vector<AppCommand> CanvasController::raise(const model::WorkspaceDocument& document,
                                                std::span<const NodeId> ids) const {
  if (ids.empty()) return {};
  // The shortcut covers a single node only. Several ids are sent even if they are on top already,
  // because their order among themselves may change.
  if (ids.size() == 1) {
    const std::vector<const StoredNode*> order = hit::paint_order(document);
    if (!order.empty() && order.back()->id == ids.front()) return {};
  }
  std::vector<AppCommand> out;
  out.push_back(command::BringToFront{std::vector<NodeId>(ids.begin(), ids.end())});
  return out;
}

std::vector<AppCommand> CanvasController::pointer_down(const model::WorkspaceDocument& document, PointerButton button,
                                                       Modifiers modifiers, Point point) {
  // Panning is tested before the tool and before any hit test, so it leaves an armed tool, the
  // selection and the selected wire as they were.
  if (button == PointerButton::Middle || (button == PointerButton::Primary && pan_mode)) {
    gesture = gesture::Panning{point};
    return {};
  }
  if (button != PointerButton::Primary) return {};
  const Point c = camera.to_canvas(point);
  // An armed tool wins over whatever lies under the pointer: a press on a node starts a new frame
  // there and does not select the node.
  if (tool) {
    gesture = gesture::Creating{*tool, c, c};
    return {};
  }

  selected_wire.reset();
  const hit::Hit touched = hit::hit_test(document, camera, ports_node(), point.x, point.y);
  if (const auto* on = std::get_if<hit::Node>(&touched)) {
    if (const auto* resize = std::get_if<hit::part::Resize>(&on->part)) {
      select_only(on->id);
      const StoredNode* node = document.find_node(on->id);
      const Rect frame = node != nullptr ? frame_of(*node) : Rect{};
      // The preview starts equal to the original frame, which is how pointer_up recognises a
      // resize that changed nothing.
      gesture = gesture::Resizing{resize->handle, on->id, c, frame, frame};
      return raise(document, std::span<const NodeId>(&on->id, 1));
    }
    if (const auto* port = std::get_if<hit::part::Port>(&on->part)) {
      gesture = gesture::Connecting{port->side, on->id, c};
      return {};
    }
    // Without shift, pressing a node that is already selected keeps the whole selection, so
    // several nodes can be dragged by one of them. With shift the press toggles: erase returns 0
    // for an absent id, which is then inserted.
    if (!modifiers.shift) {
      if (!selection.contains(on->id)) select_only(on->id);
    } else if (!selection.erase(on->id)) {
      selection.insert(on->id);
    }
    const StoredNode* node = document.find_node(on->id);
    const bool drags =
        std::holds_alternative<hit::part::Header>(on->part) || (node != nullptr && model::node::is_drawing(node->kind));
    // A shift press that has just deselected the node must not drag the others, hence the second
    // look at the selection. Locked nodes stay selected but are left out of the ids to move.
    if (drags && selection.contains(on->id)) gesture = gesture::Moving{false, c, {0, 0}, movable(document, selection)};
    return raise(document, std::span<const NodeId>(&on->id, 1));
  }
  if (const auto* group = std::get_if<hit::Group>(&touched)) {
    std::vector<NodeId> members;
    for (const model::StoredGroup& g : document.groups) {
      if (g.id == group->id) {
        members = g.members;
        break;
      }
    }
    selection = std::set<NodeId>(members.begin(), members.end());
    gesture = gesture::Moving{false, c, {0, 0}, movable(document, members)};
    return raise(document, members);
  }
  if (const auto* wire = std::get_if<hit::Wire>(&touched)) {
    // Nodes and a wire are not left selected together here, so a following delete has one meaning.
    selection.clear();
    selected_wire = wire->id;
    return {};
  }
  // With shift the band adds to what was selected at the press; that starting set is kept because
  // pointer_move rebuilds the selection from it.
  std::set<NodeId> base;
  if (modifiers.shift) {
    base = selection;
  } else {
    selection.clear();
  }
  gesture = gesture::BandSelecting{c, c, std::move(base)};
  return {};
}

bool CanvasController::pointer_move(const model::WorkspaceDocument& document, Point point) {
  const Point c = camera.to_canvas(point);
  if (auto* pan = std::get_if<gesture::Panning>(&gesture)) {
    // Pixels are divided by the zoom to get canvas units, and subtracted so that the content
    // follows the pointer. The last point is kept in screen pixels because a canvas point would
    // shift with the camera being moved.
    camera.x -= (point.x - pan->last.x) / camera.zoom;
    camera.y -= (point.y - pan->last.y) / camera.zoom;
    pan->last = point;
    camera_moved = true;
    return true;
  }
  if (auto* move = std::get_if<gesture::Moving>(&gesture)) {
    move->delta = minus(c, move->start);
    // The distance is scaled back to screen pixels, so the threshold feels the same at any zoom:
    // at zoom 2 it is 1.5 canvas units. Once set, the flag stays set, even if the pointer returns
    // to its start.
    if (camera.zoom * length(move->delta) >= kMoveThreshold) move->moved = true;
    return true;
  }
  if (auto* resize = std::get_if<gesture::Resizing>(&gesture)) {
    const StoredNode* node = document.find_node(resize->id);
    const Size minimum = node != nullptr ? min_size(node->kind) : Size{24, 24};
    const float dx = c.x - resize->start.x;
    const float dy = c.y - resize->start.y;
    float left = resize->from.x;
    float top = resize->from.y;
    float right = resize->from.x + resize->from.width;
    float bottom = resize->from.y + resize->from.height;
    using H = hit::ResizeHandle;
    const H h = resize->handle;
    const bool moves_top = h == H::Top || h == H::TopRight || h == H::TopLeft;
    const bool moves_bottom = h == H::Bottom || h == H::BottomRight || h == H::BottomLeft;
    const bool moves_left = h == H::Left || h == H::BottomLeft || h == H::TopLeft;
    const bool moves_right = h == H::Right || h == H::TopRight || h == H::BottomRight;
    // Each moved edge stops at the minimum distance from the opposite edge, which stays put. With
    // x from 100 to 500 and a minimum width of 320, dragging the left edge by 802 gives min(902,
    // 180) = 180, so the width ends at 320.
    if (moves_top) top = std::min(top + dy, bottom - minimum.height);
    if (moves_bottom) bottom = std::max(bottom + dy, top + minimum.height);
    if (moves_left) left = std::min(left + dx, right - minimum.width);
    if (moves_right) right = std::max(right + dx, left + minimum.width);
    resize->preview = {left, top, right - left, bottom - top};
    return true;
  }
  if (auto* band = std::get_if<gesture::BandSelecting>(&gesture)) {
    band->current = c;
    const float left = std::min(band->start.x, c.x);
    const float right = std::max(band->start.x, c.x);
    const float top = std::min(band->start.y, c.y);
    const float bottom = std::max(band->start.y, c.y);
    // Starting again from the base on every move lets nodes drop out once the band no longer
    // touches them. Overlap or a shared edge is enough; a node need not lie wholly inside.
    selection = band->base;
    for (const StoredNode& node : document.nodes) {
      if (node.x <= right && node.x + node.width >= left && node.y <= bottom && node.y + node.height >= top) {
        selection.insert(node.id);
      }
    }
    return true;
  }
  if (auto* connect = std::get_if<gesture::Connecting>(&gesture)) {
    connect->current = c;
    return true;
  }
  if (auto* create = std::get_if<gesture::Creating>(&gesture)) {
    create->current = c;
    return true;
  }
  // Only without a gesture does a move update hover. ports_node still reads the old hover here, so
  // the new hit is stored after the comparison.
  hit::Hit now = hit::hit_test(document, camera, ports_node(), point.x, point.y);
  const bool changed = !(now == hover);
  hover = std::move(now);
  return changed;
}

std::vector<AppCommand> CanvasController::pointer_up(const model::WorkspaceDocument& document, Point point) {
  const Point c = camera.to_canvas(point);
  // The gesture becomes Idle before it is evaluated, so the final hit test and later calls see no
  // gesture, and the ids can be moved out of the local copy.
  Gesture ended = std::exchange(gesture, gesture::Idle{});
  std::vector<AppCommand> out;
  if (auto* move = std::get_if<gesture::Moving>(&ended)) {
    if (move->moved && !move->ids.empty()) {
      out.push_back(command::MoveNodes{std::move(move->ids), move->delta.x, move->delta.y});
    }
  } else if (auto* resize = std::get_if<gesture::Resizing>(&ended)) {
    if (!(resize->preview == resize->from)) out.push_back(command::SetFrame{resize->id, resize->preview});
  } else if (auto* connect = std::get_if<gesture::Connecting>(&ended)) {
    const std::vector<const StoredNode*> order = hit::paint_order(document);
    // Walks from the topmost node down, and the first one under the pointer decides. If that is
    // the source, the search still ends, so a node hidden beneath it is not connected by accident.
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
      if (!contains(frame_of(**it), c)) continue;
      if ((*it)->id != connect->source) out.push_back(command::Connect{connect->source, (*it)->id});
      break;
    }
  } else if (auto* create = std::get_if<gesture::Creating>(&ended)) {
    // A tool is good for one node, whether it was clicked or drawn.
    tool.reset();
    const Size minimum = min_size(create->kind);
    Rect frame;
    if (camera.zoom * length(minus(c, create->start)) >= kCreateThreshold) {
      // The frame starts at the smaller coordinate of each axis, so drawing in any direction
      // works. A side shorter than the kind's minimum grows to the right or downwards.
      frame = {std::min(create->start.x, c.x), std::min(create->start.y, c.y),
               std::max(std::abs(c.x - create->start.x), minimum.width),
               std::max(std::abs(c.y - create->start.y), minimum.height)};
    } else {
      const Size size = new_node_size(create->kind);
      frame = {create->start.x, create->start.y, size.width, size.height};
    }
    out.push_back(command::AddNode{unique_title(document, create->kind), frame, create->kind});
  }
  // Hover stood still during the gesture, so it is brought up to date here, against the document
  // as it is before the returned commands are applied.
  hover = hit::hit_test(document, camera, ports_node(), point.x, point.y);
  return out;
}

bool CanvasController::zoom_about(float new_zoom, Point offset) {
  const float old = camera.zoom;
  // The canvas point under the offset is camera.x + offset.x / zoom, and this shift keeps it equal
  // before and after. With offset 100 and zoom 1 to 1.05, x grows by 100 - 95.24 = 4.76.
  camera.x += offset.x / old - offset.x / new_zoom;
  camera.y += offset.y / old - offset.y / new_zoom;
  camera.zoom = new_zoom;
  const bool changed = std::abs(new_zoom - old) > kZoomEpsilon;
  if (changed) camera_moved = true;
  return changed;
}

bool CanvasController::wheel(Modifiers modifiers, float dx, float dy, Point point) {
  if (!modifiers.control) {
    camera.x -= dx / camera.zoom;
    camera.y -= dy / camera.zoom;
    camera_moved = true;
    return true;
  }
  // An infinite or NaN travel would stay in the remainder and spoil the wheel turns after it.
  if (!std::isfinite(dy)) return false;
  camera.zoom_remainder += dy * kWheelStep;
  // Truncating towards zero treats both directions alike. The unused fraction remains for the next
  // event, so slow scrolling still adds up to a step.
  const float steps = std::trunc(camera.zoom_remainder);
  if (steps == 0) return false;
  camera.zoom_remainder -= steps;
  // The current zoom is rounded to a whole step before the new steps are added: from 1.104, one
  // step up gives (22 + 1) * 0.05 = 1.15.
  const float target = camera::clamp_zoom((std::round(camera.zoom / kZoomStep) + steps) * kZoomStep);
  return zoom_about(target, minus(point, camera.screen_origin));
}

Rect CanvasController::preview_rect(NodeId id, Rect stored) const {
  if (const auto* move = std::get_if<gesture::Moving>(&gesture)) {
    // Only ids captured at the press are shifted, so a locked node in the selection is drawn where
    // it is stored.
    if (std::find(move->ids.begin(), move->ids.end(), id) != move->ids.end()) {
      return {stored.x + move->delta.x, stored.y + move->delta.y, stored.width, stored.height};
    }
  }
  if (const auto* resize = std::get_if<gesture::Resizing>(&gesture)) {
    if (resize->id == id) return resize->preview;
  }
  return stored;
}

std::optional<wires::Bezier> CanvasController::rubber_band(const model::WorkspaceDocument& document) const {
  const auto* connect = std::get_if<gesture::Connecting>(&gesture);
  if (connect == nullptr) return std::nullopt;
  const StoredNode* source = document.find_node(connect->source);
  if (source == nullptr) return std::nullopt;
  const Point start = anchor(frame_of(*source), connect->side);
  const Point n = outward(connect->side);
  const Point current = connect->current;
  const float d = length(minus(start, current));
  // Points from the pointer back to the port. When the two coincide there is no direction to
  // divide out, and the reverse of the port's outward direction stands in.
  const Point u = d <= kZoomEpsilon ? Point{-n.x, -n.y} : Point{(start.x - current.x) / d, (start.y - current.y) / d};
  // The bow is half the distance up to a cap, so a short wire does not overshoot and a long one
  // does not swing wide.
  const float k = std::min(d / 2, wires::kMaxBow);
  return wires::Bezier{
      start, {start.x + k * n.x, start.y + k * n.y}, {current.x + k * u.x, current.y + k * u.y}, current};
}

void CanvasController::sync(const model::WorkspaceDocument& document) {
  std::erase_if(selection, [&](NodeId id) { return document.find_node(id) == nullptr; });
  if (selected_wire) {
    const bool present = std::any_of(document.connections.begin(), document.connections.end(),
                                     [&](const model::StoredConnection& w) { return w.id == *selected_wire; });
    if (!present) selected_wire.reset();
  }
  if (const auto* node = std::get_if<hit::Node>(&hover)) {
    if (document.find_node(node->id) == nullptr) hover = hit::Nothing{};
  }
}

}  // namespace app_core::canvas::controller
