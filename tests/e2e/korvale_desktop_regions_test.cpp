// The window's regions in the real desktop. F6 and Shift+F6: from the
// empty canvas the keyboard goes to the welcome card, the tool bar, the
// usage chip and the sidebar, and back to the canvas; where the keyboard's
// ring appeared against the canvas holding the keyboard tells which region
// has it. The sidebar's foot: Help hands the shipped guide to a stand-in
// xdg-open, Remote project and Attach a machine open their dialog.
#include "platform/text/lines.h"
// Last: it brings in Xlib.
#include "desktop_canvas.h"

namespace {

using namespace desktop_e2e;

const char* region_shots() { return std::getenv("KORVALE_E2E_SHOTS"); }

class Regions : public DesktopCanvas {
 protected:
  fs::path bin() const { return dir_.path() / "bin"; }
  fs::path opened() const { return dir_.path() / "xdg-open.calls"; }

  void SetUp() override {
    DesktopCanvas::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    test_support::write_file(bin() / "xdg-open", fmt::format("#!/bin/sh\nprintf '%s\\n' \"$*\" >> {}\n",
                                                             text::shell_quoted(opened().string())));
    fs::permissions(bin() / "xdg-open", fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    extra_env_.push_back("PATH=" + bin().string() + ":" + (path ? path : "/usr/bin:/bin"));
  }
  std::vector<std::string> calls() {
    std::vector<std::string> out;
    const std::string recorded = test_support::read_text(opened());
    for (std::string_view line : text::lines(recorded)) out.emplace_back(line);
    return out;
  }
  // A button of the sidebar's foot, `up` pixels above the sidebar's bottom
  // edge (the foot's 8-pixel padding, buttons 28 high and 2 apart).
  ScreenPoint foot_button(const e2e::Shot& shot, int up) {
    const auto [wx, wy] = x_->origin(window_);
    return {wx + 100, wy + area_bottom(shot) - up};
  }

  // Which region the change from `base` lies in.
  std::string region_of(const std::optional<Box>& box, const e2e::Shot& shot) const {
    if (!box) return "canvas";
    const int sidebar = static_cast<int>(wb::kSidebarWidth);
    const int area_top = static_cast<int>(wb::kTitleBarHeight);
    const int bottom = area_bottom(shot);
    const int middle_x = sidebar + (shot.width - sidebar) / 2;
    // The region's first control shows the keyboard's ring; the card is
    // 520 wide and the tool bar narrower, both centred on the canvas.
    const bool centred = box->left >= middle_x - 270 && box->right <= middle_x + 270;
    if (box->right <= sidebar + 1) return "sidebar";
    if (box->left < sidebar) return "more than one region";
    if (box->bottom > bottom - 80) {
      if (box->left < sidebar + 120) return "usage chip";
      if (centred) return "toolbar";
      return "somewhere at the bottom";
    }
    if (centred && box->top > area_top) return "welcome card";
    return "somewhere on the canvas";
  }
  // The box of the pixels that turned a clear colour since `base`: the
  // keyboard's ring is drawn in the accent colour, while the rest of the
  // window keeps changing in greys (the welcome card's "Check again" reads
  // "Checking…" each time the desktop looks for the agent programs again,
  // as it does a few times after it starts).
  static std::optional<Box> ring(const e2e::Shot& base, const e2e::Shot& shot, const Box& within) {
    std::optional<Box> box;
    for (int y = std::max(within.top, 0); y < std::min({within.bottom, base.height, shot.height}); ++y) {
      for (int x = std::max(within.left, 0); x < std::min({within.right, base.width, shot.width}); ++x) {
        const uint32_t now = shot.at(x, y);
        if (now == base.at(x, y) || !e2e::coloured(now)) continue;
        if (!box) box = Box{x, y, x + 1, y + 1};
        box->left = std::min(box->left, x);
        box->top = std::min(box->top, y);
        box->right = std::max(box->right, x + 1);
        box->bottom = std::max(box->bottom, y + 1);
      }
    }
    return box;
  }
  std::string press(KeySym key, std::initializer_list<KeySym> modifiers, const e2e::Shot& base, int n) {
    x_->key(key, modifiers);
    const e2e::Shot shot = settled();
    if (region_shots()) write_ppm(shot, fs::path(region_shots()) / ("regions-" + std::to_string(n) + ".ppm"));
    // The title bar and the status bar say nothing of the keyboard.
    const Box window_body{0, static_cast<int>(wb::kTitleBarHeight), shot.width, area_bottom(shot)};
    return region_of(ring(base, shot, window_body), shot);
  }
};

TEST_F(Regions, F6AndShiftF6CycleThroughEveryRegionOnShow) {
  ASSERT_NO_FATAL_FAILURE(start_desktop());
  // Left of the welcome card: the canvas takes the keyboard.
  const ScreenPoint empty = area_point(40, 300);
  x_->click(empty.x, empty.y);
  const e2e::Shot base = settled();
  std::vector<std::string> forward;
  for (int i = 0; i < 5; ++i) forward.push_back(press(XK_F6, {}, base, i));
  EXPECT_EQ(forward, (std::vector<std::string>{"welcome card", "toolbar", "usage chip", "sidebar", "canvas"}));
  std::vector<std::string> back;
  for (int i = 0; i < 2; ++i) back.push_back(press(XK_F6, {XK_Shift_L}, base, 5 + i));
  EXPECT_EQ(back, (std::vector<std::string>{"sidebar", "usage chip"}));
}

TEST_F(Regions, TheSidebarFootOpensTheManualAndTheRemoteDialogs) {
  ASSERT_NO_FATAL_FAILURE(start_desktop());
  const e2e::Shot shot = settled();
  if (region_shots()) write_ppm(shot, fs::path(region_shots()) / "sidebar-foot.ppm");
  const uint32_t corner = empty_corner();
  // From the bottom: Attach a machine, Remote project, Add project (4
  // pixels more above it), Help.
  const ScreenPoint attach = foot_button(shot, 8 + 14);
  const ScreenPoint remote = foot_button(shot, 8 + 28 + 2 + 14);
  const ScreenPoint help = foot_button(shot, 8 + 3 * 28 + 3 * 2 + 4 + 14);

  x_->click(help.x, help.y);
  ASSERT_TRUE(test_support::wait_until([&] { return calls().size() == 1; }, 60s)) << "Help opened nothing";
  EXPECT_EQ(calls()[0], "file://" + (fs::path(program()).parent_path() / "docs" / "index.html").string());

  for (const ScreenPoint button : {remote, attach}) {
    x_->click(button.x, button.y);
    ASSERT_TRUE(test_support::wait_until([&] { return asking(corner); }, 60s)) << "no dialog";
    if (region_shots()) write_ppm(settled(), fs::path(region_shots()) / "sidebar-foot-dialog.ppm");
    x_->key(XK_Escape);
    ASSERT_TRUE(test_support::wait_until([&] { return !asking(corner); }, 60s)) << "Escape left the dialog";
  }
}

}  // namespace
