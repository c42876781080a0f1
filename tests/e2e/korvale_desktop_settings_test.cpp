// The settings sheet of the real desktop: Ctrl+, opens it, and a click on
// "Reduce motion" (Space on it) rewrites settings.json whole: all nine members, a member
// of another name gone and the lenient ones normalised.
#include "desktop_canvas.h"

namespace {

using namespace desktop_e2e;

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

  x_->key(XK_comma, {XK_Control_L});
  const e2e::Shot open = settled();
  const char* keep = std::getenv("KORVALE_E2E_SHOTS");
  if (keep) write_ppm(open, fs::path(keep) / "settings-open.ppm");
  // The sheet, 560 wide, stands in the middle of the window.
  const auto box = changed(before, open);
  ASSERT_TRUE(box.has_value()) << "nothing drawn for the settings sheet";
  EXPECT_NE(test_support::read_text(state() / "settings.json").find("unknown_member"), std::string::npos)
      << "opening writes nothing";

  // From the opened sheet: the restart button, the two layer choices, then
  // "Reduce motion" (the headless sheet test keeps this order), clicked
  // with Space.
  for (int i = 0; i < 4; ++i) x_->key(XK_Tab);
  x_->key(XK_space);
  ASSERT_TRUE(test_support::wait_until(
      [&] { return test_support::read_text(state() / "settings.json") == kWritten; }, 60s))
      << test_support::read_text(state() / "settings.json");
  if (keep) write_ppm(settled(), fs::path(keep) / "settings-reduced.ppm");
}

}  // namespace
