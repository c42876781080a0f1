// The while-you-were-away card of the real desktop: a shell that ended
// while the user was away (its desktop's last moment of presence, the
// "last-active" file, ten minutes back) is told in the card at the canvas's
// top-left corner after the desktop starts again, and Dismiss takes the
// card away. Without an absence no card shows.
#include "desktop_canvas.h"

namespace {

using namespace desktop_e2e;

// The card: 50 below the canvas area's top, 16 in, 380 wide; its first
// rows are the title and the agent's name. Its left strip, up to the
// terminal that the test adds at 60, shows nothing else.
constexpr float kCardLeft = 16, kCardTop = 50, kCardWidth = 380, kCardRows = 60, kStrip = 40;

class Away : public DesktopCanvas {
 protected:
  // Pixels of the card's fill in the left strip of its top rows: the
  // card's colour read once it shows (inside its padding), counted again
  // later.
  size_t card_pixels(uint32_t fill) {
    const e2e::Shot s = x_->shot(window_);
    const ScreenPoint a = in_window(area_point(kCardLeft, kCardTop));
    const ScreenPoint b = in_window(area_point(kCardLeft + kStrip, kCardTop + kCardRows));
    return s.count(a.x, a.y, b.x, b.y, [&](uint32_t p) { return p == fill; });
  }
  uint32_t padding_pixel() {
    const ScreenPoint p = in_window(area_point(kCardLeft + 5, kCardTop + 5));
    return x_->shot(window_).at(p.x, p.y);
  }
};

TEST_F(Away, AShellThatEndedWhileTheUserWasAwayIsToldInTheCardUntilDismissed) {
  ASSERT_NO_FATAL_FAILURE(start_desktop());
  std::optional<RunningTerminal> running;
  ASSERT_NO_FATAL_FAILURE(add_running_terminal(60, 60, running));
  const uint32_t empty = padding_pixel();
  ASSERT_NO_FATAL_FAILURE(enter(running->doc, running->node));
  x_->type("exit\n");
  ASSERT_TRUE(test_support::wait_until([&] { return !host_runs(peer(running->node.id)); }, 60s))
      << "the shell did not end";
  // Present all along: nothing to tell.
  settled(1500ms);
  EXPECT_EQ(padding_pixel(), empty) << "a card without an absence";
  stop_desktop();

  // Back after ten minutes away.
  const auto now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  test_support::write_file(state() / "last-active", std::to_string(now_ms - 10 * 60 * 1000));
  ASSERT_NO_FATAL_FAILURE(start_desktop());
  uint32_t fill = empty;
  ASSERT_TRUE(test_support::wait_until(
      [&] {
        fill = padding_pixel();
        return fill != empty && card_pixels(fill) > 1000;
      },
      60s))
      << "no card at the canvas's top-left corner";
  const e2e::Shot shown = settled();
  if (const char* keep = std::getenv("KORVALE_E2E_SHOTS")) write_ppm(shown, fs::path(keep) / "away-card.ppm");
  // Its title and the shell's line: text in the card's rows.
  const ScreenPoint a = in_window(area_point(kCardLeft + 12, kCardTop + 12));
  const ScreenPoint b = in_window(area_point(kCardLeft + 260, kCardTop + kCardRows));
  EXPECT_GT(shown.count(a.x, a.y, b.x, b.y, [&](uint32_t p) { return p != fill; }), 300u) << "the card says nothing";

  // Dismiss stands at the title row's right end.
  const ScreenPoint dismiss = area_point(kCardLeft + kCardWidth - 12 - 28, kCardTop + 12 + 8);
  x_->click(dismiss.x, dismiss.y);
  EXPECT_TRUE(test_support::wait_until([&] { return card_pixels(fill) < 50; }, 30s)) << "Dismiss left the card";
}

}  // namespace
