// Views of the canvas driven through the X server: Ctrl+Alt and a digit
// keeps the camera in the canvas file, Alt and the digit brings it back;
// the usage chip at the bottom left counts agents with usage reading off.
#include "desktop_canvas.h"

namespace {

using namespace desktop_e2e;

bool same_camera(const model::workspace::StoredViewport& v, const model::StoredSavedView& saved) {
  return v.origin_x == saved.origin_x && v.origin_y == saved.origin_y && v.zoom == saved.zoom;
}

TEST_F(DesktopCanvas, CtrlAltThreeSavesViewThreeIntoTheCanvasFileAndAltThreeReturnsToIt) {
  ASSERT_NO_FATAL_FAILURE(start_desktop());
  // A node, so the canvas is not empty; the click on the empty canvas
  // before it gives the canvas the keyboard.
  ASSERT_TRUE(add_terminal(300, 200)) << "no node was added";
  const ScreenPoint empty = area_point(40, 40);
  x_->click(empty.x, empty.y);

  // Zoomed in, so the view is not the one the canvas opened at.
  x_->key(XK_equal, {XK_Control_L});
  std::optional<model::workspace::WorkspaceDocument> doc;
  ASSERT_TRUE(test_support::wait_until([&] { return (doc = document()) && doc->viewport.zoom > 1.05f; }, 60s))
      << "the zoom was not stored";

  x_->key(XK_3, {XK_Control_L, XK_Alt_L});
  const model::StoredSavedView* saved = nullptr;
  ASSERT_TRUE(test_support::wait_until(
      [&] {
        doc = document();
        saved = doc ? model::workspace::find_view(doc->saved_views, 3) : nullptr;
        return saved != nullptr;
      },
      60s))
      << "view 3 is not in the canvas file";
  const model::StoredSavedView view = *saved;
  EXPECT_TRUE(same_camera(doc->viewport, view)) << "view 3 is not the camera it was saved at";
  EXPECT_EQ(view.name, std::nullopt);
  settled().save(fs::temp_directory_path() / "korvale_desktop_view_saved.ppm");

  // Zoomed out twice: the camera is elsewhere.
  x_->key(XK_minus, {XK_Control_L});
  x_->key(XK_minus, {XK_Control_L});
  ASSERT_TRUE(test_support::wait_until([&] { return (doc = document()) && doc->viewport.zoom < view.zoom - 0.05f; }, 60s))
      << "the zoom out was not stored";

  x_->key(XK_3, {XK_Alt_L});
  EXPECT_TRUE(test_support::wait_until([&] { return (doc = document()) && same_camera(doc->viewport, view); }, 60s))
      << "Alt+3 did not bring the camera back: zoom " << (doc ? doc->viewport.zoom : 0) << ", view " << view.zoom;
  settled().save(fs::temp_directory_path() / "korvale_desktop_view_recalled.ppm");
  // The view is still there, and only once.
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->saved_views.views.size(), 1u);
}

// With token usage reading off, the canvas's usage chip counts the running
// agents instead of tokens: none yet.
TEST_F(DesktopCanvas, WithUsageReadingOffTheUsageChipCountsTheRunningAgents) {
  extra_env_ = {"KORVALE_NO_USAGE=1", "KORVALE_LOG=debug"};
  ASSERT_NO_FATAL_FAILURE(start_desktop());
  EXPECT_TRUE(test_support::wait_until([&] { return logged("usage chip summary=\"0 agents\""); }, 60s))
      << "the chip did not read \"Usage, 0 agents\"";
}

}  // namespace
