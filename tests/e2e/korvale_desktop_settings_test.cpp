// The settings sheet of the real desktop: Ctrl+, opens it, and a click on
// "Reduce motion" rewrites settings.json whole: all nine members, a member
// of another name gone and the lenient ones normalised.
#include "desktop_canvas.h"

namespace {

using namespace desktop_e2e;

// Where "Reduce motion" sits in the desktop's 1440 by 900 window while the
// sheet is open on a data folder given by --state-dir; the headless sheet
// test SettingsSheetLayout.ReduceMotionSitsWhereTheDesktopTestClicksIt
// keeps this place true.
constexpr int kWindowWidth = 1440;
constexpr int kWindowHeight = 900;
constexpr int kReduceMotionX = REDUCE_MOTION_X;
constexpr int kReduceMotionY = REDUCE_MOTION_Y;

constexpr std::string_view kWritten = R"({
  "layers_beside_project": false,
  "reduced_motion": true,
  "sidebar_width": null,
  "sidebar_hidden": false,
  "note": {
    "text_size": null,
    "mono": false,
    "text_color": null,
    "background": null
  },
  "minimap": "auto",
  "usage_stats": {
    "enabled": false,
    "raw_days": 7,
    "daily_days": 7
  },
  "codex_linux_bridge_used": false,
  "codex_linux_listeners_noticed": false
})";

TEST_F(DesktopCanvas, CtrlCommaOpensSettingsAndReduceMotionRewritesTheWholeFile) {
  write_settings(state(), R"({"minimap": "OFF", "usage_stats": {"raw_days": 5, "daily_days": 3, "kept": 1},
                              "unknown_member": [1, {"a": 2}]})");
  ASSERT_NO_FATAL_FAILURE(start_desktop());
  const ScreenPoint empty = area_point(40, 400);
  x_->click(empty.x, empty.y);  // the canvas takes the keyboard
  const e2e::Shot before = settled();
  ASSERT_EQ(before.width, kWindowWidth);
  ASSERT_EQ(before.height, kWindowHeight);

  x_->key(XK_comma, {XK_Control_L});
  const e2e::Shot open = settled();
  const char* keep = std::getenv("KORVALE_E2E_SHOTS");
  if (keep) write_ppm(open, fs::path(keep) / "settings-open.ppm");
  // The sheet, 560 wide, stands in the middle of the window.
  const auto box = changed(before, open);
  ASSERT_TRUE(box.has_value()) << "nothing drawn for the settings sheet";
  EXPECT_NE(open.at(kWindowWidth / 2, kWindowHeight / 2), before.at(kWindowWidth / 2, kWindowHeight / 2));
  EXPECT_NE(test_support::read_text(state() / "settings.json").find("unknown_member"), std::string::npos)
      << "opening writes nothing";

  const auto [wx, wy] = x_->origin(window_);
  x_->click(wx + kReduceMotionX, wy + kReduceMotionY);
  ASSERT_TRUE(test_support::wait_until(
      [&] { return test_support::read_text(state() / "settings.json") == kWritten; }, 60s))
      << test_support::read_text(state() / "settings.json");
  if (keep) write_ppm(settled(), fs::path(keep) / "settings-reduced.ppm");
}

}  // namespace
