// Camera focus and the minimap mapping.
#include <gtest/gtest.h>

#include <limits>

#include "app_core/canvas/canvas_camera.h"
#include "app_core/canvas/canvas_minimap.h"

namespace app_core::canvas {
namespace {

using minimap::MiniTransform;

TEST(CameraFocus, FitsWithAMarginBetweenNineThirteenthsAndTwo) {
  Camera camera;
  camera.screen_origin = {10, 20};
  camera.zoom_remainder = 0.5f;
  camera.focus({100, 100, 200, 320}, 1256, 696);
  EXPECT_FLOAT_EQ(camera.zoom, 2);
  const Point centre = camera.to_screen({200, 260});
  EXPECT_FLOAT_EQ(centre.x, 10 + 628);
  EXPECT_FLOAT_EQ(centre.y, 20 + 348);
  EXPECT_EQ(camera.screen_origin, (Point{10, 20}));
  EXPECT_FLOAT_EQ(camera.zoom_remainder, 0.5f);

  camera.focus({0, 0, 4000, 4000}, 1256, 696);
  EXPECT_FLOAT_EQ(camera.zoom, 0.6923077f);
  camera.focus({0, 0, 0, 0}, 1256, 696);  // a width under 1 counts as 1
  EXPECT_FLOAT_EQ(camera.zoom, 2);
  EXPECT_FLOAT_EQ(camera.x, -314);
}

// A node partly outside the view is brought in by the least move at the
// same zoom, with the focus margin; one in view moves nothing; of one
// larger than the view its start is shown.
TEST(CameraReveal, MovesTheLeastThatShowsTheWholeRectangle) {
  constexpr float kMargin = camera::kFocusMargin;
  Camera camera;
  camera.zoom = 0.5f;
  // The view covers canvas x 0..2000, y 0..1000 at half size.
  EXPECT_FALSE(camera.reveal({100, 100, 400, 300}, 1000, 500));
  EXPECT_EQ(camera.x, 0);
  EXPECT_EQ(camera.y, 0);
  // Past the right and bottom edges: its far corner lands 28 px inside.
  EXPECT_TRUE(camera.reveal({1800, 900, 480, 440}, 1000, 500));
  EXPECT_FLOAT_EQ(camera.zoom, 0.5f);
  const Point corner = camera.to_screen({1800 + 480, 900 + 440});
  EXPECT_FLOAT_EQ(corner.x, 1000 - kMargin);
  EXPECT_FLOAT_EQ(corner.y, 500 - kMargin);
  // Past the left and top edges: its near corner lands 28 px inside.
  EXPECT_TRUE(camera.reveal({-300, -200, 100, 100}, 1000, 500));
  const Point near = camera.to_screen({-300, -200});
  EXPECT_FLOAT_EQ(near.x, kMargin);
  EXPECT_FLOAT_EQ(near.y, kMargin);
  // Wider than the view at this zoom: its left edge shows, the zoom stays.
  EXPECT_TRUE(camera.reveal({0, 0, 4000, 800}, 1000, 500));
  EXPECT_FLOAT_EQ(camera.zoom, 0.5f);
  EXPECT_FLOAT_EQ(camera.to_screen({0, 0}).x, kMargin);
}

// What must stay in sight (a tidied canvas) is shown with the least change:
// moved at its zoom while it fits there, else zoomed out just enough and
// centred; never zoomed in.
TEST(CameraKeepInView, MovesAtItsZoomOrZoomsOutNeverIn) {
  constexpr float kMargin = camera::kFocusMargin;
  Camera camera;
  camera.zoom = 0.5f;
  // In view: nothing, even flush with an edge; small and outside: the least
  // move, as reveal.
  EXPECT_FALSE(camera.keep_in_view({100, 100, 40, 30}, 1000, 500));
  EXPECT_FALSE(camera.keep_in_view({0, 0, 2000, 1000}, 1000, 500));
  EXPECT_FLOAT_EQ(camera.zoom, 0.5f);
  EXPECT_TRUE(camera.keep_in_view({1800, 900, 480, 440}, 1000, 500));
  EXPECT_FLOAT_EQ(camera.zoom, 0.5f);
  EXPECT_FLOAT_EQ(camera.to_screen({2280, 1340}).x, 1000 - kMargin);
  // Too large at this zoom: zoomed out until it fits with the margin.
  EXPECT_TRUE(camera.keep_in_view({0, 0, 3000, 800}, 1000, 500));
  EXPECT_FLOAT_EQ(camera.zoom, (1000 - 2 * kMargin) / 3000);
  EXPECT_NEAR(camera.to_screen({0, 400}).x, kMargin, 1e-3);
  EXPECT_NEAR(camera.to_screen({1500, 400}).y, 250, 1e-3);
  const float zoomed_out = camera.zoom;
  EXPECT_FALSE(camera.keep_in_view({100, 100, 40, 30}, 1000, 500)) << "zoomed in again";
  EXPECT_FLOAT_EQ(camera.zoom, zoomed_out);
  // Never beyond the camera's least zoom.
  EXPECT_TRUE(camera.keep_in_view({0, 0, 100000, 100}, 1000, 500));
  EXPECT_FLOAT_EQ(camera.zoom, camera::clamp_zoom(0));
}

TEST(Minimap, FitCentresTheWorldOnTheAxisWithRoom) {
  const MiniTransform square = MiniTransform::fit(std::nullopt, {0, 0, 100, 100}, 192, 124);
  EXPECT_EQ(square.world, (Rect{-2, -2, 104, 104}));
  EXPECT_FLOAT_EQ(square.scale, 124 / 104.0f);
  EXPECT_FLOAT_EQ(square.offset.x, 34);
  EXPECT_FLOAT_EQ(square.offset.y, 0);

  const MiniTransform with_nodes = MiniTransform::fit(Rect{-100, 0, 50, 300}, {0, 0, 100, 100}, 192, 124);
  EXPECT_FLOAT_EQ(with_nodes.world.x, -100 - 0.02f * 200);
  EXPECT_FLOAT_EQ(with_nodes.world.height, 1.04f * 300);

  const float nan = std::numeric_limits<float>::quiet_NaN();
  const MiniTransform broken = MiniTransform::fit(Rect{10, 10, 5, 5}, {nan, 0, 10, 10}, 192, 124);
  EXPECT_FLOAT_EQ(broken.world.x, -0.02f * 15);  // (0, 0, 1, 1) grown to hold the nodes
  EXPECT_FLOAT_EQ(broken.world.width, 1.04f * 15);

  const MiniTransform tiny = MiniTransform::fit(std::nullopt, {0, 0, 1e-30f, 1e-30f}, nan, 0);
  EXPECT_EQ(tiny.size, (Size{1, 1}));
  EXPECT_GT(tiny.scale, 0);
}

TEST(Minimap, ViewBoxStaysInsideAndVisible) {
  const MiniTransform t = MiniTransform::fit(Rect{0, 0, 10000, 10000}, {0, 0, 100, 100}, 192, 124);
  const Rect tiny = t.view_box({5000, 5000, 1, 1});
  EXPECT_FLOAT_EQ(tiny.width, 6);
  EXPECT_FLOAT_EQ(tiny.height, 6);

  const Rect wide = t.view_box({-50000, 0, 100000, 10});
  EXPECT_FLOAT_EQ(wide.width, 192);
  EXPECT_FLOAT_EQ(wide.x, 0);

  const Rect corner = t.view_box({20000, 20000, 100, 100});  // far outside: clamped in
  EXPECT_LE(corner.x + corner.width, 192);
  EXPECT_LE(corner.y + corner.height, 124);

  const Point p = t.to_minimap({1234, 567});
  const Point back = t.to_canvas(p);
  EXPECT_NEAR(back.x, 1234, 0.01);
  EXPECT_NEAR(back.y, 567, 0.01);
}

TEST(Minimap, ModeReadsEveryText) {
  EXPECT_EQ(minimap::read_mode("on"), minimap::MinimapMode::On);
  EXPECT_EQ(minimap::read_mode("off"), minimap::MinimapMode::Off);
  for (const char* other : {"auto", "", "ON", "yes"}) EXPECT_EQ(minimap::read_mode(other), minimap::MinimapMode::Auto);
  EXPECT_EQ(minimap::mode_text(minimap::MinimapMode::Auto), "auto");
}

}  // namespace
}  // namespace app_core::canvas
