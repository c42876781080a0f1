// The pointer controller and its actions, on small canvases, at zoom 1
// with the canvas area's corner at screen (0, 0) unless said otherwise.
#include "app_core/canvas/canvas_controller.h"

#include <gtest/gtest.h>

#include "app_core/testing/test_util.h"

namespace app_core::canvas::controller {
namespace {

using fixture::canvas;
using fixture::id;
using fixture::ids;
using fixture::node;
using fixture::note;
using fixture::terminal;
using fixture::wire;
using model::NodeKind;
namespace c = command;

// The call's parentheses keep the commas of a braced list from splitting the arguments of the
// EXPECT_EQ macro, and give it a vector to compare with.
std::vector<AppCommand> commands(std::initializer_list<AppCommand> list) { return std::vector<AppCommand>(list); }

// The initialisers follow the field order, shift first and then control.
const Modifiers kNone{};
const Modifiers kShift{true, false};
const Modifiers kControl{false, true};

// Only the viewport size is set. Camera, cell width and the rest keep their defaults, and tests
// that need others assign them.
CanvasController viewing(float width = 1200, float height = 800) {
  CanvasController controller;
  controller.viewport_size = {width, height};
  return controller;
}

TEST(Controller, ClickOnAHeaderSelectsAndRaisesWithoutMoving) {
  const model::WorkspaceDocument doc = canvas({terminal(1, "A", 0, 0, 400, 300), terminal(2, "B", 1000, 0, 400, 300)});
  CanvasController ctl = viewing();
  // B is painted last and so lies on top, which is why pressing A has to ask for a raise.
  EXPECT_EQ(ctl.pointer_down(doc, PointerButton::Primary, kNone, {100, 10}), commands({c::BringToFront{ids({1})}}));
  EXPECT_EQ(ctl.selection, (std::set<model::NodeId>{id(1)}));
  // The distance is about 2.24 pixels. The move still asks for a redraw, because a gesture is
  // running, but the release sends no MoveNodes.
  EXPECT_TRUE(ctl.pointer_move(doc, {102, 11}));  // under 3 pixels
  EXPECT_TRUE(ctl.pointer_up(doc, {102, 11}).empty());
  // Already on top: no raise.
  EXPECT_TRUE(ctl.pointer_down(doc, PointerButton::Primary, kNone, {1100, 10}).empty());
  // Ends the gesture. The raise returned earlier was never applied to the document, so B is still
  // the top node here.
  ctl.pointer_up(doc, {1100, 10});
}

// After a tidy the nodes it laid out stay in sight: the view follows the
// ones beyond it, zooming out only as far as they need; nodes in view, or
// only others outside, leave it where it is.
TEST(Controller, KeepInViewFollowsNodesBeyondTheView) {
  // B spans y 1400 to 1700, below a view 800 high, and the note lies far to the right of a view
  // 1200 wide.
  const model::WorkspaceDocument doc =
      canvas({terminal(1, "A", 100, 100, 400, 300), terminal(2, "B", 100, 1400, 400, 300), note(3, "N", 3000, 0)});
  CanvasController ctl = viewing();
  EXPECT_FALSE(ctl.keep_in_view(doc, ids({1}))) << "in view already";
  EXPECT_FALSE(ctl.camera_moved);
  ASSERT_TRUE(ctl.keep_in_view(doc, ids({1, 2})));
  EXPECT_TRUE(ctl.camera_moved);
  EXPECT_LT(ctl.camera.zoom, 1.0f);
  // The upper left corner of A and the lower right corner of B bound both nodes. Their 1600 units
  // of height cannot fit in 800 pixels at zoom 1, so the view has to zoom out as well as move.
  for (const Point corner : {Point{100, 100}, Point{500, 1700}}) {
    const Point at = ctl.camera.to_screen(corner);
    EXPECT_GE(at.x, 0);
    EXPECT_GE(at.y, 0);
    EXPECT_LE(at.x, 1200);
    EXPECT_LE(at.y, 800);
  }
  // No ids: every node.
  EXPECT_TRUE(ctl.keep_in_view(doc, {}));
  // 360 is the width of the note, so this is its right edge.
  EXPECT_LE(ctl.camera.to_screen({3000 + 360, 0}).x, 1200);
  EXPECT_FALSE(ctl.keep_in_view(doc, {})) << "once shown, nothing moves";
}

TEST(Controller, DraggingMovesTheUnlockedSelection) {
  model::WorkspaceDocument doc = canvas({terminal(1, "A", 0, 0, 400, 300), terminal(2, "B", 500, 0, 400, 300),
                                         node(3, NodeKind::Rectangle, "", 0, 500, 200, 100)});
  // Node 2 is locked but stays in the selection below, to show that selecting and moving are
  // separate matters.
  doc.nodes[1].locked = true;
  CanvasController ctl = viewing();
  ctl.selection = {id(1), id(2)};
  ctl.pointer_down(doc, PointerButton::Primary, kNone, {100, 10});  // header of a selected node
  ctl.pointer_move(doc, {150, 40});
  // The preview shifts by the pointer's travel of (50, 30), while the locked node keeps its stored
  // frame.
  EXPECT_EQ(ctl.preview_rect(id(1), {0, 0, 400, 300}), (Rect{50, 30, 400, 300}));
  EXPECT_EQ(ctl.preview_rect(id(2), {500, 0, 400, 300}), (Rect{500, 0, 400, 300}));
  EXPECT_EQ(ctl.pointer_up(doc, {150, 40}), commands({c::MoveNodes{ids({1}), 50, 30}}));

  // The body of a terminal does not drag; the body of a rectangle does.
  ctl.selection.clear();
  // The press selects the terminal but starts no gesture, since a drag needs the header or a
  // drawing kind.
  ctl.pointer_down(doc, PointerButton::Primary, kNone, {100, 200});
  EXPECT_TRUE(std::holds_alternative<gesture::Idle>(ctl.gesture));
  ctl.pointer_up(doc, {100, 200});
  // The point lies in the middle of the rectangle, which spans y 500 to 600. Pressing it without
  // shift also replaces the selection of node 1, so only node 3 is moved.
  ctl.pointer_down(doc, PointerButton::Primary, kNone, {100, 550});
  ctl.pointer_move(doc, {124, 550});
  EXPECT_EQ(ctl.pointer_up(doc, {124, 550}), commands({c::MoveNodes{ids({3}), 24, 0}}));
}

TEST(Controller, ResizingStopsAtTheKindsMinimum) {
  const model::WorkspaceDocument doc = canvas({terminal(1, "A", 100, 100, 400, 300)});
  CanvasController ctl = viewing();
  // The press is two pixels outside the frame, which begins at x 100, and still takes hold of the
  // left edge.
  EXPECT_TRUE(ctl.pointer_down(doc, PointerButton::Primary, kNone, {98, 250}).empty());  // left edge; on top
  ASSERT_TRUE(std::holds_alternative<gesture::Resizing>(ctl.gesture));
  ctl.pointer_move(doc, {900, 260});  // far past the right edge
  // The pointer also went 10 pixels down, but a side handle moves one edge only, so y and the
  // height stay.
  EXPECT_EQ(ctl.preview_rect(id(1), {100, 100, 400, 300}), (Rect{180, 100, 320, 300}));
  EXPECT_EQ(ctl.pointer_up(doc, {900, 260}), commands({c::SetFrame{id(1), {180, 100, 320, 300}}}));
  // Back where it started: nothing to send.
  ctl.pointer_down(doc, PointerButton::Primary, kNone, {502, 250});
  EXPECT_TRUE(ctl.pointer_up(doc, {502, 250}).empty());
}

TEST(Controller, BandSelectionAddsToTheEarlierSelectionWithShift) {
  const model::WorkspaceDocument doc = canvas(
      {terminal(1, "A", 0, 0, 100, 100), terminal(2, "B", 300, 0, 100, 100), terminal(3, "C", 600, 0, 100, 100)});
  CanvasController ctl = viewing();
  ctl.selection = {id(3)};
  // The press falls on empty canvas, between A ending at x 100 and B starting at x 300, and below
  // both.
  ctl.pointer_down(doc, PointerButton::Primary, kShift, {150, 150});
  ctl.pointer_move(doc, {50, 50});
  EXPECT_EQ(ctl.selection, (std::set<model::NodeId>{id(1), id(3)}));
  // The band now covers x 150 to 350, which touches B but no longer A. C is far outside it and
  // stays because it belongs to the base.
  ctl.pointer_move(doc, {350, 50});
  EXPECT_EQ(ctl.selection, (std::set<model::NodeId>{id(2), id(3)}));  // A left the band again
  ctl.pointer_up(doc, {350, 50});
  // The old selection goes at the press itself, before any move.
  ctl.pointer_down(doc, PointerButton::Primary, kNone, {150, 150});  // without shift: starts afresh
  EXPECT_TRUE(ctl.selection.empty());
}

TEST(Controller, ConnectingFromAPort) {
  // The nodes are already joined by a wire, which does not keep the controller from asking for
  // another Connect.
  const model::WorkspaceDocument doc =
      canvas({terminal(1, "A", 0, 0, 100, 100), note(2, "N", 300, 0, 100, 100)}, {wire(1, 2, 1)});
  CanvasController ctl = viewing();
  // With nothing hovered, the single selected node is the one whose ports can be pressed. The port
  // is hit 14 pixels to the right of the frame.
  ctl.selection = {id(1)};
  EXPECT_TRUE(ctl.pointer_down(doc, PointerButton::Primary, kNone, {114, 50}).empty());  // right port
  ASSERT_TRUE(std::holds_alternative<gesture::Connecting>(ctl.gesture));
  ctl.pointer_move(doc, {350, 60});
  const auto band = ctl.rubber_band(doc);
  ASSERT_TRUE(band);
  // The wire starts in the middle of the node's right side, not at the point that was pressed.
  EXPECT_EQ(band->p0, (Point{100, 50}));
  EXPECT_EQ(band->p3, (Point{350, 60}));
  EXPECT_EQ(ctl.pointer_up(doc, {350, 60}), commands({c::Connect{id(1), id(2)}}));
  EXPECT_FALSE(ctl.rubber_band(doc));

  for (Point release : {Point{50, 50}, Point{700, 700}}) {  // the source itself, empty canvas
    // The previous release left hover on what was under it, at first node 2, and ports_node would
    // prefer that to the selected node. Clearing it makes the port of node 1 reachable again.
    ctl.hover = hit::Nothing{};
    ctl.pointer_down(doc, PointerButton::Primary, kNone, {114, 50});
    ASSERT_TRUE(std::holds_alternative<gesture::Connecting>(ctl.gesture));
    EXPECT_TRUE(ctl.pointer_up(doc, release).empty());
  }
}

TEST(Controller, CreatingWithAToolThenBackToSelect) {
  const model::WorkspaceDocument doc = canvas({note(1, "note 1")});
  CanvasController ctl = viewing();
  ctl.action(doc, action::Tool{NodeKind::MarkdownNote});
  ctl.pointer_down(doc, PointerButton::Primary, kNone, {500, 500});
  // The pointer travelled about 1.4 pixels, under the threshold of 4, so this is a click: the
  // default size at the press point. "note 1" blocks "Note 1" although the case differs.
  EXPECT_EQ(ctl.pointer_up(doc, {501, 501}),
            commands({c::AddNode{"Note 2", {500, 500, 360, 460}, NodeKind::MarkdownNote}}));
  EXPECT_EQ(ctl.tool, std::nullopt);

  ctl.tool = NodeKind::MarkdownNote;
  ctl.pointer_down(doc, PointerButton::Primary, kNone, {500, 500});
  // Drawn leftwards by 100 and down by 4: the frame starts at x 400, and both sides are raised to
  // the note's minimum, 100 to 264 and 4 to 200.
  EXPECT_EQ(ctl.pointer_up(doc, {400, 504}),
            commands({c::AddNode{"Note 2", {400, 500, 264, 200}, NodeKind::MarkdownNote}}));
  // "Terminal 2" belongs to a note and still counts as taken.
  EXPECT_EQ(unique_title(canvas({terminal(1, "terminal 1"), note(2, "Terminal 2")}), NodeKind::Terminal), "Terminal 3");
}

TEST(Controller, AClickedTerminalHoldsEightyByTwentyFourCellsADrawnOneTheSizeDrawn) {
  const model::WorkspaceDocument doc = canvas();
  // At these widths 80 columns alone need 624, 640 and 768 units, more than the default width of
  // 480, so the cell width decides the result.
  for (const float cell : {7.8f, 8.0f, 9.6f}) {
    CanvasController ctl = viewing();
    ctl.cell_width = cell;
    ctl.tool = NodeKind::Terminal;
    ctl.pointer_down(doc, PointerButton::Primary, kNone, {480, 240});
    const auto clicked = ctl.pointer_up(doc, {481, 241});
    ASSERT_EQ(clicked.size(), 1u);
    const Rect frame = std::get<c::AddNode>(clicked[0]).frame;
    // The width follows the cell, while the height is 480 for all three, above the default of 440.
    EXPECT_EQ(frame, (Rect{480, 240, ctl.new_node_size(NodeKind::Terminal).width, 480})) << cell;
    const auto grid = terminal_grid::grid_of(frame.width, frame.height, cell);
    EXPECT_GE(grid.columns, 80) << cell;
    EXPECT_EQ(grid.rows, 24) << cell;

    // The click used up the tool, so it has to be armed again.
    ctl.tool = NodeKind::Terminal;
    ctl.pointer_down(doc, PointerButton::Primary, kNone, {480, 240});
    // A drawn terminal keeps its 400 by 300 even though that is too narrow for 80 columns; the
    // larger size applies to clicks only.
    EXPECT_EQ(ctl.pointer_up(doc, {880, 540}),
              commands({c::AddNode{"Terminal 1", {480, 240, 400, 300}, NodeKind::Terminal}}));
  }
}

TEST(Controller, AGroupTabSelectsTheMembersAndMovesTheUnlockedOnes) {
  model::WorkspaceDocument doc =
      canvas({terminal(1, "A", 0, 200, 200, 200), terminal(2, "B", 300, 200, 200, 200), terminal(3, "C", 900, 200)}, {},
             {{4, "G", ids({2, 1})}});
  doc.nodes[1].locked = true;
  CanvasController ctl = viewing();
  ctl.selection = {id(3)};
  // The tab's place comes from the hit code, so the test does not repeat its measurements. At zoom
  // 1 its canvas position is also the screen position.
  const std::optional<Rect> tab = hit::group_tab(doc, doc.groups[0]);
  ASSERT_TRUE(tab);
  const Point on_tab{tab->x + 4, tab->y + 4};
  // The raise names the locked member too; only the move leaves it out.
  EXPECT_EQ(ctl.pointer_down(doc, PointerButton::Primary, kNone, on_tab), commands({c::BringToFront{ids({2, 1})}}));
  EXPECT_EQ(ctl.selection, (std::set<model::NodeId>{id(1), id(2)}));
  ctl.pointer_move(doc, {on_tab.x + 48, on_tab.y});
  EXPECT_EQ(ctl.pointer_up(doc, {on_tab.x + 48, on_tab.y}), commands({c::MoveNodes{ids({1}), 48, 0}}));
}

TEST(Controller, MiddleButtonAndTheSpaceKeyPanTheRightButtonDoesNothing) {
  const model::WorkspaceDocument doc = canvas({terminal(1, "A", 0, 0, 400, 300)});
  CanvasController ctl = viewing();
  // Zoom 2 makes pixels and canvas units differ: 20 pixels to the left move the camera by +10, and
  // 40 pixels down by -20.
  ctl.camera.zoom = 2;
  EXPECT_TRUE(ctl.pointer_down(doc, PointerButton::Secondary, kNone, {100, 10}).empty());
  EXPECT_TRUE(std::holds_alternative<gesture::Idle>(ctl.gesture));
  EXPECT_TRUE(ctl.selection.empty());

  ctl.pointer_down(doc, PointerButton::Middle, kNone, {100, 10});
  ctl.pointer_move(doc, {80, 50});
  EXPECT_FLOAT_EQ(ctl.camera.x, 10);
  EXPECT_FLOAT_EQ(ctl.camera.y, -20);
  EXPECT_TRUE(ctl.camera_moved);
  EXPECT_TRUE(ctl.pointer_up(doc, {80, 50}).empty());

  ctl.pan_mode = true;  // a primary press on a node pans instead of selecting it
  ctl.pointer_down(doc, PointerButton::Primary, kNone, {100, 10});
  ctl.pointer_move(doc, {120, 10});
  // From 10, a drag of 20 pixels to the right at zoom 2 takes off 10.
  EXPECT_FLOAT_EQ(ctl.camera.x, 0);
  EXPECT_TRUE(ctl.selection.empty());
}

TEST(Controller, WheelZoomsInSixteenthsAndPansOtherwise) {
  CanvasController ctl = viewing();
  // 8 pixels make half a zoom step, so nothing happens yet. The half is kept, and the second turn
  // completes one step of 0.05.
  EXPECT_FALSE(ctl.wheel(kControl, 0, 8, {100, 100}));
  EXPECT_TRUE(ctl.wheel(kControl, 0, 8, {100, 100}));
  EXPECT_FLOAT_EQ(ctl.camera.zoom, 1.05f);
  // The canvas point under the pointer stays put.
  const Point under = ctl.camera.to_screen({100, 100});
  EXPECT_NEAR(under.x, 100, 1e-3);
  EXPECT_NEAR(under.y, 100, 1e-3);
  EXPECT_FALSE(ctl.wheel(kControl, 0, std::nanf(""), {0, 0}));

  ctl.camera.zoom = 3;
  ctl.camera_moved = false;
  // 160 pixels ask for ten steps, which would be 3.5. The clamp brings that back to 3, so no
  // change is reported.
  EXPECT_FALSE(ctl.wheel(kControl, 0, 160, {0, 0}));
  EXPECT_FLOAT_EQ(ctl.camera.zoom, 3);
  EXPECT_FALSE(ctl.camera_moved);

  ctl.camera.x = ctl.camera.y = 0;
  // The zoom is still 3, so 30 and -60 pixels become 10 and 20 canvas units, with the signs
  // reversed.
  EXPECT_TRUE(ctl.wheel(kNone, 30, -60, {0, 0}));
  EXPECT_FLOAT_EQ(ctl.camera.x, -10);
  EXPECT_FLOAT_EQ(ctl.camera.y, 20);
  EXPECT_TRUE(ctl.camera_moved);
}

TEST(Controller, HoverAndSync) {
  model::WorkspaceDocument doc = canvas({terminal(1, "A", 0, 0, 100, 100)}, {wire(5, 1, 1)});
  CanvasController ctl = viewing();
  EXPECT_TRUE(ctl.pointer_move(doc, {50, 50}));
  // Still the body of the same node, so the hit compares equal and no redraw is needed.
  EXPECT_FALSE(ctl.pointer_move(doc, {51, 51}));
  EXPECT_TRUE(ctl.pointer_move(doc, {50, 10}));  // body to header
  // Node 2 was never in the document; sync has to drop it just like node 1, which is removed
  // below.
  ctl.selection = {id(1), id(2)};
  ctl.selected_wire = 5;
  doc.nodes.clear();
  doc.connections.clear();
  ctl.sync(doc);
  EXPECT_TRUE(ctl.selection.empty());
  EXPECT_EQ(ctl.selected_wire, std::nullopt);
  EXPECT_EQ(ctl.hover, hit::Hit(hit::Nothing{}));
}

TEST(Actions, ZoomStepsKeepTheCentre) {
  const model::WorkspaceDocument doc = canvas();
  CanvasController ctl = viewing();
  ctl.action(doc, action::ZoomIn{});
  EXPECT_FLOAT_EQ(ctl.camera.zoom, 1.1f);
  // (600, 400) is the centre of the view, the point that zooming by an action holds still.
  EXPECT_NEAR(ctl.camera.to_screen({600, 400}).x, 600, 1e-3);
  ctl.camera.zoom = 0.3f;
  // A full step down would reach 0.2, so the zoom stops at the lower limit of 0.25, and a further
  // step changes nothing.
  ctl.action(doc, action::ZoomOut{});
  EXPECT_FLOAT_EQ(ctl.camera.zoom, 0.25f);
  ctl.action(doc, action::ZoomOut{});
  EXPECT_FLOAT_EQ(ctl.camera.zoom, 0.25f);
  ctl.camera.zoom = 1.104f;  // after a fit: rounded to a step first
  ctl.action(doc, action::ZoomIn{});
  EXPECT_FLOAT_EQ(ctl.camera.zoom, 1.2f);
  ctl.action(doc, action::ZoomReset{});
  EXPECT_FLOAT_EQ(ctl.camera.zoom, 1);
}

// With the tool bar over the view's foot, a fit lays every node out above
// it, the margin kept on both sides of what is left.
TEST(Actions, AFitLeavesTheBarsAtTheViewsFootClear) {
  const model::WorkspaceDocument doc = canvas({terminal(1, "A", 0, 0, 400, 900), terminal(2, "B", 600, 0, 400, 200)});
  CanvasController ctl = viewing(1200, 800);
  ctl.covered_foot = 52;
  ctl.action(doc, action::FitAll{});
  // The height decides: 652 pixels for 900 units gives about 0.72, whereas the width would allow
  // 1.104.
  EXPECT_FLOAT_EQ(ctl.camera.zoom, (800.0f - 52 - 96) / 900);
  const Point lowest = ctl.camera.to_screen({0, 900});
  const Point highest = ctl.camera.to_screen({0, 0});
  // The margin of 96 counts both sides together, so 48 pixels remain above the bar and 48 at the
  // top.
  EXPECT_NEAR(lowest.y, 800 - 52 - 48, 1e-3) << "the lowest node reaches under the bar";
  EXPECT_NEAR(highest.y, 48, 1e-3);
}

// Focused, a tall node stands whole above the tool bar, centred in what
// the bar leaves open.
TEST(Actions, AFocusedNodeStandsAboveTheBarsAtTheViewsFoot) {
  const model::WorkspaceDocument doc = canvas({terminal(1, "A", 0, 0, 400, 500)});
  CanvasController ctl = viewing(1200, 800);
  ctl.covered_foot = 52;
  ctl.selection = {id(1)};
  ctl.action(doc, action::FocusSelection{});
  // A focus keeps 28 pixels on each side, a smaller margin than a fit, which gives 692 / 500 =
  // 1.384.
  EXPECT_FLOAT_EQ(ctl.camera.zoom, (800.0f - 52 - 2 * 28) / 500);
  EXPECT_NEAR(ctl.camera.to_screen({0, 500}).y, 800 - 52 - 28, 1e-3) << "its foot reaches under the bar";
  EXPECT_NEAR(ctl.camera.to_screen({0, 0}).y, 28, 1e-3);
}

TEST(Actions, FitFocusAndRestore) {
  const model::WorkspaceDocument doc = canvas({terminal(1, "A", 0, 0, 400, 500), terminal(2, "B", 600, 0, 400, 200)});
  CanvasController ctl = viewing(1200, 800);
  ctl.action(doc, action::FitAll{});
  // The nodes together cover 1000 by 500. The width allows 1104 / 1000 and the height 704 / 500,
  // and the smaller one is used.
  EXPECT_FLOAT_EQ(ctl.camera.zoom, 1.104f);
  EXPECT_FLOAT_EQ(ctl.camera.x, 500 - 600 / 1.104f);

  ctl.action(doc, action::FocusSelection{});  // nothing selected: nothing happens
  EXPECT_FALSE(ctl.return_camera);
  // Focusing needs exactly one selected node, so two do nothing either and no camera is
  // remembered.
  ctl.selection = {id(1), id(2)};
  ctl.action(doc, action::FocusSelection{});
  EXPECT_FALSE(ctl.return_camera);

  const Camera before = ctl.camera;
  ctl.selection = {id(2)};
  ctl.action(doc, action::FocusSelection{});
  // The view has room for more than double size here, so the 2 is a limit and not a fit.
  EXPECT_FLOAT_EQ(ctl.camera.zoom, 2);
  ctl.action(doc, action::RestoreCamera{});
  EXPECT_EQ(ctl.camera, before);
  EXPECT_FALSE(ctl.return_camera);

  // The camera to return to is the one passed in, whatever the current camera is.
  ctl.go_to_node({600, 0, 400, 200}, id(2), before);
  EXPECT_EQ(ctl.return_camera, before);
  EXPECT_EQ(ctl.selection, (std::set<model::NodeId>{id(2)}));
}

TEST(Actions, EscapeUnwindsGestureThenToolThenSelection) {
  const model::WorkspaceDocument doc = canvas({terminal(1, "A", 0, 0, 400, 300)});
  CanvasController ctl = viewing();
  ctl.selection = {id(1)};
  ctl.tool = NodeKind::Label;
  // The armed tool turns this press into a Creating gesture and leaves the selection alone, so
  // three things are there to unwind, one for each Cancel.
  ctl.pointer_down(doc, PointerButton::Primary, kNone, {10, 10});
  ctl.action(doc, action::Cancel{});
  EXPECT_TRUE(std::holds_alternative<gesture::Idle>(ctl.gesture));
  EXPECT_EQ(ctl.tool, NodeKind::Label);
  ctl.action(doc, action::Cancel{});
  EXPECT_EQ(ctl.tool, std::nullopt);
  EXPECT_FALSE(ctl.selection.empty());
  ctl.action(doc, action::Cancel{});
  EXPECT_TRUE(ctl.selection.empty());
}

TEST(Actions, CommandsFromTheSelection) {
  // The groups name nodes 7 and 8, which the document does not have. Group 4 is reached through
  // node 3, while group 5 has no selected member and must not be ungrouped.
  model::WorkspaceDocument doc = canvas({terminal(1, "A"), terminal(2, "B"), terminal(3, "C")}, {wire(9, 1, 2)},
                                        {{4, "G", ids({3, 7})}, {5, "H", ids({8})}});
  doc.nodes[2].locked = true;
  CanvasController ctl = viewing();
  ctl.selection = {id(1), id(3)};
  ctl.selected_wire = 9;
  // The selected wire goes first and is forgotten with it, so the same action then turns to the
  // nodes, where the locked node 3 is passed over.
  EXPECT_EQ(ctl.action(doc, action::DeleteSelection{}), commands({c::Disconnect{9}}));
  EXPECT_EQ(ctl.action(doc, action::DeleteSelection{}), commands({c::DeleteNodes{ids({1})}}));
  EXPECT_EQ(ctl.action(doc, action::Nudge{true, -1, 0}), commands({c::MoveNodes{ids({1}), -96, 0}}));
  EXPECT_EQ(ctl.action(doc, action::Nudge{false, 0, 1}), commands({c::MoveNodes{ids({1}), 0, 24}}));
  // Grouping takes the locked node as well, unlike deleting and nudging.
  EXPECT_EQ(ctl.action(doc, action::GroupSelection{}), commands({c::GroupNodes{ids({1, 3}), ""}}));
  EXPECT_EQ(ctl.action(doc, action::UngroupSelection{}), commands({c::Ungroup{4}}));
  EXPECT_EQ(ctl.action(doc, action::Undo{}), commands({c::Undo{}}));
  ctl.selection = {id(1)};
  // A single node does not make a group.
  EXPECT_TRUE(ctl.action(doc, action::GroupSelection{}).empty());
  ctl.action(doc, action::SelectAll{});
  // Locked nodes are selected too.
  EXPECT_EQ(ctl.selection.size(), 3u);
}

}  // namespace
}  // namespace app_core::canvas::controller
