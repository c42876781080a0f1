// Headless test surface: an app on a fake clock, windows driven by
// synthetic input, the element tree as JSON and frames drawn by SDL's
// software renderer.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/gui/app.h"
#include "platform/gui/testing/element_dump.h"
#include "platform/gui/testing/headless_platform.h"
#include "platform/gui/testing/pixels.h"
#include "platform/gui/window.h"

namespace gui::testing {

class TestWindow;

class TestApp {
 public:
  TestApp();
  ~TestApp();
  App& app() { return *app_; }
  HeadlessPlatform& platform() { return *platform_; }
  FakeClock& clock() { return platform_->fake_clock(); }

  // Moves the clock, runs the timers that came due in order, and draws.
  void advance(Duration d);
  // Runs posted work, background work and due timers until nothing is left,
  // then draws what changed.
  void run_until_parked();

  TestWindow open_window(Size size, std::function<AnyView(Window&, App&)> build_root);

 private:
  std::unique_ptr<HeadlessPlatform> platform_;
  std::unique_ptr<App> app_;
};

class TestWindow {
 public:
  TestWindow(TestApp& app, Window& window, HeadlessWindow& platform_window)
      : app_(&app), window_(&window), platform_window_(&platform_window) {}
  Window& window() { return *window_; }
  HeadlessWindow& platform_window() { return *platform_window_; }

  // Each event is followed by run_until_parked(), so the next frame is drawn.
  void click(std::string_view selector, MouseButton button = MouseButton::Left);
  void click(Point p, MouseButton button = MouseButton::Left, int clicks = 1, Modifiers mods = {});
  void mouse_down(Point p, MouseButton button = MouseButton::Left);
  void mouse_up(Point p, MouseButton button = MouseButton::Left);
  void move(Point p);
  void drag(Point from, Point to);
  void wheel(Point p, Point delta, bool in_lines = true, Modifiers mods = {});
  // "ctrl-shift-p", through the window's real key bindings.
  void key(std::string_view keystroke);
  void type(std::string_view text);
  // Input-method composition with its cursor in characters (-1: at the end).
  void compose(std::string text, int cursor = -1, int selection = 0);
  void commit(std::string text);
  void drop_files(Point p, std::vector<std::string> paths);
  void resize(Size s);
  // The user asks to close the window (title bar button, window manager).
  void close_request();

  std::string dump_json() const { return testing::dump_json(*window_); }
  std::optional<NodeInfo> find(std::string_view selector) const { return testing::find(*window_, selector); }
  std::optional<NodeInfo> find(Role role, std::string_view name) const { return testing::find(*window_, role, name); }
  PixelBuffer render();
  std::expected<void, std::string> render_png(const std::filesystem::path& path);

 private:
  void send(const PlatformInput& in);
  TestApp* app_;
  Window* window_;
  HeadlessWindow* platform_window_;
};

// Compares a frame with a golden PNG: each channel may differ by up to
// `channel_tolerance` on at most `max_fraction` of the pixels. With the
// environment variable KORVALE_UPDATE_GOLDENS=1 the golden is rewritten
// instead. A failure writes "<golden>.actual.png" and "<golden>.diff.png"
// into the test's temporary directory and says where.
std::expected<void, std::string> match_golden(const PixelBuffer& actual, const std::filesystem::path& golden,
                                              int channel_tolerance = 2, double max_fraction = 0.002);

// The folder of the source tree (KORVALE_TEST_SOURCE_DIR), for testdata.
std::filesystem::path source_dir();

// Makes the fonts in `folder` known to fontconfig for the rest of the
// process, as if the machine had them installed, so that a fallback test
// does not depend on the fonts of the machine it runs on:
//
//   ASSERT_TRUE(add_machine_fonts(source_dir() / "src/platform/gui/testdata/fallback"));
bool add_machine_fonts(const std::filesystem::path& folder);

}  // namespace gui::testing
