// Tidy layout and reading order on small canvases, with the coordinates
// they must give.
#include <gtest/gtest.h>

#include <cmath>

#include "app_core/canvas/canvas_order.h"
#include "app_core/canvas/canvas_tidy.h"
#include "app_core/testing/test_util.h"

namespace app_core::canvas {
namespace {

using fixture::canvas;
using fixture::id;
using fixture::ids;
using fixture::node;
using fixture::note;
using fixture::terminal;
using fixture::wire;
using model::ConnectionKind;
using model::NodeKind;
using tidy::Placement;

Placement at(float x, float y, uint64_t node) { return Placement{x, y, id(node)}; }

TEST(Tidy, ColumnsFollowPeerWiresAndNotesStandUnderTheirTerminal) {
  const model::WorkspaceDocument doc =
      canvas({terminal(1, "A", 0, 0, 200, 320), terminal(2, "B", 600, 400), note(3, "N", 50, 900, 200, 100)},
             {wire(1, 1, 2), wire(2, 3, 1, ConnectionKind::Context)});
  EXPECT_EQ(tidy::tidy(doc, {}), (std::vector<Placement>{at(0, 0, 1), at(0, 408, 3), at(312, 0, 2)}));
}

TEST(Tidy, LoneNodeSnapsAndLockedOrDrawnNodesStay) {
  model::WorkspaceDocument doc =
      canvas({note(1, "N", 37, 50), node(2, NodeKind::Label, "", 1, 1), terminal(3, "Locked", 500, 500)},
             {wire(1, 3, 1, ConnectionKind::Context)});
  doc.nodes[2].locked = true;
  EXPECT_EQ(tidy::tidy(doc, {}), (std::vector<Placement>{at(48, 48, 1)}));
  const std::vector<model::NodeId> only_fixed = ids({2, 3});
  EXPECT_TRUE(tidy::tidy(doc, only_fixed).empty());
}

TEST(Tidy, AnchorsDepthsAndCycles) {
  // A note wired to two terminals stands under the smaller id; a note wired
  // to a terminal by a peer wire is not anchored and goes after the last
  // terminal column.
  const model::WorkspaceDocument doc =
      canvas({terminal(1, "A", 0, 0, 100, 100), terminal(2, "B", 0, 200, 100, 100), note(3, "N", 0, 400, 100, 100),
              note(4, "Loose", 0, 600, 100, 100)},
             {wire(1, 2, 3, ConnectionKind::Context), wire(2, 1, 3, ConnectionKind::Context), wire(3, 4, 1)});
  // No peer wire between terminals: both roots, depth 0, in member order.
  EXPECT_EQ(tidy::tidy(doc, {}), (std::vector<Placement>{at(0, 0, 1), at(0, 192, 3), at(0, 384, 2), at(216, 0, 4)}));

  // A → B → A: the one first in member order gets depth 0.
  const model::WorkspaceDocument cycle =
      canvas({terminal(1, "A", 0, 100, 100, 100), terminal(2, "B", 0, 0, 100, 100)}, {wire(1, 1, 2), wire(2, 2, 1)});
  EXPECT_EQ(tidy::tidy(cycle, {}), (std::vector<Placement>{at(0, 0, 2), at(216, 0, 1)}));

  // R1 → X → Y and R2 → Y: Y keeps depth 2 from R1's search.
  const model::WorkspaceDocument roots =
      canvas({terminal(1, "R1", 0, 0, 100, 100), terminal(2, "R2", 0, 1000, 100, 100),
              terminal(3, "X", 500, 0, 100, 100), terminal(4, "Y", 900, 0, 100, 100)},
             {wire(1, 1, 3), wire(2, 3, 4), wire(3, 2, 4)});
  EXPECT_EQ(tidy::tidy(roots, {}), (std::vector<Placement>{at(0, 0, 1), at(0, 192, 2), at(216, 0, 3), at(432, 0, 4)}));
}

TEST(Tidy, ClustersStackFromOneLeftEdge) {
  // Two separate clusters, and two notes wired only to each other.
  const model::WorkspaceDocument doc = canvas(
      {terminal(1, "A", 100, 0, 200, 300), terminal(2, "B", 900, 10, 200, 100), terminal(3, "C", 130, 2000, 100, 100),
       note(4, "P", 500, 3000, 100, 50), note(5, "Q", 700, 3000, 100, 50)},
      {wire(1, 1, 2), wire(2, 4, 5, ConnectionKind::Context)});
  EXPECT_EQ(tidy::tidy(doc, {}),
            (std::vector<Placement>{at(96, 0, 1), at(408, 0, 2), at(96, 384, 3), at(96, 576, 4), at(96, 720, 5)}));
  // Only the chosen nodes take part; a wire to one left out joins nothing.
  const std::vector<model::NodeId> chosen = ids({3, 2});
  EXPECT_EQ(tidy::tidy(doc, chosen), (std::vector<Placement>{at(120, 0, 2), at(120, 192, 3)}));
}

// What a tidied canvas covers, and whether any two of its nodes overlap.
struct Laid {
  Rect box;
  bool overlaps = false;
  bool on_grid = true;
};
Laid laid(const model::WorkspaceDocument& doc, const std::vector<Placement>& placed) {
  Laid out;
  std::vector<Rect> rects;
  for (const Placement& p : placed) {
    const model::StoredNode* n = doc.find_node(p.id);
    rects.push_back({p.x, p.y, n->width, n->height});
    out.on_grid = out.on_grid && std::fmod(p.x, 24.0f) == 0 && std::fmod(p.y, 24.0f) == 0;
  }
  float left = rects[0].x, top = rects[0].y, right = left, bottom = top;
  for (size_t i = 0; i < rects.size(); ++i) {
    const Rect& r = rects[i];
    left = std::min(left, r.x);
    top = std::min(top, r.y);
    right = std::max(right, r.x + r.width);
    bottom = std::max(bottom, r.y + r.height);
    for (size_t j = 0; j < i; ++j) {
      const Rect& o = rects[j];
      if (r.x < o.x + o.width && o.x < r.x + r.width && r.y < o.y + o.height && o.y < r.y + r.height) {
        out.overlaps = true;
      }
    }
  }
  out.box = {left, top, right - left, bottom - top};
  return out;
}

// For a view, a layout too tall for it at 100 % wraps into columns side by
// side, so that it fits at a zoom the camera reaches, where one column of
// every loose note (or of a terminal's many notes) would not fit even at
// 25 %; a layout that fits stays as it was.
TEST(Tidy, ALayoutTooTallForTheViewWrapsSoItFits) {
  const Size view{1600, 1000};
  std::vector<model::StoredNode> loose;
  for (uint64_t i = 1; i <= 9; ++i) loose.push_back(note(i, "N", 0, 500.0f * static_cast<float>(i), 420, 420));
  std::vector<model::StoredNode> fan{terminal(1, "A", 0, 0, 480, 432)};
  std::vector<model::StoredConnection> wires;
  for (uint64_t i = 2; i <= 14; ++i) {
    fan.push_back(note(i, "N", 600, 300.0f * static_cast<float>(i), 300, 300));
    wires.push_back(wire(i, 1, i));  // peer wires: no note is anchored, all go in one column
  }
  const struct {
    const char* what;
    model::WorkspaceDocument doc;
  } cases[] = {{"nine loose notes", canvas(loose)}, {"a terminal with thirteen notes", canvas(fan, wires)}};
  for (const auto& c : cases) {
    const Laid stacked = laid(c.doc, tidy::tidy(c.doc, {}));
    EXPECT_GT(stacked.box.height / 4, view.height - 56) << c.what << ": the Part's one stack would not fit at 25 %";
    const auto placed = tidy::tidy(c.doc, {}, view);
    ASSERT_EQ(placed.size(), c.doc.nodes.size()) << c.what;
    const Laid wrapped = laid(c.doc, placed);
    EXPECT_FALSE(wrapped.overlaps) << c.what;
    EXPECT_TRUE(wrapped.on_grid) << c.what;
    const float zoom = std::min((view.width - 56) / wrapped.box.width, (view.height - 56) / wrapped.box.height);
    EXPECT_GE(zoom, 0.5f) << c.what << ": it fits at " << zoom * 100 << " %";
    EXPECT_EQ(wrapped.box.x, stacked.box.x) << c.what << ": from the same left edge";
    EXPECT_EQ(wrapped.box.y, stacked.box.y) << c.what << ": and the same top";
  }
  // What fits at 100 % is laid out as without a view.
  const model::WorkspaceDocument small =
      canvas({terminal(1, "A", 0, 0, 200, 320), terminal(2, "B", 600, 400), note(3, "N", 50, 900, 200, 100)},
             {wire(1, 1, 2), wire(2, 3, 1, ConnectionKind::Context)});
  EXPECT_EQ(tidy::tidy(small, {}, view), tidy::tidy(small, {}));
}

TEST(ReadingOrder, RowsByTopThenLeft) {
  const struct {
    std::vector<std::pair<float, float>> xy;
    std::vector<uint64_t> order;
  } cases[] = {
      {{{100, 0}, {0, 24}}, {2, 1}},
      {{{100, 0}, {0, 25}}, {1, 2}},
      {{{50, 0}, {10, 20}, {0, 40}}, {2, 1, 3}},  // rows {0, 20} and {40}: the row never drifts
      {{{5, 5}, {5, 5}}, {1, 2}},
      {{{0, -0.0f}, {0, 0.0f}}, {1, 2}},
  };
  for (const auto& c : cases) {
    std::vector<model::StoredNode> nodes;
    for (const auto& [x, y] : c.xy) nodes.push_back(terminal(nodes.size() + 1, "n", x, y));
    std::vector<model::NodeId> expected;
    for (uint64_t i : c.order) expected.push_back(id(i));
    EXPECT_EQ(order::reading_order(canvas(nodes)), expected);
  }
}

TEST(ReadingOrder, StrokesAreLeftOutAndEveryNumberHasAPlace) {
  model::WorkspaceDocument doc = canvas({node(1, NodeKind::Stroke, "", 0, 0), node(2, NodeKind::Label, "", 0, 0),
                                         terminal(3, "NaN", 0, std::nanf("")), terminal(4, "-0", -0.0f, 0)});
  EXPECT_EQ(order::reading_order(doc), ids({4, 2, 3}));
  EXPECT_TRUE(order::reading_order(canvas({node(1, NodeKind::Stroke, "")})).empty());
  EXPECT_TRUE(order::reading_order(canvas()).empty());
}

}  // namespace
}  // namespace app_core::canvas
