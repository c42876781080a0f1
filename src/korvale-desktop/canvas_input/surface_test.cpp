/*
 * Drives a canvas surface in a test window with clicks, drags and keys, then checks the port's
 * document, the controller and the bytes sent to terminals. Each window test builds a Harness from
 * a small document, while the naming test calls its helpers directly. Steps within a test build on
 * the state left by earlier ones, so their order matters. The canvas starts at zoom 1 and
 * unpanned, so node coordinates serve as window coordinates too.
 */
#include "korvale-desktop/canvas_input/surface.h"

#include <map>

#include <gtest/gtest.h>

#include "app_core/test_util.h"
#include "korvale-desktop/canvas_input/actions.h"
#include "korvale-desktop/testing/canvas_port.h"
#include "platform/gui/testing/testing.h"
#include "ui_kit/icon.h"

namespace korvale_desktop::canvas_input {
namespace {

namespace ctl = app_core::canvas::controller;
using app_core::fixture::canvas;
using app_core::fixture::id;
using app_core::fixture::terminal;

// The test app is declared first and so destroyed last, after the window and the surface handle
// that were made from it.
struct Harness {
  explicit Harness(model::WorkspaceDocument doc) : port(std::make_shared<testing::ModelPort>(std::move(doc))) {
    ui_kit::icon::Assets::install(t.app());
    // The same table the app uses, so the key tests cover the bindings as well as the surface.
    bind_keys(t.app());
    surface = t.app().create<CanvasSurface>(port);
    w.emplace(t.open_window({1440, 900}, [this](gui::Window&, gui::App&) { return gui::AnyView(surface); }));
  }
  // Passes the reference out of the update callback so that tests can read fields such as
  // focused_terminal.
  CanvasSurface& view() { return t.app().update(surface, [](CanvasSurface& s, auto&) -> CanvasSurface& { return s; }); }
  gui::testing::TestWindow& win() { return *w; }
  // Looks the node up on each call; use it again after a change rather than keeping the pointer.
  const model::StoredNode* node(uint64_t n) { return port->doc().find_node(id(n)); }

  gui::testing::TestApp t;
  std::shared_ptr<testing::ModelPort> port;
  gui::Handle<CanvasSurface> surface;
  std::optional<gui::testing::TestWindow> w;
};

// Strong red with weak green and blue: 0xffcc2020 splits into 204, 32, 32 and passes, while white
// fails on green.
bool reddish(uint32_t argb) {
  const uint32_t r = (argb >> 16) & 0xff, g = (argb >> 8) & 0xff, b = argb & 0xff;
  return r > 150 && g < 110 && b < 110;
}

TEST(CanvasSurface, TerminalOutputInRedPaintsRedPixelsInsideItsBody) {
  Harness h(canvas({terminal(1, "Shell", 96, 96, 480, 432)}));
  // The reset after "red" keeps " plain" in the default colour, so three letters alone should
  // paint red.
  h.port->screen(1).advance("\x1b[31mred\x1b[0m plain");
  // The bytes went straight into the model, so a repaint is requested and run before pixels are
  // read.
  h.win().window().refresh();
  h.t.run_until_parked();
  const gui::PixelBuffer px = h.win().render();
  // The box that counts as inside spans x 104 to 143 and y 136 to 153. Red anywhere else means the
  // grid is drawn at a wrong offset or the colour leaked.
  int inside = 0, outside = 0;
  for (int y = 0; y < px.height; ++y) {
    for (int x = 0; x < px.width; ++x) {
      if (!reddish(px.at(x, y))) continue;
      // The first cells of the grid: 8 px inside the body, below the header.
      const bool in_cells = x >= 96 + 8 && x < 96 + 8 + 40 && y >= 96 + 32 + 8 && y < 96 + 32 + 8 + 18;
      (in_cells ? inside : outside)++;
    }
  }
  // A lower bound, since the exact count depends on how the glyphs are rendered.
  EXPECT_GT(inside, 20);
  EXPECT_EQ(outside, 0);
}

TEST(CanvasSurface, KeysArmTheTerminalToolAddEnterAndDeleteNodes) {
  Harness h(canvas());
  h.win().click({700, 500});  // the canvas takes the keyboard
  // Reaches the binding written as secondary-t; a plain t would arm the text tool instead.
  h.win().key("ctrl-t");
  EXPECT_EQ(h.port->controller().tool, model::NodeKind::Terminal);
  h.win().click({240, 240});
  ASSERT_EQ(h.port->doc().nodes.size(), 1u);
  const model::StoredNode& added = h.port->doc().nodes[0];
  EXPECT_EQ(added.kind, model::NodeKind::Terminal);
  EXPECT_EQ(added.title, "Terminal 1");
  // An armed tool places one node and is then disarmed.
  EXPECT_FALSE(h.port->controller().tool.has_value());

  // Tab selects the node, Enter gives its terminal the keyboard, Shift+Escape
  // hands it back to the canvas.
  h.port->screen(added.id.value);
  h.win().key("tab");
  EXPECT_EQ(h.port->controller().selection, std::set<model::NodeId>{added.id});
  h.win().key("enter");
  // The surface's field, the port's record and the window's focus must all agree on who has the
  // keyboard.
  EXPECT_EQ(h.view().focused_terminal, added.id);
  EXPECT_EQ(h.port->focused, added.id);
  EXPECT_TRUE(h.win().window().is_focused(h.view().input_focus.id()));
  h.win().key("shift-escape");
  EXPECT_FALSE(h.view().focused_terminal.has_value());
  EXPECT_TRUE(h.win().window().is_focused(h.view().canvas_focus.id()));

  // Needs the canvas to hold the keyboard, which the Shift+Escape above gave back.
  h.win().key("delete");
  EXPECT_TRUE(h.port->doc().nodes.empty());
}

TEST(CanvasSurface, EscapeDisarmsTheToolThenClearsTheSelection) {
  Harness h(canvas({terminal(1, "A", 96, 96)}));
  // The header covers y 96 to 128. A press on the body would enter the terminal, and the keys
  // below would go to its program.
  h.win().click({300, 110});  // the header selects
  h.win().key("r");
  EXPECT_EQ(h.port->controller().tool, model::NodeKind::Rectangle);
  h.win().key("escape");
  EXPECT_FALSE(h.port->controller().tool.has_value());
  EXPECT_EQ(h.port->controller().selection.size(), 1u);
  h.win().key("escape");
  EXPECT_TRUE(h.port->controller().selection.empty());
}

TEST(CanvasSurface, DraggingTheHeaderMovesAndDraggingTheEdgeResizes) {
  Harness h(canvas({terminal(1, "A", 96, 96, 480, 432)}));
  h.win().drag({300, 110}, {500, 158});
  const model::StoredNode* n = h.node(1);
  EXPECT_EQ(n->x, 96 + 192);  // 200 snapped to the 24-unit grid
  // 48 is two grid steps, so this distance is kept as dragged.
  EXPECT_EQ(n->y, 96 + 48);
  const float right = n->x + n->width;
  // The right edge is now at 288 + 480 = 768. The drag runs from 767 to 887, which is 120 or five
  // grid steps, so snapping does not alter the width.
  h.win().move({right - 1, n->y + 200});
  h.win().drag({right - 1, n->y + 200}, {right + 119, n->y + 200});
  // Looked up again, since the resize may have replaced the stored node.
  EXPECT_EQ(h.node(1)->width, 480 + 120);
  EXPECT_EQ(h.node(1)->height, 432);
}

TEST(CanvasSurface, DraggingFromAPortToAnotherNodeConnectsThem) {
  Harness h(canvas({terminal(1, "A", 96, 96, 480, 432), terminal(2, "B", 816, 96, 480, 432)}));
  h.win().move({300, 300});  // hovering A shows its ports
  // The port lies 14 outside A's right edge at half its height: x 590, y 312. The drop at (1000,
  // 300) falls inside B, which spans x 816 to 1296.
  const gui::Point port{96 + 480 + 14, 96 + 216};
  h.win().drag(port, {1000, 300});
  ASSERT_EQ(h.port->doc().connections.size(), 1u);
  EXPECT_EQ(h.port->doc().connections[0].source, id(1));
  EXPECT_EQ(h.port->doc().connections[0].target, id(2));
}

TEST(CanvasSurface, ContextMenuOffersWhatItsTargetAllows) {
  Harness h(canvas({terminal(1, "A", 96, 96, 480, 432)}));
  h.port->screen(1);
  // A ends at x 576 and y 528, so this press hits empty canvas. Both coordinates are multiples of
  // 24, so grid snapping would not move the new node.
  h.win().click({888, 600}, gui::MouseButton::Right);
  for (const char* entry : {"#m-new-term", "#m-new-note", "#m-new-portal", "#m-new-files", "#m-select-all", "#m-tidy",
                            "#m-fit"}) {
    EXPECT_TRUE(h.win().find(entry)) << entry;
  }
  EXPECT_FALSE(h.win().find("#m-delete"));
  h.win().click("#m-new-term");
  EXPECT_FALSE(h.win().find("#context-menu"));
  ASSERT_EQ(h.port->doc().nodes.size(), 2u);
  EXPECT_EQ(h.port->doc().nodes[1].x, 888);  // the pressed canvas point
  EXPECT_EQ(h.port->doc().nodes[1].y, 600);

  h.win().click({300, 300}, gui::MouseButton::Right);  // on terminal A
  EXPECT_EQ(h.port->controller().selection, std::set<model::NodeId>{id(1)});
  EXPECT_TRUE(h.win().find("#m-paste"));
  EXPECT_FALSE(h.win().find("#m-copy"));  // nothing selected in its screen
  EXPECT_EQ(h.win().find("#m-lock")->name, "Lock");
  EXPECT_TRUE(h.win().find("#m-front"));
  EXPECT_TRUE(h.win().find("#m-delete"));
  EXPECT_FALSE(h.win().find("#m-color-red"));  // terminals take no colour
  h.win().click("#m-lock");
  EXPECT_TRUE(h.node(1)->locked);
  h.win().click({300, 300}, gui::MouseButton::Right);
  EXPECT_EQ(h.win().find("#m-lock")->name, "Unlock");
  // A press elsewhere only closes the menu.
  h.win().click({1200, 800});
  EXPECT_FALSE(h.win().find("#context-menu"));
  // The press went into closing the menu, so A stays selected.
  EXPECT_EQ(h.port->controller().selection.size(), 1u);
}

TEST(CanvasSurface, ATerminalOffersRestartOnlyWhileNothingRunsInIt) {
  Harness h(canvas({terminal(1, "A", 96, 96, 480, 432)}));
  h.port->screen(1);
  h.win().click({300, 300}, gui::MouseButton::Right);
  ASSERT_TRUE(h.win().find("#context-menu"));
  EXPECT_FALSE(h.win().find("#m-restart"));
  h.win().key("escape");
  EXPECT_FALSE(h.win().find("#context-menu"));

  // Marking the terminal as ended on the port is what makes the entry appear.
  h.port->ended.insert(id(1));
  h.win().click({300, 300}, gui::MouseButton::Right);
  ASSERT_TRUE(h.win().find("#m-restart"));
  h.win().click("#m-restart");
  EXPECT_EQ(h.port->restarted, std::vector{id(1)});
  EXPECT_FALSE(h.win().find("#context-menu"));
}

TEST(CanvasSurface, KeysOfAnEnteredTerminalReachItsInputAsBytes) {
  Harness h(canvas({terminal(1, "A", 96, 96, 480, 432)}));
  auto& screen = h.port->screen(1);
  h.win().click({300, 300});  // the body enters the terminal
  ASSERT_EQ(h.view().focused_terminal, id(1));
  h.win().type("ls -a");
  h.win().key("enter");
  h.win().key("ctrl-c");
  h.win().key("alt-b");
  h.win().key("up");
  screen.advance("\x1b[?1h");  // application cursor keys
  h.win().key("up");
  h.win().key("f5");
  h.win().key("escape");  // the program's, not the canvas's
  // In order: the text, Enter as \r, Ctrl+C as \x03, Alt+B as Escape and b, Up in normal and then
  // application mode, F5, Escape. The literal is split before the b because \x1b would otherwise
  // take it as another hex digit.
  EXPECT_EQ(h.port->sent[id(1)], "ls -a\r\x03\x1b" "b\x1b[A\x1bOA\x1b[15~\x1b");
  // The canvas must not act on these keys too: Escape left the selection alone.
  EXPECT_EQ(h.port->doc().nodes.size(), 1u);
  EXPECT_EQ(h.port->controller().selection.size(), 1u);

  // A press on the empty canvas takes the keyboard back.
  h.win().click({1200, 800});
  h.win().type("x");
  // The last byte is still the Escape from before, so the x did not reach the terminal.
  EXPECT_EQ(h.port->sent[id(1)].back(), '\x1b');
}

TEST(CanvasSurface, ToolbarAndZoomGroupDriveTheController) {
  Harness h(canvas({terminal(1, "A", 96, 96, 480, 432)}));
  EXPECT_EQ(h.win().find("#zoom-reset")->name, "Reset zoom, now 100%");
  h.win().click("#tool-terminal");
  EXPECT_EQ(h.port->controller().tool, model::NodeKind::Terminal);
  EXPECT_TRUE(h.win().find("#canvas-notice"));
  h.win().click("#tool-select");
  EXPECT_FALSE(h.port->controller().tool.has_value());
  h.win().click("#zoom-in");
  EXPECT_FLOAT_EQ(h.port->controller().camera.zoom, 1.1f);
  EXPECT_EQ(h.win().find("#zoom-reset")->name, "Reset zoom, now 110%");
  h.win().click("#zoom-reset");
  EXPECT_FLOAT_EQ(h.port->controller().camera.zoom, 1.0f);
  // The terminal tool was armed and disarmed without a press on the canvas, so no node was added.
  EXPECT_TRUE(h.port->doc().nodes.size() == 1);
}

TEST(CanvasSurface, CanvasNamesItsNodesAndSelection) {
  auto doc = canvas({terminal(1, "A"), terminal(2, "B"), terminal(3, "C")});
  EXPECT_EQ(canvas_name(doc, "Web", {}), "Canvas Web, 3 nodes");
  // The ids are listed as 3, 2, 1, yet A, node 1, is named: the caller's order does not matter.
  EXPECT_EQ(canvas_name(doc, "Web", {id(3), id(2), id(1)}), "Canvas Web, 3 nodes, selected: A and 2 more");
  EXPECT_EQ(zoom_percent(1.234f), "123%");
  // 12.5 gives 12, so a half is not rounded up here.
  EXPECT_EQ(zoom_percent(0.125f), "12%");
  EXPECT_EQ(zoom_percent(0.25f), "25%");
}

}  // namespace
}  // namespace korvale_desktop::canvas_input
