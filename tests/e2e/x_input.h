// A window driven as a user drives it: key presses, pointer moves and
// buttons sent through the X server's XTest extension, and the window's
// pixels read back with XGetImage. Include it last: Xlib defines macros
// (None, Bool, Status) that clash with C++ names.
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <sys/types.h>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace e2e {

// A window's pixels, 0xRRGGBB, row by row.
struct Shot {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> px;
  // 0 outside the shot.
  uint32_t at(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return 0;
    return px[size_t(y) * size_t(width) + size_t(x)];
  }
  // How many pixels of the rectangle (window pixels, clipped) pass `test`.
  size_t count(int x0, int y0, int x1, int y1, const std::function<bool(uint32_t)>& test) const {
    size_t n = 0;
    for (int y = std::max(y0, 0); y < std::min(y1, height); ++y) {
      for (int x = std::max(x0, 0); x < std::min(x1, width); ++x) n += test(at(x, y)) ? 1 : 0;
    }
    return n;
  }
  // How often the second most common colour of the rectangle comes: the
  // most common one is the background, a filled shape on it is the next.
  size_t second_colour(int x0, int y0, int x1, int y1) const {
    std::map<uint32_t, size_t> seen;
    for (int y = std::max(y0, 0); y < std::min(y1, height); ++y) {
      for (int x = std::max(x0, 0); x < std::min(x1, width); ++x) ++seen[at(x, y)];
    }
    size_t first = 0, second = 0;
    for (const auto& [colour, n] : seen) {
      if (n > first) {
        second = first;
        first = n;
      } else if (n > second) {
        second = n;
      }
    }
    return second;
  }
  // A binary PPM, for looking at a failure.
  void save(const std::filesystem::path& path) const {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    std::fprintf(f, "P6\n%d %d\n255\n", width, height);
    for (uint32_t p : px) {
      const unsigned char rgb[3] = {static_cast<unsigned char>(p >> 16), static_cast<unsigned char>(p >> 8),
                                    static_cast<unsigned char>(p)};
      std::fwrite(rgb, 1, 3, f);
    }
    std::fclose(f);
  }
};

// Clearly red: what a terminal draws for SGR 31, and nothing of the frame.
inline bool reddish(uint32_t p) {
  const int r = int((p >> 16) & 0xff), g = int((p >> 8) & 0xff), b = int(p & 0xff);
  return r >= 150 && r - g >= 80 && r - b >= 80;
}

// A clear colour, not a grey: the keyboard's ring is drawn in the accent
// colour, most of the rest of the window in greys.
inline bool coloured(uint32_t p) {
  const int r = int((p >> 16) & 0xff), g = int((p >> 8) & 0xff), b = int(p & 0xff);
  return std::max({r, g, b}) - std::min({r, g, b}) >= 48;
}

// The window's pixels as the X server holds them; empty when it is gone.
// With a rectangle (window pixels), only its part inside the window, its
// top-left corner the shot's (0, 0): quicker where a test watches a part.
inline Shot window_shot(Display* d, ::Window w, std::optional<std::array<int, 4>> part = std::nullopt) {
  XWindowAttributes a;
  Shot s;
  if (!XGetWindowAttributes(d, w, &a)) return s;
  int left = 0, top = 0, width = a.width, height = a.height;
  if (part) {
    left = std::clamp((*part)[0], 0, a.width);
    top = std::clamp((*part)[1], 0, a.height);
    width = std::clamp((*part)[2], 0, a.width - left);
    height = std::clamp((*part)[3], 0, a.height - top);
    if (width == 0 || height == 0) return s;
  }
  XImage* img = XGetImage(d, w, left, top, width, height, AllPlanes, ZPixmap);
  if (!img) return s;
  s.width = width;
  s.height = height;
  s.px.resize(size_t(width) * size_t(height));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) s.px[size_t(y) * size_t(width) + size_t(x)] = XGetPixel(img, x, y) & 0xffffff;
  }
  XDestroyImage(img);
  return s;
}

class XDriver {
 public:
  explicit XDriver(const std::string& display) : d_(XOpenDisplay(display.c_str())) {
    // A window may go while it is looked at (a desktop that ends): Xlib's
    // own handler would end the test program.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    int event = 0, error = 0, major = 0, minor = 0;
    xtest_ = d_ && XTestQueryExtension(d_, &event, &error, &major, &minor);
  }
  ~XDriver() {
    if (d_) XCloseDisplay(d_);
  }
  XDriver(const XDriver&) = delete;
  XDriver& operator=(const XDriver&) = delete;

  // Connected, and the server offers XTest.
  bool ok() const { return d_ && xtest_; }

  // The viewable window with this name that process `pid` made (its
  // _NET_WM_PID); 0 when there is none. A window of an earlier process of
  // the same name may linger for a moment after that process ended.
  ::Window find(const std::string& name, pid_t pid) { return find_in(DefaultRootWindow(d_), name, pid); }

  // The window's top-left corner on the screen.
  std::pair<int, int> origin(::Window w) {
    int x = 0, y = 0;
    ::Window child = 0;
    XTranslateCoordinates(d_, w, DefaultRootWindow(d_), 0, 0, &x, &y, &child);
    return {x, y};
  }

  // Moves the window (there is no window manager to object) and tells
  // where it is now: its corner and size.
  std::array<int, 4> place(::Window w, int x, int y) {
    XMoveWindow(d_, w, x, y);
    XSync(d_, False);
    XWindowAttributes a{};
    XGetWindowAttributes(d_, w, &a);
    const auto [ox, oy] = origin(w);
    return {ox, oy, a.width, a.height};
  }

  // Keyboard focus to the window (there is no window manager to give it).
  void focus(::Window w) {
    XSetInputFocus(d_, w, RevertToParent, CurrentTime);
    XSync(d_, False);
  }

  // The pointer to (x, y) on the screen, in steps of at most 20 pixels so a
  // drag is seen on its way.
  void move(int x, int y) {
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    ::Window root = 0, child = 0;
    XQueryPointer(d_, DefaultRootWindow(d_), &root, &child, &rx, &ry, &wx, &wy, &mask);
    const int steps = std::max(1, std::max(std::abs(x - rx), std::abs(y - ry)) / 20);
    for (int i = 1; i <= steps; ++i) {
      XTestFakeMotionEvent(d_, DefaultScreen(d_), rx + (x - rx) * i / steps, ry + (y - ry) * i / steps, 0);
      XSync(d_, False);
    }
  }
  // 1 left, 2 middle, 3 right.
  void button(unsigned b, bool down) {
    XTestFakeButtonEvent(d_, b, down ? True : False, 0);
    XSync(d_, False);
  }
  void click(int x, int y, unsigned b = 1) {
    move(x, y);
    button(b, true);
    button(b, false);
  }
  // Presses or releases a key alone: a modifier held over pointer input.
  // SDL reads the modifiers when it handles the pointer event, so the
  // program must have taken the press before the pointer moves.
  void hold(KeySym sym, bool down) { press(sym, down); }
  void drag(int x0, int y0, int x1, int y1, unsigned b = 1) {
    move(x0, y0);
    button(b, true);
    move(x1, y1);
    button(b, false);
  }

  // Presses and releases a key with modifiers held (XK_Control_L, ...).
  void key(KeySym sym, std::initializer_list<KeySym> modifiers = {}) {
    for (KeySym m : modifiers) press(m, true);
    press(sym, true);
    press(sym, false);
    for (KeySym m : modifiers) press(m, false);
  }
  // Types ASCII text key by key, with Shift where the US keyboard needs it;
  // "\n" is Return.
  void type(std::string_view text) {
    for (char c : text) {
      if (c == '\n') {
        key(XK_Return);
        continue;
      }
      const KeySym sym = static_cast<KeySym>(static_cast<unsigned char>(c));
      const KeyCode code = XKeysymToKeycode(d_, sym);
      const bool shifted = XkbKeycodeToKeysym(d_, code, 0, 0) != sym;
      if (shifted) {
        key(sym, {XK_Shift_L});
      } else {
        key(sym);
      }
    }
  }

  // The window's icon as the window manager reads it (_NET_WM_ICON: width,
  // height, then ARGB pixels); its width and height, none without one.
  std::optional<std::pair<long, long>> icon_size(::Window w) {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom property = XInternAtom(d_, "_NET_WM_ICON", False);
    if (XGetWindowProperty(d_, w, property, 0, 1 << 20, False, XA_CARDINAL, &type, &format, &items, &after, &data) !=
            Success ||
        !data) {
      return std::nullopt;
    }
    std::optional<std::pair<long, long>> size;
    const long* values = reinterpret_cast<long*>(data);
    if (type == XA_CARDINAL && format == 32 && items >= 2 &&
        items >= 2 + static_cast<unsigned long>(values[0] * values[1])) {
      size = std::pair{values[0], values[1]};
    }
    XFree(data);
    return size;
  }

  Shot shot(::Window w) { return window_shot(d_, w); }
  // A part of it: left, top, width and height in window pixels.
  Shot shot(::Window w, std::array<int, 4> part) { return window_shot(d_, w, part); }

  // Whether the window is still there.
  bool exists(::Window w) {
    XWindowAttributes a;
    return w != 0 && XGetWindowAttributes(d_, w, &a) != 0;
  }

  // Whether the window's program has read every event the X server sent
  // it before now, within `limit`: SDL answers a window manager's
  // _NET_WM_PING in the order of its events, sending it back to the root
  // window, where this connection listens for it.
  bool pinged(::Window w, std::chrono::milliseconds limit) {
    const ::Window root = DefaultRootWindow(d_);
    const Atom protocols = XInternAtom(d_, "WM_PROTOCOLS", False);
    const Atom ping = XInternAtom(d_, "_NET_WM_PING", False);
    if (!listening_) XSelectInput(d_, root, SubstructureNotifyMask);
    listening_ = true;
    const long stamp = ++pings_;
    XEvent out{};
    out.xclient.type = ClientMessage;
    out.xclient.window = w;
    out.xclient.message_type = protocols;
    out.xclient.format = 32;
    out.xclient.data.l[0] = static_cast<long>(ping);
    out.xclient.data.l[1] = stamp;
    out.xclient.data.l[2] = static_cast<long>(w);
    XSendEvent(d_, w, False, NoEventMask, &out);
    XSync(d_, False);
    for (auto deadline = std::chrono::steady_clock::now() + limit;;) {
      // Everything else this connection is sent is of no interest.
      while (XPending(d_) > 0) {
        XEvent in;
        XNextEvent(d_, &in);
        if (in.type == ClientMessage && in.xclient.window == root && in.xclient.message_type == protocols &&
            in.xclient.data.l[0] == static_cast<long>(ping) && in.xclient.data.l[1] == stamp) {
          return true;
        }
      }
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  // Whether some program holds the CLIPBOARD selection.
  bool clipboard_held() { return XGetSelectionOwner(d_, XInternAtom(d_, "CLIPBOARD", False)) != None; }

 private:
  void press(KeySym sym, bool down) {
    XTestFakeKeyEvent(d_, XKeysymToKeycode(d_, sym), down ? True : False, 0);
    XSync(d_, False);
  }

  std::optional<pid_t> pid_of(::Window w) {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom property = XInternAtom(d_, "_NET_WM_PID", False);
    if (XGetWindowProperty(d_, w, property, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after, &data) !=
            Success ||
        !data) {
      return std::nullopt;
    }
    std::optional<pid_t> pid;
    if (type == XA_CARDINAL && format == 32 && items == 1) pid = static_cast<pid_t>(*reinterpret_cast<long*>(data));
    XFree(data);
    return pid;
  }

  ::Window find_in(::Window w, const std::string& name, pid_t pid) {
    char* wm_name = nullptr;
    if (XFetchName(d_, w, &wm_name) && wm_name) {
      const bool match = name == wm_name;
      XFree(wm_name);
      XWindowAttributes a;
      if (match && pid_of(w) == pid && XGetWindowAttributes(d_, w, &a) && a.map_state == IsViewable) return w;
    }
    ::Window root = 0, parent = 0, *kids = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d_, w, &root, &parent, &kids, &n)) return 0;
    ::Window found = 0;
    for (unsigned i = 0; i < n && !found; ++i) found = find_in(kids[i], name, pid);
    if (kids) XFree(kids);
    return found;
  }

  Display* d_ = nullptr;
  bool xtest_ = false;
  bool listening_ = false;  // for the answers to pings, on the root window
  long pings_ = 0;
};

}  // namespace e2e
