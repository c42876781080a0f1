/*
 * Scrolls lists in a test window and checks the offset, the elements' bounds and which rows get
 * built. The views keep their ScrollHandles as fields, so the tests see the same ScrollState the
 * lists use, and the position survives a new render. Wheel input is checked directly afterwards,
 * while scroll_to_item waits for the next frame, which the tests bring about with refresh and
 * run_until_parked.
 */
#include <gtest/gtest.h>

#include "platform/gui/testing/testing.h"

namespace gui {
namespace {

using testing::TestApp;

struct Scroller {
  explicit Scroller(Cx<Scroller>&) {}
  Element render(Window&, Cx<Scroller>&) {
    Block list;
    list.id("list").column().height(100).overflow_y_scroll(handle);
    for (int i = 0; i < 20; ++i)
      list.child(
          block().id("item-" + std::to_string(i)).height(20).on_click([this, i](const ClickEvent&, Window&, App&) {
            clicked = i;
          }));
    Block rows = uniform_list(
        "rows", 10000, 10,
        [this](size_t from, size_t to) {
          // Records the half-open range asked for, so a test can see how few of the 10000 rows
          // were built.
          built_from = from;
          built_to = to;
          std::vector<Element> out;
          for (size_t i = from; i < to; ++i) out.push_back(block().id("row-" + std::to_string(i)).h_full());
          return out;
        },
        rows_handle);
    rows.height(50);
    return block().id("root").size_full().row().child(list.width(100)).child(rows.width(100));
  }
  ScrollHandle handle, rows_handle;
  int clicked = -1;
  size_t built_from = 0, built_to = 0;
};

TEST(Scroll, WheelMovesTheContentWithinItsRange) {
  TestApp t;
  auto v = t.app().create<Scroller>();
  auto w = t.open_window({200, 200}, [&](Window&, App&) { return AnyView(v); });
  auto& h = v.read(t.app()).handle;
  // 20 items of 20 pixels make 400, less the 100 high viewport.
  EXPECT_EQ(h.max_offset().y, 300);
  w.wheel({50, 50}, {0, -2});  // two notches towards the bottom, three lines each
  // 2 notches * 3 lines * 16 pixels a line.
  EXPECT_EQ(h.offset().y, 96);
  EXPECT_EQ(w.find("#item-0")->bounds.top(), -96);
  // A click lands on what is under the pointer after scrolling.
  w.click({50, 50});
  // Content y is 50 + 96 = 146, and 146 / 20 gives item 7.
  EXPECT_EQ(v.read(t.app()).clicked, 7);
  // A delta in pixels (a touchpad) moves that far.
  w.wheel({50, 50}, {0, 10}, false);
  EXPECT_EQ(h.offset().y, 86);
  w.wheel({50, 50}, {0, -100});
  // A hundred notches would go far past the end, so the offset stops at its maximum; the way back
  // stops at zero.
  EXPECT_EQ(h.offset().y, 300);
  w.wheel({50, 50}, {0, 100});
  EXPECT_EQ(h.offset().y, 0);
}

TEST(Scroll, ScrollToItemBringsItIntoViewWithTheLeastMovement) {
  TestApp t;
  auto v = t.app().create<Scroller>();
  auto w = t.open_window({200, 200}, [&](Window&, App&) { return AnyView(v); });
  // A copy of the handle points to the same state, so requests made on it reach the list.
  auto h = v.read(t.app()).handle;
  h.scroll_to_item(10);
  w.window().refresh();
  t.run_until_parked();
  EXPECT_EQ(h.offset().y, 120);  // item 10 ends at 220; the viewport is 100 high
  h.scroll_to_item(8);
  w.window().refresh();
  t.run_until_parked();
  EXPECT_EQ(h.offset().y, 120);  // already in view: no movement
  h.scroll_to_item(2);
  w.window().refresh();
  t.run_until_parked();
  // Item 2 starts at 40, above the view, so its top edge is aligned.
  EXPECT_EQ(h.offset().y, 40);
}

TEST(Scroll, UniformListBuildsOnlyTheRowsInView) {
  TestApp t;
  auto v = t.app().create<Scroller>();
  auto w = t.open_window({200, 200}, [&](Window&, App&) { return AnyView(v); });
  EXPECT_EQ(v.read(t.app()).built_from, 0u);
  EXPECT_LE(v.read(t.app()).built_to, 7u);
  auto h = v.read(t.app()).rows_handle;
  EXPECT_EQ(h.max_offset().y, 10000 * 10 - 50);
  h.scroll_to_item(5000);
  w.window().refresh();
  t.run_until_parked();
  // Row 5000 ends at 50010, so the least movement puts the offset at 49960, with rows 4996 to 5000
  // in view; the limits leave slack around them.
  EXPECT_GE(v.read(t.app()).built_from, 4990u);
  EXPECT_LE(v.read(t.app()).built_to, 5010u);
  auto row = w.find("#row-5000");
  ASSERT_TRUE(row);
  EXPECT_GE(row->bounds.top(), 0);
  EXPECT_LE(row->bounds.bottom(), 50);
}

}  // namespace
}  // namespace gui

namespace gui {
namespace {

struct ScrolledCanvas {
  explicit ScrolledCanvas(Cx<ScrolledCanvas>&) {}
  Element render(Window&, Cx<ScrolledCanvas>&) {
    Block list;
    list.id("list").column().size(100).overflow_y_scroll(handle);
    list.child(block().height(50));
    list.child(block().id("canvas").height(20).on_paint([](Bounds b, Window& w, App&) {
      w.paint_path({{b.origin, {b.right(), b.bottom()}}, 1, rgb(0xffffff)});
    }));
    list.child(block().height(200));
    return block().id("root").size_full().child(list);
  }
  ScrollHandle handle;
};

TEST(Scroll, CustomPaintDrawsWhereItsScrolledBoundsAre) {
  TestApp t;
  auto v = t.app().create<ScrolledCanvas>();
  auto w = t.open_window({200, 200}, [&](Window&, App&) { return AnyView(v); });
  w.wheel({50, 50}, {0, -1});
  auto canvas = w.find("#canvas");
  ASSERT_TRUE(canvas);
  EXPECT_EQ(canvas->bounds.top(), 50 - 48);
  const PathPrim* path = nullptr;
  for (auto& p : w.window().scene().primitives()) {
    if (auto* pp = std::get_if<PathPrim>(&p.kind)) path = pp;
  }
  ASSERT_TRUE(path);
  // The painter starts its line at b.origin, so equality shows that it was given bounds with the
  // scroll already applied.
  EXPECT_EQ(path->points.front(), canvas->bounds.origin);
}

}  // namespace
}  // namespace gui
