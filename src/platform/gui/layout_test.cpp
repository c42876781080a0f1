/*
 * Checks the flexbox engine by building small trees and comparing the resulting boxes with sums
 * worked out by hand. Children are added before their parent, because add() takes the ids of nodes
 * that already exist; compute() then runs on the root, and bounds() is read only after it. Boxes
 * are in window coordinates with the root at the origin, so a child's expected position includes
 * its parent's padding. Cases in a loop build a fresh engine each, so no nodes or ids carry over
 * from one to the next. Results that involve thirds or other inexact fractions are compared with a
 * tolerance, the others mostly exactly.
 */
#include <gtest/gtest.h>

#include "platform/gui/layout.h"

namespace gui {
namespace {

// With both sizes set, neither stretching nor measuring decides the box, which leaves position as
// the thing under test.
LayoutStyle fixed(float w, float h) {
  LayoutStyle s;
  s.width = Length::px(w);
  s.height = Length::px(h);
  return s;
}

// Padding leaves 300 - 20 = 280 across. The fixed item takes 50 and the gap 5, so the growing one
// gets 225 and starts at 10 + 50 + 5 = 65.
TEST(Layout, RowDistributesGrowAndGapAndPadding) {
  LayoutEngine e;
  LayoutStyle a = fixed(50, 20);
  LayoutStyle b;
  b.grow = 1;
  b.height = Length::px(20);
  LayoutStyle root;
  root.padding = Edges::all(10);
  root.gap_x = 5;
  root.align_items = Align::Start;
  LayoutId ia = e.add(a), ib = e.add(b);
  LayoutId r = e.add(root, {ia, ib});
  e.compute(r, {300, 100});
  EXPECT_EQ(e.bounds(ia), (Bounds{{10, 10}, {50, 20}}));
  EXPECT_EQ(e.bounds(ib), (Bounds{{65, 10}, {225, 20}}));
}

TEST(Layout, ZeroBasisItemsShareEquallyUnlessOneWouldFallBelowItsMinimum) {
  struct Case {
    float width;
    float min_first;
    float first, others;
  };
  // Four items of basis 0 and grow 1 in a row of the given width; the
  // first has a minimum.
  const Case cases[] = {
      {400, 80, 100, 100},  // every share above the minimum: equal
      {400, 160, 160, 80},  // the first held at its minimum, the rest share what is left
      {100, 80, 80, 20 / 3.f},
  };
  for (const auto& c : cases) {
    LayoutEngine e;
    std::vector<LayoutId> items;
    for (int i = 0; i < 4; ++i) {
      LayoutStyle s;
      s.grow = 1;
      s.basis = Length::px(0);
      s.height = Length::px(10);
      if (i == 0) s.min_width = Length::px(c.min_first);
      items.push_back(e.add(s));
    }
    LayoutStyle root;
    root.width = Length::px(c.width);
    root.align_items = Align::Start;
    LayoutId r = e.add(root, items);
    // The window is wider than any case's row, so the shares must come from the root's own width
    // and not from the space available.
    e.compute(r, {500, 100});
    EXPECT_NEAR(e.bounds(items[0]).size.width, c.first, 0.01) << c.width << " " << c.min_first;
    for (int i = 1; i < 4; ++i) EXPECT_NEAR(e.bounds(items[i]).size.width, c.others, 0.01) << c.width;
  }
}

// The children use 20 of 100 px in height, so centring puts 40 above them. The child without a
// width stretches to 100, while align_self overrides that for the other, which sits at (100 - 40)
// / 2 = 30.
TEST(Layout, ColumnStretchesAndCentres) {
  LayoutEngine e;
  LayoutStyle child;
  child.height = Length::px(10);
  LayoutStyle centred = fixed(40, 10);
  centred.align_self = Align::Center;
  LayoutStyle root;
  root.direction = FlexDirection::Column;
  root.justify = Justify::Center;
  LayoutId c1 = e.add(child), c2 = e.add(centred);
  LayoutId r = e.add(root, {c1, c2});
  e.compute(r, {100, 100});
  EXPECT_EQ(e.bounds(c1), (Bounds{{0, 40}, {100, 10}}));
  EXPECT_EQ(e.bounds(c2), (Bounds{{30, 50}, {40, 10}}));
}

// Two items of 10 in 100 leave 80 free. SpaceAround gives each item 40, half on either side: 20,
// then 20 + 10 + 40 = 70. SpaceEvenly makes three gaps of 26.67, so the second item starts at
// 63.33.
TEST(Layout, JustifyModes) {
  struct Case {
    Justify j;
    float x0, x1;
  } cases[] = {{Justify::Start, 0, 10},        {Justify::End, 80, 90},
               {Justify::Center, 40, 50},      {Justify::SpaceBetween, 0, 90},
               {Justify::SpaceAround, 20, 70}, {Justify::SpaceEvenly, 26.6667f, 63.3333f}};
  for (auto& c : cases) {
    LayoutEngine e;
    LayoutStyle root;
    root.justify = c.j;
    LayoutId a = e.add(fixed(10, 10)), b = e.add(fixed(10, 10));
    LayoutId r = e.add(root, {a, b});
    e.compute(r, {100, 10});
    EXPECT_NEAR(e.bounds(a).left(), c.x0, 0.01) << static_cast<int>(c.j);
    EXPECT_NEAR(e.bounds(b).left(), c.x1, 0.01) << static_cast<int>(c.j);
  }
}

// The bases add up to 160 in a row of 100. With shrink 0 the second item gives up nothing, so the
// first absorbs all 60 and ends at 20.
TEST(Layout, ShrinkAndLimits) {
  LayoutEngine e;
  LayoutStyle a;
  a.basis = Length::px(80);
  LayoutStyle b;
  b.basis = Length::px(80);
  b.shrink = 0;
  LayoutStyle c;
  c.grow = 1;
  c.max_width = Length::px(30);
  LayoutId ia = e.add(a), ib = e.add(b);
  LayoutId r = e.add(LayoutStyle{}, {ia, ib});
  e.compute(r, {100, 10});
  EXPECT_FLOAT_EQ(e.bounds(ia).size.width, 20);
  EXPECT_FLOAT_EQ(e.bounds(ib).size.width, 80);

  // Growth alone would give this single item the full 100; the maximum stops it at 30.
  LayoutEngine e2;
  LayoutId ic = e2.add(c);
  LayoutId r2 = e2.add(LayoutStyle{}, {ic});
  e2.compute(r2, {100, 10});
  EXPECT_FLOAT_EQ(e2.bounds(ic).size.width, 30);
}

// A list inside a scrolling column, as a sheet's body holds it: however
// many rows, each keeps its own height and the list grows past the view,
// which is what scrolls. Outside a scroll the same rows share the room.
TEST(Layout, AListInsideAScrollingColumnKeepsItsRowsWhole) {
  struct Case {
    Overflow overflow;
    int rows;
    float row_height;  // each row's laid-out height
  };
  const Case cases[] = {
      {Overflow::Scroll, 3, 30},  {Overflow::Scroll, 13, 30}, {Overflow::Scroll, 40, 30},
      {Overflow::Visible, 3, 30}, {Overflow::Visible, 13, 200.f / 13},
  };
  for (const Case& c : cases) {
    LayoutEngine e;
    std::vector<LayoutId> rows;
    for (int i = 0; i < c.rows; ++i) {
      LayoutStyle row;
      row.height = Length::px(30);
      rows.push_back(e.add(row));
    }
    LayoutStyle list;
    list.direction = FlexDirection::Column;
    LayoutId l = e.add(list, rows);
    LayoutStyle body;
    body.direction = FlexDirection::Column;
    body.overflow_y = c.overflow;
    // A maximum and not a fixed height: three rows leave the body at 90, while 13 rows (390) hit
    // the limit of 200 whether or not it scrolls.
    body.max_height = Length::px(200);
    LayoutId b = e.add(body, {l});
    LayoutStyle root;
    root.direction = FlexDirection::Column;
    root.align_items = Align::Start;
    LayoutId r = e.add(root, {b});
    e.compute(r, {300, 600});
    for (LayoutId id : rows) EXPECT_NEAR(e.bounds(id).size.height, c.row_height, 0.01) << c.rows;
    EXPECT_NEAR(e.bounds(b).size.height, std::min(200.f, 30.f * c.rows), 0.01) << c.rows;
  }
}

// Percentages resolve against the width inside the padding: half of 200 - 8 is 96. The negative
// margin pulls the box past the padding, 4 - 7.5 = -3.5. Absolute children ignore the padding:
// opposite insets of 0 span the whole root, and the badge lands at 200 - 2 - 10 = 188 and 100 - 3
// - 10 = 87.
TEST(Layout, PercentSizesNegativeMarginsAndAbsoluteInsets) {
  LayoutEngine e;
  LayoutStyle half;
  half.width = Length::percent(50);
  half.margin.left = -7.5f;
  LayoutStyle overlay;
  overlay.position = Position::Absolute;
  overlay.inset_top = overlay.inset_left = overlay.inset_right = overlay.inset_bottom = 0;
  LayoutStyle badge = fixed(10, 10);
  badge.position = Position::Absolute;
  badge.inset_right = 2;
  badge.inset_bottom = 3;
  LayoutId ih = e.add(half), io = e.add(overlay), ib = e.add(badge);
  LayoutStyle root;
  root.padding = Edges::all(4);
  LayoutId r = e.add(root, {ih, io, ib});
  e.compute(r, {200, 100});
  EXPECT_EQ(e.bounds(ih).left(), -3.5f);
  EXPECT_EQ(e.bounds(ih).size.width, 96);
  EXPECT_EQ(e.bounds(io), (Bounds{{0, 0}, {200, 100}}));
  EXPECT_EQ(e.bounds(ib), (Bounds{{188, 87}, {10, 10}}));
}

// Three items and two gaps take 94 of 100; a fourth would need 126, so it opens a second line at
// 10 + 2 = 12. The spare height is not spread between the lines.
TEST(Layout, WrapMovesItemsToNewLines) {
  LayoutEngine e;
  LayoutStyle root;
  root.wrap = true;
  root.gap_x = root.gap_y = 2;
  root.align_items = Align::Start;
  std::vector<LayoutId> kids;
  for (int i = 0; i < 5; ++i) kids.push_back(e.add(fixed(30, 10)));
  LayoutId r = e.add(root, kids);
  e.compute(r, {100, 100});
  EXPECT_EQ(e.bounds(kids[2]).origin, (Point{64, 0}));
  EXPECT_EQ(e.bounds(kids[3]).origin, (Point{0, 12}));
}

TEST(Layout, MeasuredLeavesWrapToTheWidthTheyGet) {
  LayoutEngine e;
  // A "text" of 150 px that wraps in rows of 12 px.
  auto measure = [](std::optional<float> w, std::optional<float>, Size avail) {
    float width = w ? *w : avail.width;
    // The lower bound of 1 keeps a width of zero from dividing by zero, and the cap at 150 turns
    // unbounded space into a single row.
    float rows = std::ceil(150 / std::max(1.f, std::min(width, 150.f)));
    return Size{std::min(150.f, width), rows * 12};
  };
  LayoutId text = e.add_leaf(LayoutStyle{}, measure);
  LayoutStyle col;
  col.direction = FlexDirection::Column;
  col.width = Length::px(100);
  LayoutId c = e.add(col, {text});
  LayoutId r = e.add(LayoutStyle{}, {c});
  e.compute(r, {400, 400});
  // The height has to come from the column's 100 px, which needs two rows; measured against the
  // root's 400 the text would be one row of 12.
  EXPECT_EQ(e.bounds(text).size, (Size{100, 24}));
}

}  // namespace
}  // namespace gui
