// Paint order, hit testing and wire routes on small canvases.
#include "app_core/canvas/canvas_hit.h"

#include <gtest/gtest.h>

#include "app_core/testing/test_util.h"

namespace app_core::canvas {
namespace {

using fixture::canvas;
using fixture::id;
using fixture::node;
using fixture::terminal;
using fixture::wire;
using hit::Hit;
using hit::ResizeHandle;
using model::NodeKind;

// Copies ids out of the node pointers, so an expected order can be written as plain numbers. The
// pointers are borrowed from `doc` and are not kept past the loop.
std::vector<uint64_t> painted(const model::WorkspaceDocument& doc) {
  std::vector<uint64_t> out;
  for (const model::StoredNode* n : hit::paint_order(doc)) out.push_back(n->id.value);
  return out;
}

Hit on(uint64_t node, hit::NodePart part) { return hit::Node{id(node), std::move(part)}; }

TEST(PaintOrder, ByZIndexThenDocumentOrder) {
  model::WorkspaceDocument doc = canvas({terminal(1, "A"), terminal(2, "B"), terminal(3, "C"), terminal(4, "D")});
  doc.nodes[0].z_index = 5;
  doc.nodes[1].z_index = -1;
  doc.nodes[2].z_index = 0;
  doc.nodes[3].z_index = 5;
  // Nodes 2 and 3 lead with z -1 and 0. Nodes 1 and 4 tie at 5 and keep document order, which
  // needs a stable sort.
  EXPECT_EQ(painted(doc), (std::vector<uint64_t>{2, 3, 1, 4}));
  EXPECT_TRUE(hit::paint_order(canvas()).empty());
}

// A camera two pixels per unit, canvas point (100, 100) at screen (0, 0).
Camera zoomed() {
  Camera camera;
  camera.x = 100;
  camera.y = 100;
  camera.zoom = 2;
  return camera;
}

TEST(HitTest, PartsOfOneNodeInScreenPixels) {
  // Terminal at canvas (200, 200) 100 × 100: screen (200, 200) to (400, 400).
  model::WorkspaceDocument doc = canvas({terminal(1, "T", 200, 200, 100, 100)});
  const Camera camera = zoomed();
  // Distances are in pixels from the screen edges at 200 and 400. At x 193 the pointer is 7
  // outside the left edge, past the band of 6. (210, 204) is 10 along and 4 across, inside the
  // corner's 12 by 6, while (210, 210) is 10 from both edges and so reaches the title bar. Screen
  // y 264 is canvas 232, exactly 200 + 32, and the limit is inclusive.
  const struct {
    float x, y;
    Hit expected;
  } cases[] = {
      {300, 300, on(1, hit::part::Body{})},
      {300, 264, on(1, hit::part::Header{})},  // 32 units down is still the title bar
      {300, 265, on(1, hit::part::Body{})},
      {197, 300, on(1, hit::part::Resize{ResizeHandle::Left})},
      {193, 300, hit::Nothing{}},
      {210, 204, on(1, hit::part::Resize{ResizeHandle::TopLeft})},
      {210, 210, on(1, hit::part::Header{})},
      {204, 390, on(1, hit::part::Resize{ResizeHandle::BottomLeft})},
      {396, 210, on(1, hit::part::Resize{ResizeHandle::TopRight})},
      {396, 390, on(1, hit::part::Resize{ResizeHandle::BottomRight})},
      {396, 300, on(1, hit::part::Resize{ResizeHandle::Right})},
      {300, 403, on(1, hit::part::Resize{ResizeHandle::Bottom})},
      {300, 198, on(1, hit::part::Resize{ResizeHandle::Top})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x << "," << c.y);
    EXPECT_EQ(hit::hit_test(doc, camera, std::nullopt, c.x, c.y), c.expected);
  }

  doc.nodes[0].locked = true;  // no handles, but the title bar and body still answer
  // Four pixels inside the left edge would be the Left handle on an unlocked node. With handles
  // skipped, the point falls through to the frame test at canvas (202, 250), below the title bar.
  EXPECT_EQ(hit::hit_test(doc, camera, std::nullopt, 204, 300), on(1, hit::part::Body{}));
  EXPECT_EQ(hit::hit_test(doc, camera, std::nullopt, 197, 300), Hit(hit::Nothing{}));

  // A drawing has no title bar, so the point that gave Header for the terminal now gives Body.
  doc.nodes[0].kind = NodeKind::Rectangle;
  doc.nodes[0].locked = false;
  EXPECT_EQ(hit::hit_test(doc, camera, std::nullopt, 300, 264), on(1, hit::part::Body{}));
}

TEST(HitTest, AFlatNodeAnswersTopNearBothEdges) {
  // 4 pixels tall on screen.
  const model::WorkspaceDocument doc = canvas({node(1, NodeKind::Label, "", 0, 0, 100, 4)});
  // The pointer is 3 from the top edge and 1 from the bottom, so both bands match. The bottom
  // branch runs first but gives Bottom only when the top is more than 6 away.
  EXPECT_EQ(hit::hit_test(doc, Camera{}, std::nullopt, 50, 3), on(1, hit::part::Resize{ResizeHandle::Top}));
}

TEST(HitTest, PortsOfThePortsNodeComeFirst) {
  // Terminal 1 at screen (0, 0)-(100, 100); terminal 2 above it on the right.
  model::WorkspaceDocument doc = canvas({terminal(1, "A", 0, 0, 100, 100), terminal(2, "B", 100, 0, 100, 100)});
  const Camera camera;
  // The right port's centre is 14 outside the edge, at (114, 50). That point is also inside node
  // 2, so this holds only while ports are tested before any node.
  EXPECT_EQ(hit::hit_test(doc, camera, id(1), 114, 50), on(1, hit::part::Port{Side::Right}));  // over node 2
  EXPECT_EQ(hit::hit_test(doc, camera, id(1), 50, -22), on(1, hit::part::Port{Side::Top}));    // exactly 8 away
  EXPECT_NE(hit::hit_test(doc, camera, id(1), 50, -22.01f), on(1, hit::part::Port{Side::Top}));
  // With node 2 as the ports node, its nearest port is at (86, 50), 28 away, so the node walk
  // decides.
  EXPECT_EQ(hit::hit_test(doc, camera, id(2), 114, 50), on(2, hit::part::Body{}));
  EXPECT_EQ(hit::hit_test(doc, camera, id(9), -14, 50), Hit(hit::Nothing{}));  // gone: no ports
  doc.nodes[0].locked = true;
  // A lock removes resize handles only; the port step doesn't look at it.
  EXPECT_EQ(hit::hit_test(doc, camera, id(1), -14, 50), on(1, hit::part::Port{Side::Left}));
}

TEST(HitTest, TopmostNodeThenWiresThenGroupTabs) {
  model::WorkspaceDocument doc = canvas({terminal(1, "A", 0, 0, 100, 100), terminal(2, "B", 600, 0, 100, 100),
                                         terminal(3, "C", 250, 20, 100, 60), terminal(4, "D", 50, 50, 100, 100)},
                                        {wire(7, 1, 2)}, {{9, std::string(50, 'g'), {id(4), id(77)}}});
  const Camera camera;
  EXPECT_EQ(hit::hit_test(doc, camera, std::nullopt, 90, 90), on(4, hit::part::Body{}));  // later z on top
  // The wire runs straight from (100, 50) to (600, 50): a point on it is a
  // wire, except where node 3 covers it.
  EXPECT_EQ(hit::hit_test(doc, camera, std::nullopt, 200, 54), Hit(hit::Wire{7}));
  // The point is 5 from the wire, within its tolerance, but nodes are tested before wires.
  EXPECT_EQ(hit::hit_test(doc, camera, std::nullopt, 300, 55), on(3, hit::part::Body{}));
  // Seven pixels from the wire is one past the tolerance of 6.
  EXPECT_EQ(hit::hit_test(doc, camera, std::nullopt, 200, 57), Hit(hit::Nothing{}));
  // The tab of group 9: left 26, top -6, 320 wide (not 399), 28 high.
  EXPECT_EQ(hit::group_tab(doc, doc.groups[0]), (Rect{26, -6, 320, 28}));
  // The tab spans x from 26 to 346, so 345 is inside and 347 outside. Member 77 has no node and is
  // skipped when the tab is placed.
  EXPECT_EQ(hit::hit_test(doc, camera, std::nullopt, 345, -5), Hit(hit::Group{9}));
  EXPECT_EQ(hit::hit_test(doc, camera, std::nullopt, 347, -5), Hit(hit::Nothing{}));

  doc.groups[0].title = "";
  // An empty title leaves only the padding of 24, which is raised to the minimum of 64.
  EXPECT_EQ(hit::group_tab(doc, doc.groups[0])->width, 64);
  doc.groups[0].members = {id(77)};
  // With no member found there is no position to measure from, so the result is empty rather than
  // a rectangle of NaN.
  EXPECT_EQ(hit::group_tab(doc, doc.groups[0]), std::nullopt);
  EXPECT_EQ(hit::hit_test(canvas(), camera, std::nullopt, 0, 0), Hit(hit::Nothing{}));
}

TEST(WireRoutes, NearestSidesAndBoundedBow) {
  using wires::route;
  // `bow` is how far the first control point stands out from the side. In the rows with a gap it
  // is half that gap, as 50 for 100, except that 300 apart gives 120 instead of 150.
  const struct {
    Rect from, to;
    Side from_side, to_side;
    float bow;
  } cases[] = {
      {{0, 0, 100, 100}, {400, 0, 100, 100}, Side::Right, Side::Left, 120},  // 300 apart
      {{0, 0, 100, 100}, {200, 0, 100, 100}, Side::Right, Side::Left, 50},   // 100 apart
      {{0, 0, 100, 100}, {0, 300, 100, 100}, Side::Bottom, Side::Top, 100},
      {{0, 0, 100, 100}, {0, 0, 100, 100}, Side::Top, Side::Top, wires::kArch},
      // Nodes that touch: an arch out of their tops, seen above them.
      {{0, 0, 100, 100}, {100, 0, 100, 100}, Side::Top, Side::Top, 50},
      {{0, 0, 100, 100}, {0, 100, 100, 100}, Side::Right, Side::Right, 50},
      {{0, 0, 100, 100}, {130, 0, 100, 100}, Side::Right, Side::Left, 15},  // 30 apart: a curve of its own
  };
  for (const auto& c : cases) {
    const wires::WireRoute r = route(c.from, c.to);
    EXPECT_EQ(r.from_side, c.from_side);
    EXPECT_EQ(r.to_side, c.to_side);
    const Point out = outward(c.from_side);
    EXPECT_FLOAT_EQ(r.curve.p1.x, r.curve.p0.x + c.bow * out.x);
    EXPECT_FLOAT_EQ(r.curve.p1.y, r.curve.p0.y + c.bow * out.y);
  }
  // Whatever two nodes touch, the wire shows: part of it lies outside both.
  for (const auto& [from, to] : {std::pair<Rect, Rect>{{0, 0, 480, 320}, {480, 0, 360, 240}},
                                 std::pair<Rect, Rect>{{0, 0, 480, 320}, {0, 320, 480, 320}},
                                 std::pair<Rect, Rect>{{0, 0, 480, 320}, {480, 320, 100, 100}}}) {
    // Borders count as inside, so a wire running along the shared edge adds nothing to the visible
    // length.
    const auto inside = [](const Rect& r, Point p) {
      return p.x >= r.x && p.x <= r.x + r.width && p.y >= r.y && p.y <= r.y + r.height;
    };
    float outside = 0;
    const std::vector<Point> points = route(from, to).curve.flatten(32);
    // A segment counts in full when its start is outside both frames, so the sum is an estimate.
    // Writing `i + 1 <` avoids the unsigned wraparound of `size() - 1` on an empty list.
    for (size_t i = 0; i + 1 < points.size(); ++i) {
      if (!inside(from, points[i]) && !inside(to, points[i])) {
        outside += std::hypot(points[i + 1].x - points[i].x, points[i + 1].y - points[i].y);
      }
    }
    EXPECT_GE(outside, 48) << from.x << "," << from.y << " to " << to.x << "," << to.y;
  }
  // Comparisons with NaN are false, so this pins the sides chosen when no distance can win.
  const wires::WireRoute nan = route({std::nanf(""), 0, 1, 1}, {0, 0, 1, 1});
  EXPECT_EQ(nan.from_side, Side::Right);
  EXPECT_EQ(nan.to_side, Side::Left);
}

TEST(WireRoutes, FlattenAndDistance) {
  const wires::Bezier line{{0, 0}, {40, 0}, {60, 0}, {100, 0}};
  EXPECT_EQ(line.flatten(0).size(), 2u);
  const std::vector<Point> points = line.flatten(32);
  // Asserted rather than expected, because `front()` and `back()` on an empty vector are
  // undefined.
  ASSERT_EQ(points.size(), 33u);
  EXPECT_EQ(points.front(), line.p0);
  EXPECT_EQ(points.back(), line.p3);
  EXPECT_FLOAT_EQ(line.distance_to({0, 0}), 0);
  EXPECT_FLOAT_EQ(line.distance_to({50, 6}), 6);
  // The point lies before the start, so the distance goes to the end point (3 and 4 give 5), not
  // to the endless line, which would give 4.
  EXPECT_FLOAT_EQ(line.distance_to({-3, 4}), 5);
  // All four points coincide, so every segment has zero length; the distance must still be a
  // number, here 5 from offsets 3 and 4.
  const wires::Bezier dot{{1, 1}, {1, 1}, {1, 1}, {1, 1}};
  EXPECT_FLOAT_EQ(dot.distance_to({4, 5}), 5);
}

}  // namespace
}  // namespace app_core::canvas
