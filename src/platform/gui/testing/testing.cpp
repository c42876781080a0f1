/*
 * Drives an app without a display: input is injected as platform events, time moves only when a
 * test moves it, and frames are drawn on demand. `run_until_parked()` is the hinge; input,
 * resizing, closing and clock moves end in it, so a test sees settled state after each call.
 * `advance()` alternates it with clock steps. Rendered frames go to `match_golden()`, which either
 * compares them with a stored PNG or rewrites that PNG.
 */
#include "platform/gui/testing/testing.h"

#include <fontconfig/fontconfig.h>

#include "platform/text/utf8.h"

#include <cmath>
#include <cstdlib>

namespace gui::testing {

TestApp::TestApp() : platform_(std::make_unique<HeadlessPlatform>()), app_(std::make_unique<App>(*platform_, true)) {}

// The app holds a reference to the platform, so it has to go first.
TestApp::~TestApp() { app_.reset(); }

// The next deadline is asked for again after each run, so a timer that rearms itself is seen. With
// the clock at 0, `advance(10)` and a timer repeating every 4, the clock stops at 4, 8 and then
// 10.
void TestApp::advance(Duration d) {
  // Fire timers one deadline at a time so that each sees its own time.
  TimePoint target = clock().now() + d;
  for (;;) {
    run_until_parked();
    auto next = app_->foreground().next_deadline();
    if (!next || *next > target) break;
    // An overdue deadline must not turn the clock back.
    if (*next > clock().now()) clock().set(*next);
  }
  clock().set(target);
  run_until_parked();
}

void TestApp::run_until_parked() {
  // The cap ends the loop for work that keeps reposting itself or a window that is dirty after
  // every draw.
  for (int round = 0; round < 1000; ++round) {
    bool ran = false;
    app_->batch([&] {
      // `|=` does not short-circuit, so both queues run in every round.
      ran |= app_->foreground().run_ready();
      ran |= app_->background().drain();
    });
    bool dirty = false;
    for (Window* w : app_->windows()) dirty |= w->dirty();
    if (dirty) {
      app_->tick();
      // Drawing may post new work, so a drawn frame earns another round.
      ran = true;
    }
    if (!ran) break;
  }
  // One frame for running animations: the fake clock does not move here,
  // so more frames would show the same thing.
  bool animating = false;
  for (Window* w : app_->windows()) animating |= w->animating();
  if (animating) app_->tick();
}

TestWindow TestApp::open_window(Size size, std::function<AnyView(Window&, App&)> build_root) {
  WindowOptions options;
  options.size = size;
  Window& w = app_->open_window(options, std::move(build_root));
  // The cast relies on the app having been built on a `HeadlessPlatform`. The first frame is drawn
  // before the handle is returned, so selectors can be looked up at once. The handle owns nothing
  // and must not outlive the app.
  auto* pw = dynamic_cast<HeadlessWindow*>(&w.platform_window());
  run_until_parked();
  return TestWindow(*this, w, *pw);
}

void TestWindow::send(const PlatformInput& in) {
  window_->handle_input(in);
  app_->run_until_parked();
}

// A selector without a match sends no event and is reported on stderr alone, so the test notices
// only through its later checks.
void TestWindow::click(std::string_view selector, MouseButton button) {
  auto node = testing::find(*window_, selector);
  if (!node) {
    std::fprintf(stderr, "click: nothing matches %.*s\n", static_cast<int>(selector.size()), selector.data());
    return;
  }
  click(node->bounds.center(), button);
}

// The move comes first so that hover state is settled before the press. A double click is one down
// and up pair carrying `clicks` = 2, not two pairs.
void TestWindow::click(Point p, MouseButton button, int clicks, Modifiers mods) {
  send(MouseMoveEvent{p, std::nullopt, mods});
  send(MouseDownEvent{button, p, mods, clicks});
  send(MouseUpEvent{button, p, mods, clicks});
}

void TestWindow::mouse_down(Point p, MouseButton button) { send(MouseDownEvent{button, p, {}, 1}); }
void TestWindow::mouse_up(Point p, MouseButton button) { send(MouseUpEvent{button, p, {}, 1}); }
void TestWindow::move(Point p) { send(MouseMoveEvent{p, std::nullopt, {}}); }

void TestWindow::drag(Point from, Point to) {
  send(MouseMoveEvent{from, std::nullopt, {}});
  send(MouseDownEvent{MouseButton::Left, from, {}, 1});
  // Four moves with the button held: from x 0 to 100 they land on 25, 50, 75 and 100, so the
  // target sees the pointer before the release.
  for (int i = 1; i <= 4; ++i) {
    float t = static_cast<float>(i) / 4;
    send(MouseMoveEvent{{from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t}, MouseButton::Left, {}});
  }
  send(MouseUpEvent{MouseButton::Left, to, {}, 1});
}

void TestWindow::wheel(Point p, Point delta, bool in_lines, Modifiers mods) {
  send(ScrollWheelEvent{p, delta, in_lines, mods});
}

// Sends no text event, unlike `type()`, so what it tests is key handling.
void TestWindow::key(std::string_view keystroke) {
  auto ks = Keystroke::parse(keystroke);
  if (!ks) {
    std::fprintf(stderr, "key: %s\n", ks.error().text().c_str());
    return;
  }
  send(KeyDownEvent{*ks, false});
  send(KeyUpEvent{*ks});
}

void TestWindow::type(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    // One code point at a time: a two-byte character makes one key press, not two.
    const size_t n = text::decode(text, i).length;
    std::string ch(text.substr(i, n));
    Keystroke ks;
    ks.key = ch == " " ? "space" : ch;
    ks.key_char = ch;
    send(KeyDownEvent{ks, false});
    send(TextInputEvent{ch});
    send(KeyUpEvent{ks});
    i += n;
  }
}

void TestWindow::compose(std::string text, int cursor, int selection) {
  // Counted before `text` is moved from. The count is in characters, so two three-byte characters
  // with cursor -1 put it at 2, not 6.
  const int chars = static_cast<int>(text::char_count(text));
  send(TextEditingEvent{std::move(text), cursor < 0 ? chars : cursor, selection});
}

void TestWindow::commit(std::string text) { send(TextInputEvent{std::move(text)}); }

void TestWindow::drop_files(Point p, std::vector<std::string> paths) { send(FileDropEvent{p, std::move(paths)}); }

void TestWindow::close_request() {
  auto& pw = *platform_window_;
  // A window without a handler agrees to close; a handler returning false keeps it open and
  // `on_closed` is not called.
  if (!pw.on_should_close || pw.on_should_close()) {
    if (pw.on_closed) pw.on_closed();
  }
  app_->run_until_parked();
}

void TestWindow::resize(Size s) {
  platform_window_->resize(s);
  app_->run_until_parked();
}

PixelBuffer TestWindow::render() {
  // Settles first so that the scene matches the current state. Fractional sizes are cut to whole
  // pixels below.
  app_->run_until_parked();
  Size s = window_->size();
  return render_scene_software(window_->scene(), app_->app().text_system(), static_cast<int>(s.width),
                               static_cast<int>(s.height));
}

std::expected<void, std::string> TestWindow::render_png(const std::filesystem::path& path) {
  return save_png(render(), path);
}

std::filesystem::path source_dir() {
  const char* d = std::getenv("KORVALE_TEST_SOURCE_DIR");
  return d ? std::filesystem::path(d) : std::filesystem::current_path();
}

// Call it before the first lookup of the characters concerned: a `TextSystem` remembers its
// fallback result per character, misses included.
bool add_machine_fonts(const std::filesystem::path& folder) {
  if (FcInit() != FcTrue) return false;
  return FcConfigAppFontAddDir(nullptr, reinterpret_cast<const FcChar8*>(folder.c_str())) == FcTrue;
}

std::expected<void, std::string> match_golden(const PixelBuffer& actual, const std::filesystem::path& golden,
                                              int channel_tolerance, double max_fraction) {
  const char* update = std::getenv("KORVALE_UPDATE_GOLDENS");
  if (update && std::string(update) == "1") {
    std::filesystem::create_directories(golden.parent_path());
    return save_png(actual, golden);
  }
  auto expected = load_png(golden);
  if (!expected) {
    return std::unexpected("no golden " + golden.string() + " (" + expected.error() +
                           "); run with KORVALE_UPDATE_GOLDENS=1 to write it");
  }
  // The loop below indexes both images with one counter, so the sizes must agree first.
  if (expected->width != actual.width || expected->height != actual.height) {
    return std::unexpected("size differs from " + golden.string());
  }
  size_t bad = 0;
  PixelBuffer diff = actual;
  for (size_t i = 0; i < actual.pixels.size(); ++i) {
    uint32_t a = actual.pixels[i], e = expected->pixels[i];
    int worst = 0;
    // A pixel is judged by its worst channel. At tolerance 2, 0x80 against 0x83 in one channel is
    // enough to count it as bad.
    for (int shift = 0; shift < 32; shift += 8) {
      worst = std::max(worst, std::abs(static_cast<int>((a >> shift) & 0xff) - static_cast<int>((e >> shift) & 0xff)));
    }
    if (worst > channel_tolerance) {
      ++bad;
      diff.pixels[i] = 0xffff00ffu;
    } else {
      // Matching pixels are dimmed to a quarter so the magenta ones stand out; the mask removes
      // bits shifted in from the neighbouring channel.
      diff.pixels[i] = 0xff000000u | ((a >> 2) & 0x003f3f3fu);
    }
  }
  // A 100 by 100 frame at 0.002 may have 20 bad pixels; the 21st fails it.
  if (static_cast<double>(bad) <= max_fraction * static_cast<double>(actual.pixels.size())) return {};
  const char* tmp = std::getenv("TMPDIR");
  std::filesystem::path out = std::filesystem::path(tmp ? tmp : "/tmp") / golden.filename();
  (void)save_png(actual, out.string() + ".actual.png");
  (void)save_png(diff, out.string() + ".diff.png");
  return std::unexpected(std::to_string(bad) + " pixels differ from " + golden.string() + "; see " + out.string() +
                         ".actual.png and .diff.png");
}

}  // namespace gui::testing
