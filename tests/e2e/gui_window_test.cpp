// A real window: Xvfb, gui-gallery, a Tab press through XTest and a look at
// the pixels where the focus ring must be.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <link.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/gui/sdl_platform.h"
#include "platform/gui/testing/pixels.h"
#include "platform/gui/window.h"
#include "test_support/test_support.h"
#include "ui_kit/color.h"
#include "ui_kit/text_field.h"
#include "ui_tokens/palette.h"

#include <SDL.h>

#include "x_display.h"

// Last: Xlib defines macros (None, Bool, Status) that clash with C++ names.
#include "x_input.h"

extern char** environ;

// SDL opens a D-Bus connection for input methods that lives as long as the
// process; its buffers are not ours to free.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\nleak:libfontconfig.so\n"; }

namespace {

using Clock = std::chrono::steady_clock;
using e2e::Child;
using e2e::Shot;
using e2e::read_line;
using e2e::start_xvfb;
using e2e::which;

// SDL and the GL loader open and close libraries of their own (the GL
// driver among them) while the process runs. Memory such a library keeps
// after it is closed shows in the leak report as "<unknown module>", which
// no suppression can match; pinned, the report names the library.
void pin_loaded_libraries() {
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void*) {
        if (info->dlpi_name && *info->dlpi_name) (void)dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
        return 0;
      },
      nullptr);
}

Window find_window(Display* d, Window w, const std::string& name) {
  char* wm_name = nullptr;
  if (XFetchName(d, w, &wm_name) && wm_name) {
    bool match = name == wm_name;
    XFree(wm_name);
    if (match) return w;
  }
  Window root, parent, *kids = nullptr;
  unsigned n = 0;
  if (!XQueryTree(d, w, &root, &parent, &kids, &n)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < n && !found; ++i) found = find_window(d, kids[i], name);
  if (kids) XFree(kids);
  return found;
}

bool near_colour(uint32_t px, gui::Rgba c, int tol = 24) {
  return std::abs(int((px >> 16) & 0xff) - c.r) <= tol && std::abs(int((px >> 8) & 0xff) - c.g) <= tol &&
         std::abs(int(px & 0xff) - c.b) <= tol;
}

// Presses a key through XTest when the library is there, else sends the
// key events to the window directly.
void press_key(Display* d, Window w, KeySym sym) {
  KeyCode code = XKeysymToKeycode(d, sym);
  using FakeKey = int (*)(Display*, unsigned, int, unsigned long);
  static void* xtst = std::getenv("KORVALE_TEST_NO_XTEST") ? nullptr : dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);
  auto fake = xtst ? reinterpret_cast<FakeKey>(dlsym(xtst, "XTestFakeKeyEvent")) : nullptr;
  if (fake) {
    fake(d, code, True, 0);
    fake(d, code, False, 0);
  } else {
    XKeyEvent e{};
    e.display = d;
    e.window = w;
    e.root = DefaultRootWindow(d);
    e.same_screen = True;
    e.keycode = code;
    e.type = KeyPress;
    XSendEvent(d, w, True, KeyPressMask, reinterpret_cast<XEvent*>(&e));
    e.type = KeyRelease;
    XSendEvent(d, w, True, KeyReleaseMask, reinterpret_cast<XEvent*>(&e));
  }
  XFlush(d);
}

TEST(GuiWindow, TabShowsTheFocusRingOnTheFirstControl) {
  auto xvfb = which("Xvfb");
  if (!xvfb) GTEST_SKIP() << "Xvfb is not installed";
  const char* gallery_path = std::getenv("KORVALE_GUI_GALLERY");
  ASSERT_TRUE(gallery_path) << "KORVALE_GUI_GALLERY names the gui-gallery program";
  Child server;
  auto started = start_xvfb(server, *xvfb);
  ASSERT_TRUE(started) << "Xvfb did not start";
  std::string display = *started;

  int out[2];
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  Child app;
  ASSERT_TRUE(app.start(
      {gallery_path, "--print-layout"},
      {"DISPLAY=" + display, "SDL_RENDER_DRIVER=software", "ASAN_OPTIONS=detect_leaks=0", "SDL_AUDIODRIVER=dummy"},
      out[1]));
  ::close(out[1]);
  // Log lines may come first; the layout is the line that starts with "{".
  std::optional<std::string> layout;
  for (int i = 0; i < 20; ++i) {
    layout = read_line(out[0], std::chrono::seconds(30));
    if (!layout || layout->starts_with("{")) break;
  }
  ::close(out[0]);
  ASSERT_TRUE(layout) << "gui-gallery printed no layout";
  // {"primary":[x,y,w,h],...}
  float x = 0, y = 0, w = 0, h = 0;
  ASSERT_EQ(std::sscanf(layout->c_str(), "{\"dark-primary\":[%f,%f,%f,%f]", &x, &y, &w, &h), 4) << *layout;

  Display* d = XOpenDisplay(display.c_str());
  ASSERT_TRUE(d);
  Window win = 0;
  for (auto deadline = Clock::now() + std::chrono::seconds(20); !win && Clock::now() < deadline;) {
    win = find_window(d, DefaultRootWindow(d), "Korvale gallery");
    if (!win) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_NE(win, 0u) << "no window named Korvale gallery";

  auto palette = ui_tokens::Palette::dark();
  gui::Rgba accent = ui_kit::color(palette.accent).to_rgba();
  gui::Rgba base = ui_kit::color(palette.base).to_rgba();
  int probe_x = static_cast<int>(x) - 2, probe_y = static_cast<int>(y + h / 2);

  // Wait for the first frame on screen: the sheet's base colour at the probe.
  Shot before;
  for (auto deadline = Clock::now() + std::chrono::seconds(20); Clock::now() < deadline;) {
    before = e2e::window_shot(d, win);
    if (before.width > probe_x && near_colour(before.at(probe_x, probe_y), base, 4)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_GT(before.width, probe_x);
  EXPECT_TRUE(near_colour(before.at(probe_x, probe_y), base, 4)) << std::hex << before.at(probe_x, probe_y);

  XSetInputFocus(d, win, RevertToParent, CurrentTime);
  XWarpPointer(d, None, win, 0, 0, 0, 0, 700, 340);  // away from the controls: no hover, no tooltip
  XSync(d, False);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  press_key(d, win, XK_Tab);

  Shot after;
  bool ring = false;
  for (auto deadline = Clock::now() + std::chrono::seconds(10); Clock::now() < deadline && !ring;) {
    after = e2e::window_shot(d, win);
    ring = near_colour(after.at(probe_x, probe_y), accent);
    if (!ring) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const char* tmp = std::getenv("TMPDIR");
  std::string shot_path = std::string(tmp ? tmp : "/tmp") + "/gui_window_test.png";
  std::vector<uint32_t> opaque = after.px;
  for (auto& p : opaque) p |= 0xff000000u;
  (void)gui::save_png({after.width, after.height, std::move(opaque)}, shot_path);
  EXPECT_TRUE(ring) << "no focus ring left of the first control; screenshot in " << shot_path << " pixel " << std::hex
                    << after.at(probe_x, probe_y);
  // Above and below the control the ring is there too; inside, the control's own fill.
  EXPECT_TRUE(near_colour(after.at(static_cast<int>(x + w / 2), static_cast<int>(y) - 2), accent));
  EXPECT_TRUE(near_colour(after.at(static_cast<int>(x + w / 2), static_cast<int>(y + h)), accent));
  EXPECT_TRUE(
      near_colour(after.at(static_cast<int>(x) + 4, probe_y), ui_kit::color(palette.primary_fill).to_rgba(), 4));
  // The second control has no ring.
  EXPECT_FALSE(near_colour(after.at(static_cast<int>(x + w) + 10 - 2, probe_y), accent));
  XCloseDisplay(d);
}

// Owns the CLIPBOARD selection on its own connection and answers with a
// file list, refusing text, as a file manager does after "copy"; or, given
// a text, with that text as UTF8_STRING, as an editor does, or in one of the
// ways other owners answer.
class ClipboardOwner {
 public:
  enum class Answer {
    Utf8,          // the text as UTF8_STRING
    Latin1Only,    // the text as STRING, and no UTF8_STRING
    StopsHalfway,  // starts an incremental transfer and sends nothing more
    Silent,        // answers nothing at all
  };

  explicit ClipboardOwner(const std::string& display, std::optional<std::string> text = std::nullopt,
                          Answer answer = Answer::Utf8)
      : d_(XOpenDisplay(display.c_str())), text_(std::move(text)), answer_(answer) {
    if (!d_) return;
    win_ = XCreateSimpleWindow(d_, DefaultRootWindow(d_), 0, 0, 1, 1, 0, 0, 0);
    clipboard_ = XInternAtom(d_, "CLIPBOARD", False);
    targets_ = XInternAtom(d_, "TARGETS", False);
    uris_ = XInternAtom(d_, "text/uri-list", False);
    utf8_ = XInternAtom(d_, "UTF8_STRING", False);
    incr_ = XInternAtom(d_, "INCR", False);
    XSetSelectionOwner(d_, clipboard_, win_, CurrentTime);
    XSync(d_, False);
    thread_ = std::thread([this] { serve(); });
  }
  ~ClipboardOwner() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (d_) XCloseDisplay(d_);
  }
  bool owns() { return d_ && XGetSelectionOwner(d_, clipboard_) == win_; }

 private:
  void serve() {
    while (!stop_) {
      while (XPending(d_)) {
        XEvent ev;
        XNextEvent(d_, &ev);
        if (ev.type != SelectionRequest || answer_ == Answer::Silent) continue;
        XSelectionRequestEvent& req = ev.xselectionrequest;
        XSelectionEvent reply{};
        reply.type = SelectionNotify;
        reply.display = req.display;
        reply.requestor = req.requestor;
        reply.selection = req.selection;
        reply.target = req.target;
        reply.time = req.time;
        reply.property = req.property;
        const Atom text_form = answer_ == Answer::Latin1Only ? XA_STRING : utf8_;
        if (req.target == targets_) {
          Atom offered[] = {targets_, text_ ? text_form : uris_};
          XChangeProperty(d_, req.requestor, req.property, XA_ATOM, 32, PropModeReplace,
                          reinterpret_cast<unsigned char*>(offered), 2);
        } else if (text_ && req.target == text_form && answer_ == Answer::StopsHalfway) {
          long size = static_cast<long>(text_->size());
          XChangeProperty(d_, req.requestor, req.property, incr_, 32, PropModeReplace,
                          reinterpret_cast<unsigned char*>(&size), 1);
        } else if (text_ && req.target == text_form) {
          XChangeProperty(d_, req.requestor, req.property, text_form, 8, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(text_->data()), static_cast<int>(text_->size()));
        } else if (!text_ && req.target == uris_) {
          const char text[] = "file:///tmp/a%20b.txt\r\nfile:///srv/notes.md\r\n";
          XChangeProperty(d_, req.requestor, req.property, uris_, 8, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(text), sizeof text - 1);
        } else {
          reply.property = None;
        }
        XSendEvent(d_, req.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
        XFlush(d_);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  Display* d_;
  std::optional<std::string> text_;
  Answer answer_;
  ::Window win_ = 0;
  Atom clipboard_ = 0, targets_ = 0, uris_ = 0, utf8_ = 0, incr_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST(GuiWindow, ClipboardFileListComesThroughTheX11Selection) {
  auto xvfb = which("Xvfb");
  if (!xvfb) GTEST_SKIP() << "Xvfb is not installed";
  Child server;
  auto display = start_xvfb(server, *xvfb);
  ASSERT_TRUE(display) << "Xvfb did not start";
  const test_support::ScopedEnv on_display("DISPLAY", *display);
  const test_support::ScopedEnv no_sound("SDL_AUDIODRIVER", "dummy");
  ClipboardOwner owner(*display);
  ASSERT_TRUE(owner.owns());
  auto platform = gui::SdlPlatform::create();
  ASSERT_TRUE(platform) << platform.error().text();
  auto window = (*platform)->open_window({.title = "clipboard", .size = {100, 100}, .hidden = true});
  pin_loaded_libraries();
  auto item = (*platform)->read_clipboard();
  ASSERT_TRUE(item);
  EXPECT_FALSE(item->text);
  EXPECT_EQ(item->paths, (std::vector<std::string>{"/tmp/a b.txt", "/srv/notes.md"}));
  window.reset();
}

// Asks for the CLIPBOARD as UTF8_STRING on a connection of its own, as
// another program pasting would; `pump` runs while it waits, so the owner
// in this process can answer.
std::optional<std::string> clipboard_text_from_outside(const std::string& display, const std::function<void()>& pump) {
  pump();  // the owner's loop turns once: what it wrote reaches the server
  Display* d = XOpenDisplay(display.c_str());
  if (!d) return std::nullopt;
  ::Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  Atom clipboard = XInternAtom(d, "CLIPBOARD", False), utf8 = XInternAtom(d, "UTF8_STRING", False);
  Atom prop = XInternAtom(d, "KORVALE_TEST_PASTE", False);
  XConvertSelection(d, clipboard, utf8, prop, w, CurrentTime);
  XFlush(d);
  std::optional<std::string> out;
  for (auto deadline = Clock::now() + std::chrono::seconds(10); Clock::now() < deadline;) {
    pump();
    XEvent ev;
    if (XCheckTypedWindowEvent(d, w, SelectionNotify, &ev)) {
      if (ev.xselection.property != None) {
        Atom type;
        int format;
        unsigned long n, after;
        unsigned char* data = nullptr;
        XGetWindowProperty(d, w, prop, 0, 1 << 20, True, AnyPropertyType, &type, &format, &n, &after, &data);
        if (data) {
          out = std::string(reinterpret_cast<char*>(data), n);
          XFree(data);
        }
      }
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  XDestroyWindow(d, w);
  XCloseDisplay(d);
  return out;
}

// A view holding one text field, for the clipboard through a real display.
struct FieldView {
  explicit FieldView(gui::Cx<FieldView>& cx) {
    field = cx.create<ui_kit::text_field::TextField>("copy me", 0, ui_tokens::Palette::dark(), 13.f);
  }
  gui::Element render(gui::Window&, gui::Cx<FieldView>&) {
    return gui::block().size_full().padding(8).child(gui::view(field));
  }
  gui::Handle<ui_kit::text_field::TextField> field;
};

void press(gui::Window& w, gui::App& app, const char* keystroke) {
  auto ks = gui::Keystroke::parse(keystroke);
  ASSERT_TRUE(ks) << keystroke;
  w.handle_input(gui::KeyDownEvent{*ks, false});
  w.handle_input(gui::KeyUpEvent{*ks});
  app.tick();
}

TEST(GuiWindow, TextFieldCopiesCutsAndPastesThroughTheRealClipboard) {
  auto xvfb = which("Xvfb");
  if (!xvfb) GTEST_SKIP() << "Xvfb is not installed";
  Child server;
  auto display = start_xvfb(server, *xvfb);
  ASSERT_TRUE(display) << "Xvfb did not start";
  const test_support::ScopedEnv on_display("DISPLAY", *display);
  const test_support::ScopedEnv no_sound("SDL_AUDIODRIVER", "dummy");
  const test_support::ScopedEnv software("SDL_RENDER_DRIVER", "software");
  auto platform = gui::SdlPlatform::create();
  ASSERT_TRUE(platform) << platform.error().text();
  {
    gui::App app(**platform);
    ui_kit::text_field::bind_keys(app);
    auto view = app.create<FieldView>();
    gui::Window& window = app.open_window({.title = "field", .size = {300, 60}, .hidden = true},
                                          [view](gui::Window&, gui::App&) { return gui::AnyView(view); });
    pin_loaded_libraries();
    auto field = view.read(app).field;
    field.read(app).focus_handle.focus(window);
    app.tick();
    auto text = [&] { return field.read(app).state.text; };
    auto pump = [] { SDL_PumpEvents(); };

    press(window, app, "ctrl-c");
    EXPECT_EQ(clipboard_text_from_outside(*display, pump), "copy me");
    press(window, app, "ctrl-x");
    EXPECT_EQ(text(), "");
    EXPECT_EQ(clipboard_text_from_outside(*display, pump), "copy me");
    // This program's own clipboard comes back at once: SDL serves it only
    // while the loop that is waiting for the paste runs.
    press(window, app, "ctrl-v");
    EXPECT_EQ(text(), "copy me");

    ClipboardOwner owner(*display, std::string("pasted\r\nline"));
    ASSERT_TRUE(owner.owns());
    press(window, app, "ctrl-a");
    press(window, app, "ctrl-v");
    EXPECT_EQ(text(), "pasted  line");
  }
}

// A hidden window of the platform on a display of its own, reading the
// clipboard as the desktop does when the user pastes.
class GuiClipboard : public ::testing::Test {
 protected:
  void SetUp() override {
    auto xvfb = which("Xvfb");
    if (!xvfb) GTEST_SKIP() << "Xvfb is not installed";
    auto started = start_xvfb(server_, *xvfb);
    ASSERT_TRUE(started) << "Xvfb did not start";
    display_ = *started;
    ::setenv("DISPLAY", display_.c_str(), 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    auto platform = gui::SdlPlatform::create();
    ASSERT_TRUE(platform) << platform.error().text();
    platform_ = std::move(*platform);
    window_ = platform_->open_window({.title = "clipboard", .size = {100, 100}, .hidden = true});
    pin_loaded_libraries();
  }
  void TearDown() override {
    window_.reset();
    platform_.reset();
  }

  std::optional<std::string> pasted() {
    auto item = platform_->read_clipboard();
    if (!item || !item->text) return std::nullopt;
    return *item->text;
  }

  // Whether some program holds the clipboard.
  bool held() {
    Display* d = XOpenDisplay(display_.c_str());
    if (!d) return false;
    const bool owned = XGetSelectionOwner(d, XInternAtom(d, "CLIPBOARD", False)) != None;
    XCloseDisplay(d);
    return owned;
  }

  Child server_;
  std::string display_;
  std::unique_ptr<gui::SdlPlatform> platform_;
  std::unique_ptr<gui::PlatformWindow> window_;
};

TEST_F(GuiClipboard, TwoMegabytesOfTextFromAnotherProgramArriveWhole) {
  auto xclip = which("xclip");
  ASSERT_TRUE(xclip) << "xclip is not installed (scripts/setup installs it)";
  // Too large for one property: the owner hands it over in pieces.
  std::string text;
  for (int line = 0; text.size() < 2'000'000; ++line) text += "line " + std::to_string(line) + ": grüße, 日本語 \t→\n";
  const std::string file =
      std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/clipboard-" + std::to_string(::getpid());
  {
    std::ofstream out(file, std::ios::binary);
    out << text;
  }
  const int devnull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  Child owner;
  ASSERT_TRUE(
      owner.start({*xclip, "-selection", "clipboard", "-quiet", file}, {"DISPLAY=" + display_}, devnull, devnull));
  ::close(devnull);
  for (auto deadline = Clock::now() + std::chrono::seconds(20); !held() && Clock::now() < deadline;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(held()) << "xclip did not take the clipboard";

  auto got = pasted();
  ASSERT_TRUE(got) << "nothing pasted";
  EXPECT_EQ(got->size(), text.size());
  EXPECT_TRUE(*got == text);
  got = pasted();
  EXPECT_TRUE(got && *got == text) << "the owner finished the first transfer and serves the next";
  ::unlink(file.c_str());
}

TEST_F(GuiClipboard, TextOfferedOnlyAsLatin1ArrivesAsUtf8) {
  ClipboardOwner owner(display_, std::string("caf\xe9 cr\xe8me"), ClipboardOwner::Answer::Latin1Only);
  ASSERT_TRUE(owner.owns());
  EXPECT_EQ(pasted(), "café crème");
}

TEST_F(GuiClipboard, AnOwnerThatStopsAnsweringGivesNothingAndSpoilsNoLaterPaste) {
  for (auto answer : {ClipboardOwner::Answer::Silent, ClipboardOwner::Answer::StopsHalfway}) {
    SCOPED_TRACE(static_cast<int>(answer));
    {
      ClipboardOwner stuck(display_, std::string(300000, 'x'), answer);
      ASSERT_TRUE(stuck.owns());
      EXPECT_EQ(pasted(), std::nullopt);
    }
    ClipboardOwner next(display_, std::string("after"));
    ASSERT_TRUE(next.owns());
    EXPECT_EQ(pasted(), "after");
  }
}

}  // namespace
