#pragma once

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "app_core/canvas/canvas_camera.h"
#include "app_core/canvas/canvas_wires.h"
#include "model/workspace_document.h"

// Paint order, and what a pointer position touches. Nodes are painted in
// ascending z_index, equal ones in document order; the hit test walks the
// same order backwards, so what is drawn on top is reached first. Handle,
// port and wire tolerances are screen pixels (the same at every zoom); the
// title bar and group tabs are canvas units.
namespace app_core::canvas::hit {

inline constexpr float kTitleBar = 32;      // canvas units
inline constexpr float kPortOffset = 14;    // pixels outside the side's middle
inline constexpr float kPortRadius = 8;     // pixels
inline constexpr float kHandleBand = 6;     // pixels across an edge
inline constexpr float kHandleCorner = 12;  // pixels along an edge at a corner
inline constexpr float kWireTolerance = 6;  // pixels

// Clockwise from the top.
enum class ResizeHandle : uint8_t {
  Top,
  TopRight,
  Right,
  BottomRight,
  Bottom,
  BottomLeft,
  Left,
  TopLeft
};

namespace part {
struct Header {
  friend bool operator==(const Header&, const Header&) = default;
};
struct Body {
  friend bool operator==(const Body&, const Body&) = default;
};
struct Resize {
  ResizeHandle handle = ResizeHandle::Top;
  friend bool operator==(const Resize&, const Resize&) = default;
};
struct Port {
  Side side = Side::Top;
  friend bool operator==(const Port&, const Port&) = default;
};
}  // namespace part
struct NodePart : std::variant<part::Header, part::Body, part::Resize, part::Port> {
  using variant::variant;
};

// The four things a pointer can touch.
struct Nothing {
  friend bool operator==(const Nothing&, const Nothing&) = default;
};
struct Node {
  model::NodeId id;
  NodePart part;
  friend bool operator==(const Node&, const Node&) = default;
};
struct Group {
  uint64_t id = 0;
  friend bool operator==(const Group&, const Group&) = default;
};
struct Wire {
  uint64_t id = 0;
  friend bool operator==(const Wire&, const Wire&) = default;
};
struct Hit : std::variant<Nothing, Node, Group, Wire> {
  using variant::variant;
};

// The document's nodes in paint order, first painted first. Borrows the
// document.
std::vector<const model::StoredNode*> paint_order(const model::WorkspaceDocument& document);

// What the pointer at (x, y) screen pixels touches: the ports of
// `ports_node`, then nodes topmost first (handles, unless locked, then the
// body or title bar), then wires, then group tabs.
Hit hit_test(const model::WorkspaceDocument& document, const Camera& camera, std::optional<model::NodeId> ports_node,
             float x, float y);

// The name tab of a group, in canvas units; none when no member is left.
std::optional<Rect> group_tab(const model::WorkspaceDocument& document, const model::StoredGroup& group);

}  // namespace app_core::canvas::hit
