// The minimap's blocks, label, visibility and wheel.
#include "app_core/canvas/minimap_picture.h"

#include <gtest/gtest.h>

namespace app_core::canvas::minimap {
namespace {

using model::NodeKind;

// Leaves selected and bell false; a test that needs a bell sets it on the returned item.
Item item(uint64_t id, NodeKind kind, Rect rect, Activity activity = Activity::Unknown) {
  return Item{.id = model::NodeId{id}, .kind = kind, .rect = rect, .activity = activity};
}

// Covers both shape and document kinds and each activity of a terminal. The rectangles are empty
// because the shade does not depend on them.
TEST(MinimapPicture, ShadesByKindAndTerminalState) {
  struct Case {
    Item item;
    Shade shade;
    bool outlined;
  } cases[] = {
      {item(1, NodeKind::Rectangle, {}), Shade::Shape, false},
      {item(1, NodeKind::TextBlock, {}), Shade::Shape, false},
      {item(1, NodeKind::MarkdownNote, {}), Shade::Document, false},
      {item(1, NodeKind::Portal, {}), Shade::Document, false},
      {item(1, NodeKind::Terminal, {}, Activity::Running), Shade::Success, false},
      {item(1, NodeKind::Terminal, {}, Activity::Resting), Shade::Faint, true},
      {item(1, NodeKind::Terminal, {}, Activity::Failed), Shade::Danger, false},
      {item(1, NodeKind::Terminal, {}, Activity::NeedsYou), Shade::Warning, false},
      {item(1, NodeKind::Terminal, {}), Shade::Plain, false},
  };
  // Any valid transform would do here, since only shade and outline are compared.
  const auto t = MiniTransform::fit(Rect{0, 0, 100, 100}, {0, 0, 100, 100}, kWidth, kHeight);
  for (const Case& c : cases) {
    // picture() takes a span, so the single item is wrapped in an array.
    const Item one[] = {c.item};
    const Block b = picture(one, t, {0, 0, 100, 100}).blocks.at(0);
    EXPECT_EQ(b.shade, c.shade) << static_cast<int>(c.item.kind) << " " << static_cast<int>(c.item.activity);
    EXPECT_EQ(b.outlined, c.outlined);
  }
  // A bell wins over what the terminal does.
  Item rang = item(1, NodeKind::Terminal, {}, Activity::Resting);
  // Resting would give an outlined Faint block, so Warning can only come from the bell.
  rang.bell = true;
  const Item one[] = {rang};
  EXPECT_EQ(picture(one, t, {}).blocks[0].shade, Shade::Warning);
}

// The first node is large enough to keep its mapped size, while the second, one unit wide, falls
// under the minimum and is padded.
TEST(MinimapPicture, BlocksMapThroughTheFitAndAreAtLeastThreePixels) {
  const Rect visible{0, 0, 1000, 1000};
  const Item items[] = {item(1, NodeKind::Rectangle, {0, 0, 500, 500}), item(2, NodeKind::Label, {600, 600, 1, 1})};
  // The fit gets the items' bounds as well as the visible area, as the panel's caller is shown to
  // do in the header's example.
  const auto t = MiniTransform::fit(bounds(items), visible, kWidth, kHeight);
  const Picture p = picture(items, t, visible);
  const Point corner = t.to_minimap({0, 0});
  // An unpadded block keeps its mapped corner, so it can be compared directly; the padded one
  // below can only be compared by its centre.
  EXPECT_FLOAT_EQ(p.blocks[0].rect.x, corner.x);
  EXPECT_FLOAT_EQ(p.blocks[0].rect.width, 500 * t.scale);
  // The tiny node: 3 × 3 on the same centre.
  const Point centre = t.to_minimap({600.5f, 600.5f});
  EXPECT_FLOAT_EQ(p.blocks[1].rect.width, 3);
  EXPECT_FLOAT_EQ(p.blocks[1].rect.height, 3);
  // Half of the 3 pixels leads back to the centre. The tolerance allows for float rounding in the
  // mapping and the padding.
  EXPECT_NEAR(p.blocks[1].rect.x + 1.5f, centre.x, 1e-4);
  EXPECT_NEAR(p.blocks[1].rect.y + 1.5f, centre.y, 1e-4);
  // The first node ends at 500, well short of 600.5, so only the second block can hold this point.
  EXPECT_EQ(block_at(p.blocks, {centre.x, centre.y}), 1u);
  EXPECT_EQ(block_at(p.blocks, {191, 1}), std::nullopt);
}

// In the five-node case the node at x 2000 starts beyond the view and the one at -50 ends at -40,
// before it, which makes two outside. The one at 1000, 1000 only touches the corner and stays
// uncounted. The other cases cover the singular and plural wording and leaving out counts that are
// zero.
TEST(MinimapPicture, LabelCountsNodesOutsideAndAgentsWaiting) {
  const Rect visible{0, 0, 1000, 1000};
  struct Case {
    std::vector<Item> items;
    std::string label;
  } cases[] = {
      {{item(1, NodeKind::MarkdownNote, {10, 10, 10, 10})}, "Minimap, 1 node"},
      {{item(1, NodeKind::MarkdownNote, {10, 10, 10, 10}), item(2, NodeKind::Rectangle, {2000, 0, 10, 10}),
        item(3, NodeKind::Rectangle, {-50, -50, 10, 10}), item(4, NodeKind::Rectangle, {1000, 1000, 5, 5}),
        item(5, NodeKind::Terminal, {0, 0, 10, 10}, Activity::NeedsYou)},
       // The node touching the corner overlaps the view.
       "Minimap, 5 nodes, 2 outside the view, 1 needs you"},
      {{item(1, NodeKind::Terminal, {0, 0, 10, 10}, Activity::NeedsYou),
        item(2, NodeKind::Terminal, {0, 0, 10, 10}, Activity::NeedsYou)},
       "Minimap, 2 nodes, 2 need you"},
  };
  for (const Case& c : cases) {
    const auto t = MiniTransform::fit(bounds(c.items), visible, kWidth, kHeight);
    EXPECT_EQ(label(picture(c.items, t, visible).counts), c.label);
  }
  // A bell adds nothing to the label.
  Item rang = item(1, NodeKind::Terminal, {0, 0, 10, 10});
  // The bell turns the block to Warning, yet the activity stays Unknown, so the label must not say
  // that anyone needs you.
  rang.bell = true;
  const Item one[] = {rang};
  EXPECT_EQ(label(picture(one, MiniTransform::fit(bounds(one), visible, kWidth, kHeight), visible).counts),
            "Minimap, 1 node");
}

// Each size limit is tried on both sides of its edge: 560 by 420 passes, while 559 wide or 419
// high does not. For the list, a viewport 434 high leaves 434 - 196 = 238, and the gap of 8 must
// fit above that, so an end at 230 passes and 231 fails. The "off" case sets any_outside to show
// that Off wins over it.
TEST(MinimapPicture, WhenThePanelShows) {
  const Shown on{.mode = MinimapMode::On, .nodes = 1, .viewport = {800, 600}};
  struct Case {
    const char* what;
    Shown s;
    bool shown;
  } cases[] = {
      {"on", on, true},
      {"off", {.mode = MinimapMode::Off, .nodes = 1, .viewport = {800, 600}, .any_outside = true}, false},
      {"empty canvas", {.mode = MinimapMode::On, .nodes = 0, .viewport = {800, 600}}, false},
      {"559 wide", {.mode = MinimapMode::On, .nodes = 1, .viewport = {559, 600}}, false},
      {"419 high", {.mode = MinimapMode::On, .nodes = 1, .viewport = {800, 419}}, false},
      {"560 × 420", {.mode = MinimapMode::On, .nodes = 1, .viewport = {560, 420}}, true},
      {"list ends at 230 of 434", {.mode = MinimapMode::On, .nodes = 1, .viewport = {800, 434}, .rail_bottom = 230},
       true},
      {"list ends at 231 of 434", {.mode = MinimapMode::On, .nodes = 1, .viewport = {800, 434}, .rail_bottom = 231},
       false},
      {"auto, all inside", {.mode = MinimapMode::Auto, .nodes = 1, .viewport = {800, 600}}, false},
      {"auto, one outside", {.mode = MinimapMode::Auto, .nodes = 1, .viewport = {800, 600}, .any_outside = true},
       true},
      {"auto, dragging", {.mode = MinimapMode::Auto, .nodes = 1, .viewport = {800, 600}, .dragging = true}, true},
  };
  // The case's text is printed on failure, since the values alone would not tell which row broke.
  for (const Case& c : cases) EXPECT_EQ(shown(c.s), c.shown) << c.what;
  // Equal rectangles count as inside; one unit more in height is enough to fail.
  EXPECT_TRUE(wholly_inside({0, 0, 10, 10}, {0, 0, 10, 10}));
  EXPECT_FALSE(wholly_inside({0, 0, 10, 11}, {0, 0, 10, 10}));
}

// The panel fades over a node beneath it, so that the node shows through,
// and is whole again while it is in use or covers nothing.
TEST(MinimapPicture, ThePanelFadesOnlyOverANodeAndNotWhileInUse) {
  // Covers x 1000 to 1200 and y 600 to 732, in canvas units like the items.
  const Rect panel{1000, 600, 200, 132};
  // The terminal reaches 50 by 32 units into the panel's lower right corner; the note is far away,
  // so one overlapping node is enough to fade it.
  const std::vector<Item> under = {item(1, NodeKind::MarkdownNote, {0, 0, 100, 100}),
                                   item(2, NodeKind::Terminal, {1150, 700, 400, 300})};
  const std::vector<Item> clear = {item(1, NodeKind::MarkdownNote, {0, 0, 100, 100})};
  // Ends exactly at 1000, 600, the panel's top left corner, and so shares a single point with it.
  const std::vector<Item> touching = {item(3, NodeKind::Rectangle, {800, 500, 200, 100})};
  struct Case {
    const char* what;
    // A reference, so the lists above must be declared before the table and outlive it.
    const std::vector<Item>& items;
    Over over;
    float opacity;
  } cases[] = {
      {"a node beneath", under, {.panel = panel}, kFadedOpacity},
      {"a node only touching its corner", touching, {.panel = panel}, kFadedOpacity},
      {"nothing beneath", clear, {.panel = panel}, 1},
      {"the pointer over it", under, {.panel = panel, .pointer_in = true}, 1},
      {"dragging in it", under, {.panel = panel, .dragging = true}, 1},
      {"not placed yet", under, {}, 1},
  };
  // Exact comparison works because opacity() returns one of two constants and computes nothing.
  for (const Case& c : cases) EXPECT_EQ(opacity(c.items, c.over), c.opacity) << c.what;
}

// Starts from On and steps through the whole cycle, collecting the notice of each mode reached;
// the notice for On therefore comes last.
TEST(MinimapPicture, ModesCycleWithTheirNotices) {
  MinimapMode m = MinimapMode::On;
  std::vector<std::string_view> said;
  // Three modes, so the third step must be back at the start.
  for (int i = 0; i < 3; ++i) {
    m = next_mode(m);
    said.push_back(mode_notice(m));
  }
  EXPECT_EQ(m, MinimapMode::On);
  EXPECT_EQ(said, (std::vector<std::string_view>{"Minimap: hidden", "Minimap: automatic", "Minimap: always shown"}));
}

// 1.03 snaps to 1.05 before its step. 3.0 and 0.25 sit at the ends of the range, where a step
// would give 3.05 and 0.20 and is clamped back. Zero steps leave a zoom already on the grid as it
// is.
TEST(MinimapPicture, WheelZoomSnapsToTheGrid) {
  struct Case {
    float zoom;
    int steps;
    float expected;
  } cases[] = {{1.0f, 3, 1.15f}, {1.03f, 1, 1.1f}, {3.0f, 1, 3.0f}, {0.25f, -1, 0.25f}, {1.0f, 0, 1.0f}};
  // Compared with a tolerance, as 0.05 has no exact float value and its multiples carry rounding.
  for (const Case& c : cases) EXPECT_NEAR(wheel_zoom(c.zoom, c.steps), c.expected, 1e-5) << c.zoom << " " << c.steps;
}

}  // namespace
}  // namespace app_core::canvas::minimap
