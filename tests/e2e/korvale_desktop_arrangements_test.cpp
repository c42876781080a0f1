// The arrangement library of the real desktop: an arrangement file in the
// state folder, the panel opened from the palette with its card drawn, the
// card's Stamp button putting the nodes into the canvas file, and the card
// dragged onto the canvas stamping it where it is let go (over the panel
// it stamps nothing).
#include "desktop_canvas.h"

#include "model/arrangement.h"
#include "review_pair.h"

namespace {

using namespace desktop_e2e;
namespace ma = model::arrangement;

TEST_F(DesktopCanvas, TheLibraryDrawsItsCardAndItsStampButtonStampsIt) {
  test_support::write_file(state() / "arrangements" / "review-pair.json", ma::write_pretty(review_pair()));
  ASSERT_NO_FATAL_FAILURE(start_desktop());
  const ScreenPoint empty = area_point(40, 400);
  x_->click(empty.x, empty.y);
  const e2e::Shot before = settled();
  x_->key(XK_k, {XK_Control_L});
  settled();
  x_->type("Show arrangements");
  settled();
  x_->key(XK_Return);
  const e2e::Shot shown = settled();
  const char* keep = std::getenv("KORVALE_E2E_SHOTS");
  if (keep) write_ppm(shown, fs::path(keep) / "arrangement-library.ppm");

  // The panel stands at the canvas area's right edge, 272 wide and 16 in.
  const int area_width = shown.width - static_cast<int>(wb::kSidebarWidth);
  const int panel_left = area_width - 16 - 272;
  const auto box = changed(before, shown, static_cast<int>(wb::kTitleBarHeight) + 40);
  ASSERT_TRUE(box.has_value()) << "nothing drawn for the library";
  EXPECT_GE(box->left, static_cast<int>(wb::kSidebarWidth) + panel_left - 2);
  EXPECT_LE(box->right, shown.width - 16 + 2);
  EXPECT_GE(box->height(), 300);
  // The card's miniature: the note's and the box's fills differ from the
  // card behind them, inside the card's 236 × 96 box.
  const ScreenPoint mini = in_window(area_point(static_cast<float>(panel_left) + 22, 128));
  const uint32_t card_fill = shown.at(mini.x + 2, mini.y + 2);
  const size_t drawn = shown.count(mini.x, mini.y, mini.x + 236, mini.y + 96,
                                   [&](uint32_t px) { return px != card_fill; });
  EXPECT_GT(drawn, 2000u) << "no miniature drawn";

  // The Stamp button: first in the card's button row, below the
  // miniature and the title row.
  const ScreenPoint stamp = area_point(static_cast<float>(panel_left) + 46, 286);
  x_->click(stamp.x, stamp.y);
  std::optional<model::workspace::WorkspaceDocument> doc;
  ASSERT_TRUE(test_support::wait_until([&] { return (doc = document()) && doc->nodes.size() == 2; }, 60s))
      << "the stamp did not reach the canvas file";
  EXPECT_EQ(doc->nodes[0].kind, model::NodeKind::MarkdownNote);
  EXPECT_EQ(doc->nodes[1].kind, model::NodeKind::Rectangle);
  // Placed on the grid, the box 360 to the right of the note.
  EXPECT_EQ(std::fmod(doc->nodes[0].x, 24.0f), 0);
  EXPECT_EQ(doc->nodes[1].x - doc->nodes[0].x, 360);
  const e2e::Shot after = settled();
  if (keep) write_ppm(after, fs::path(keep) / "arrangement-stamped.ppm");
}

TEST_F(DesktopCanvas, ACardDraggedOntoTheCanvasStampsItWhereItIsLetGo) {
  test_support::write_file(state() / "arrangements" / "review-pair.json", ma::write_pretty(review_pair()));
  ASSERT_NO_FATAL_FAILURE(start_desktop());
  const ScreenPoint empty = area_point(40, 400);
  x_->click(empty.x, empty.y);
  settled();
  x_->key(XK_k, {XK_Control_L});
  settled();
  x_->type("Show arrangements");
  settled();
  x_->key(XK_Return);
  const e2e::Shot shown = settled();
  const int area_width = shown.width - static_cast<int>(wb::kSidebarWidth);
  const float panel_left = static_cast<float>(area_width - 16 - 272);
  // The card's miniature, picked up and let go over the panel itself.
  const ScreenPoint card = area_point(panel_left + 120, 160);
  const ScreenPoint on_panel = area_point(panel_left + 120, 500);
  x_->drag(card.x, card.y, on_panel.x, on_panel.y);
  settled();
  auto nodes = [&] {
    auto doc = document();
    return doc ? doc->nodes.size() : 0;
  };
  EXPECT_EQ(nodes(), 0u) << "a card let go over the panel was stamped";

  // Let go on the canvas: the nodes stand there, on the grid. Past the
  // double-click time, so that the press is not a double click on the
  // card (which stamps at the view's middle).
  std::this_thread::sleep_for(1s);
  const ScreenPoint to = area_point(360, 360);
  x_->drag(card.x, card.y, to.x, to.y);
  std::optional<model::workspace::WorkspaceDocument> doc;
  ASSERT_TRUE(test_support::wait_until([&] { return (doc = document()) && doc->nodes.size() == 2; }, 60s))
      << "the card did not stamp where it was let go";
  const app_core::Point point = camera(*doc).to_canvas({float(to.x), float(to.y)});
  const auto& note = doc->nodes[0];
  EXPECT_EQ(note.kind, model::NodeKind::MarkdownNote);
  // The pair (660 × 216) centred on the point, then put on the grid.
  EXPECT_NEAR(note.x, point.x - 330, 12.01);
  EXPECT_NEAR(note.y, point.y - 108, 12.01);
  EXPECT_EQ(std::fmod(note.x, 24.0f), 0);
  EXPECT_EQ(doc->nodes[1].x - note.x, 360);
}

}  // namespace
