// The keyboard of korvale-desktop as a newcomer meets it, through the X
// server: after the Settings sheet closes with Escape the canvas's keys
// work at once (Ctrl+K opens the palette, no click needed), a double
// click on a node's title bar opens its title for editing, and Shift and a
// click on a title bar adds the node to the selection.
#include "desktop_canvas.h"

namespace {

using namespace desktop_e2e;

class Keyboard : public DesktopCanvas {
 protected:
  // Ctrl+, opens the settings sheet over the window as it stood in
  // `before`; Escape closes it again.
  void open_and_close_settings(const e2e::Shot& before) {
    x_->key(XK_comma, {XK_Control_L});
    ASSERT_TRUE(test_support::wait_until([&] { return taller_than(changed(before, x_->shot(window_)), 200); }, 60s))
        << "Ctrl+, opened no sheet";
    settled().save(fs::temp_directory_path() / "korvale_desktop_settings_sheet.ppm");
    x_->key(XK_Escape);
    // The sheet is gone when the window looks as it did.
    ASSERT_TRUE(test_support::wait_until([&] { return !taller_than(changed(before, x_->shot(window_)), 40); }, 60s))
        << "Escape left the sheet open";
  }
};

TEST_F(Keyboard, TheCanvasKeysWorkRightAfterTheSettingsSheetCloses) {
  ASSERT_NO_FATAL_FAILURE(start_desktop());
  settled(3s);
  // A click on the empty canvas gives it the keyboard.
  const ScreenPoint empty = area_point(120, 420);
  x_->click(empty.x, empty.y);
  const e2e::Shot canvas = settled();
  ASSERT_NO_FATAL_FAILURE(open_and_close_settings(canvas));
  const e2e::Shot closed = settled();

  // No click: the keyboard is the canvas's again.
  x_->key(XK_k, {XK_Control_L});
  ASSERT_TRUE(test_support::wait_until([&] { return taller_than(changed(closed, x_->shot(window_)), 100); }, 60s))
      << "Ctrl+K did nothing after the sheet closed";
  settled().save(fs::temp_directory_path() / "korvale_desktop_palette_after_sheet.ppm");
  x_->key(XK_Escape);
}

// The usage chip pressed, then the settings sheet opened and closed: the
// keys go back to the usage panel they were in, and Escape there gives them
// to the canvas the user was on, not to the chip (whose Enter would open the
// panel again): Tab selects the terminal, Enter enters it, and what is typed
// reaches its shell.
TEST_F(Keyboard, AfterASheetTheKeysGoBackToTheCanvasNotToTheChipPressedBefore) {
  ASSERT_NO_FATAL_FAILURE(start_desktop());
  settled(3s);
  auto doc = add_terminal(200, 120);
  ASSERT_TRUE(doc) << "no terminal was placed";
  const model::StoredNode node = doc->nodes.back();
  ASSERT_TRUE(test_support::wait_until([&] { return host_runs(peer(node.id)); }, 60s));
  x_->key(XK_Escape, {XK_Shift_L});
  const ScreenPoint empty = area_point(900, 500);
  x_->click(empty.x, empty.y);
  x_->key(XK_Escape);  // nothing selected
  const e2e::Shot canvas = settled();

  // The usage chip, 28 high, 16 in from the canvas's bottom left corner.
  const ScreenPoint corner = area_point(0, 0);
  const int area_height = area_bottom(canvas) - in_window(corner).y;
  const ScreenPoint chip{corner.x + 16 + 20, corner.y + area_height - 16 - 14};
  x_->click(chip.x, chip.y);
  const e2e::Shot panel = settled();
  ASSERT_TRUE(taller_than(changed(canvas, panel), 100)) << "the usage panel did not open";
  ASSERT_NO_FATAL_FAILURE(open_and_close_settings(panel));
  settled();
  x_->key(XK_Escape);
  ASSERT_TRUE(test_support::wait_until([&] { return !taller_than(changed(canvas, x_->shot(window_)), 100); }, 60s))
      << "Escape left the usage panel open";

  x_->key(XK_Tab);
  settled();
  x_->key(XK_Return);
  settled();
  const fs::path mark = home() / "typed-after-sheet";
  x_->type("echo ok > " + mark.string() + "\n");
  EXPECT_TRUE(test_support::wait_until([&] { return fs::exists(mark); }, 60s))
      << "Tab and Enter did not reach the canvas's node";
}

TEST_F(DesktopCanvas, ADoubleClickOnATitleBarRenamesTheNode) {
  ASSERT_NO_FATAL_FAILURE(start_desktop());
  settled(3s);
  auto doc = add_terminal(80, 80);
  ASSERT_TRUE(doc) << "no terminal was placed";
  const model::StoredNode node = doc->nodes.back();
  const ScreenPoint bar = at(*doc, node.x + node.width / 2, node.y + app_core::canvas::hit::kTitleBar / 2);
  settled();
  x_->click(bar.x, bar.y);
  x_->click(bar.x, bar.y);
  settled().save(fs::temp_directory_path() / "korvale_desktop_title_double_click.ppm");
  x_->key(XK_a, {XK_Control_L});
  x_->type("Builds\n");
  EXPECT_TRUE(test_support::wait_until(
      [&] {
        auto now = document();
        const model::StoredNode* n = now ? now->find_node(node.id) : nullptr;
        return n != nullptr && n->title == "Builds";
      },
      60s))
      << "the double click opened no title editor";
}

// Two terminals, the second just added and holding the keys: a click on
// the first one's title bar selects it, Shift and a click on the second's
// adds it, and Ctrl+G groups both.
TEST_F(DesktopCanvas, ShiftAndAClickOnATitleBarAddsTheNodeToTheSelection) {
  ASSERT_NO_FATAL_FAILURE(start_desktop());
  settled(3s);
  ASSERT_TRUE(add_terminal(80, 80)) << "no terminal was placed";
  auto doc = add_terminal(80, 600);
  ASSERT_TRUE(doc) << "no second terminal was placed";
  const model::StoredNode a = doc->nodes[doc->nodes.size() - 2];
  const model::StoredNode b = doc->nodes.back();
  // Both in view: a click on the empty canvas right of them gives it the
  // keys, Ctrl+1 fits them, and the canvas file keeps that camera.
  const ScreenPoint empty = area_point(1100, 300);
  x_->click(empty.x, empty.y);
  settled();
  x_->key(XK_1, {XK_Control_L});
  ASSERT_TRUE(test_support::wait_until([&] { return (doc = document()) && doc->viewport.zoom < 0.99f; }, 30s))
      << "Ctrl+1 fitted nothing";
  const auto bar = [&](const model::StoredNode& n) {
    return at(*doc, n.x + n.width / 2, n.y + app_core::canvas::hit::kTitleBar / 2);
  };
  settled();
  x_->click(bar(a).x, bar(a).y);
  settled();
  x_->hold(XK_Shift_L, true);
  x_->click(bar(b).x, bar(b).y);
  x_->hold(XK_Shift_L, false);
  settled().save(fs::temp_directory_path() / "korvale_desktop_title_shift_click.ppm");
  x_->key(XK_g, {XK_Control_L});
  EXPECT_TRUE(test_support::wait_until(
      [&] {
        const auto now = document();
        if (!now || now->groups.size() != 1) return false;
        auto members = now->groups[0].members;
        std::ranges::sort(members);
        return members == std::vector<NodeId>{a.id, b.id};
      },
      30s))
      << "Shift and a click on the second title bar did not add it to the selection";
}

}  // namespace
