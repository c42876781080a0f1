// The command palette of the real desktop: opened with Ctrl+K, a command
// chosen by typing its title, and Enter changing the canvas file.
#include "desktop_canvas.h"

namespace {

using namespace desktop_e2e;

TEST_F(DesktopCanvas, CtrlKTypingNewNoteAndEnterAddANoteToTheCanvasFile) {
  ASSERT_NO_FATAL_FAILURE(start_desktop());
  // Beside the welcome card, which an empty canvas centres.
  const ScreenPoint empty = area_point(40, 400);
  x_->click(empty.x, empty.y);  // the canvas takes the keyboard
  const e2e::Shot before = settled();
  x_->key(XK_k, {XK_Control_L});
  const char* keep = std::getenv("KORVALE_E2E_SHOTS");
  if (keep) write_ppm(settled(), fs::path(keep) / "palette-open.ppm");
  x_->type("New note");
  const e2e::Shot shown = settled();
  // The panel, 520 wide, stands near the top of the canvas area.
  const auto box = changed(before, shown);
  ASSERT_TRUE(box.has_value()) << "nothing drawn for the palette";
  EXPECT_GE(box->width(), 500);
  EXPECT_LT(box->top, static_cast<int>(wb::kTitleBarHeight) + 120);
  if (keep) write_ppm(shown, fs::path(keep) / "palette.ppm");

  x_->key(XK_Return);
  std::optional<model::workspace::WorkspaceDocument> doc;
  ASSERT_TRUE(test_support::wait_until([&] { return (doc = document()) && doc->nodes.size() == 1; }, 60s))
      << "no node in the canvas file";
  EXPECT_EQ(doc->nodes[0].kind, model::NodeKind::MarkdownNote);
  // The palette is gone: the panel's place looks as before again.
  const e2e::Shot after = settled();
  const auto left = changed(before, after, box->top);
  EXPECT_TRUE(!left || left->top > box->top + 40 || left->bottom < box->top) << "the palette still shows";
}

}  // namespace
