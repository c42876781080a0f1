// Tidy layout and reading order on small canvases, with the coordinates
// they must give.
#include <gtest/gtest.h>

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
