#include "platform/gui/sdl_platform.h"

#include <SDL.h>
#include <SDL_image.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "platform/gui/rasterizer.h"
#include "platform/gui/scene.h"
#include "platform/gui/x11_clipboard.h"
#include "platform/sys/process.h"
#include "platform/sys/thread_set.h"

namespace gui {
namespace {

std::string key_name(SDL_Keycode k) {
  switch (k) {
    case SDLK_TAB:
      return "tab";
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      return "enter";
    case SDLK_ESCAPE:
      return "escape";
    case SDLK_BACKSPACE:
      return "backspace";
    case SDLK_DELETE:
      return "delete";
    case SDLK_INSERT:
      return "insert";
    case SDLK_HOME:
      return "home";
    case SDLK_END:
      return "end";
    case SDLK_PAGEUP:
      return "pageup";
    case SDLK_PAGEDOWN:
      return "pagedown";
    case SDLK_UP:
      return "up";
    case SDLK_DOWN:
      return "down";
    case SDLK_LEFT:
      return "left";
    case SDLK_RIGHT:
      return "right";
    case SDLK_SPACE:
      return "space";
    case SDLK_MENU:
    case SDLK_APPLICATION:
      return "menu";
    default:
      break;
  }
  if (k >= SDLK_F1 && k <= SDLK_F12) return "f" + std::to_string(k - SDLK_F1 + 1);
  if (k >= SDLK_F13 && k <= SDLK_F24) return "f" + std::to_string(k - SDLK_F13 + 13);
  if (k > 32 && k < 127) {
    char c = static_cast<char>(k);
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return std::string(1, c);
  }
  std::string name = SDL_GetKeyName(k);
  for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

bool is_modifier_key(SDL_Keycode k) {
  return k == SDLK_LSHIFT || k == SDLK_RSHIFT || k == SDLK_LCTRL || k == SDLK_RCTRL || k == SDLK_LALT ||
         k == SDLK_RALT || k == SDLK_LGUI || k == SDLK_RGUI;
}

Modifiers modifiers_of(uint16_t mod) {
  Modifiers m;
  m.control = (mod & KMOD_CTRL) != 0;
  m.alt = (mod & KMOD_ALT) != 0;
  m.shift = (mod & KMOD_SHIFT) != 0;
  m.platform = (mod & KMOD_GUI) != 0;
  return m;
}

MouseButton button_of(uint8_t b) {
  switch (b) {
    case SDL_BUTTON_MIDDLE:
      return MouseButton::Middle;
    case SDL_BUTTON_RIGHT:
      return MouseButton::Right;
    case SDL_BUTTON_X1:
      return MouseButton::Back;
    case SDL_BUTTON_X2:
      return MouseButton::Forward;
    default:
      return MouseButton::Left;
  }
}

class SdlWindow;
std::map<uint32_t, SdlWindow*>& windows_by_id() {
  static std::map<uint32_t, SdlWindow*> m;
  return m;
}

// The appearance new windows start with, as the portal last said.
Appearance g_appearance = Appearance::Dark;

class SdlWindow : public PlatformWindow {
 public:
  SdlWindow(SDL_Window* w, SDL_Renderer* r) : window_(w), renderer_(r), rasterizer_(std::make_unique<Rasterizer>(r)) {
    id_ = SDL_GetWindowID(w);
    windows_by_id()[id_] = this;
    SDL_SetWindowHitTest(window_, &SdlWindow::hit_test, this);
  }
  ~SdlWindow() override {
    windows_by_id().erase(id_);
    for (auto* c : cursors_) {
      if (c) SDL_FreeCursor(c);
    }
    rasterizer_.reset();
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
  }

  Size content_size() const override {
    int w, h;
    SDL_GetWindowSize(window_, &w, &h);
    return {static_cast<float>(w), static_cast<float>(h)};
  }
  float scale_factor() const override {
    int w, h, dw, dh;
    SDL_GetWindowSize(window_, &w, &h);
    SDL_GetRendererOutputSize(renderer_, &dw, &dh);
    return w > 0 ? static_cast<float>(dw) / static_cast<float>(w) : 1.f;
  }
  void set_title(const std::string& t) override { SDL_SetWindowTitle(window_, t.c_str()); }
  void present(const Scene& scene, TextSystem& text) override {
    rasterizer_->draw(scene, text);
    SDL_RenderPresent(renderer_);
  }
  void drop_image(uint64_t id) override { rasterizer_->drop_image(id); }
  void set_cursor(CursorStyle c) override {
    static const std::array<SDL_SystemCursor, 10> map = {
        SDL_SYSTEM_CURSOR_ARROW,    SDL_SYSTEM_CURSOR_HAND,    SDL_SYSTEM_CURSOR_IBEAM,  SDL_SYSTEM_CURSOR_CROSSHAIR,
        SDL_SYSTEM_CURSOR_HAND,     SDL_SYSTEM_CURSOR_SIZEALL, SDL_SYSTEM_CURSOR_SIZEWE, SDL_SYSTEM_CURSOR_SIZENS,
        SDL_SYSTEM_CURSOR_SIZENWSE, SDL_SYSTEM_CURSOR_SIZENESW};
    size_t i = static_cast<size_t>(c);
    if (!cursors_[i]) cursors_[i] = SDL_CreateSystemCursor(map[i]);
    SDL_SetCursor(cursors_[i]);
  }
  // Text input stays on: SDL turns key presses into text only while it is,
  // when it reads them, and keys typed just after a click or key focused an
  // input come in before the frame that shows that input. Text with no
  // focused input is dropped by the window.
  void set_text_input(std::optional<Bounds> caret) override {
    if (caret) {
      SDL_Rect r{static_cast<int>(caret->left()), static_cast<int>(caret->top()),
                 std::max(1, static_cast<int>(caret->size.width)), std::max(1, static_cast<int>(caret->size.height))};
      SDL_SetTextInputRect(&r);
    }
    if (!SDL_IsTextInputActive()) SDL_StartTextInput();
  }
  void set_control_areas(std::vector<std::pair<Bounds, WindowControlArea>> areas) override {
    areas_ = std::move(areas);
  }
  void minimize() override { SDL_MinimizeWindow(window_); }
  void toggle_maximize() override {
    if (is_maximized()) {
      SDL_RestoreWindow(window_);
    } else {
      SDL_MaximizeWindow(window_);
    }
  }
  bool is_maximized() const override { return (SDL_GetWindowFlags(window_) & SDL_WINDOW_MAXIMIZED) != 0; }
  void begin_move() override {
    // SDL moves borderless windows through the hit test; a press on a drag
    // area already started the move.
  }
  void activate() override {
    SDL_RaiseWindow(window_);
    SDL_SetWindowInputFocus(window_);
  }
  bool is_active() const override { return (SDL_GetWindowFlags(window_) & SDL_WINDOW_INPUT_FOCUS) != 0; }
  Appearance appearance() const override { return appearance_; }
  void close() override { SDL_HideWindow(window_); }
  void set_appearance(Appearance a) {
    if (a == appearance_) return;
    appearance_ = a;
    if (on_appearance) on_appearance(a);
  }

  // `mods`: the modifier keys held when the event came, as the key events
  // before it in the queue left them.
  void handle(const SDL_Event& ev, uint16_t mods) {
    auto emit = [&](const PlatformInput& in) {
      if (on_input) on_input(in);
    };
    switch (ev.type) {
      case SDL_WINDOWEVENT:
        switch (ev.window.event) {
          case SDL_WINDOWEVENT_SIZE_CHANGED:
            if (on_resize) on_resize(content_size(), scale_factor());
            break;
          case SDL_WINDOWEVENT_EXPOSED:
            if (on_expose) on_expose();
            break;
          case SDL_WINDOWEVENT_FOCUS_GAINED:
            if (on_active) on_active(true);
            break;
          case SDL_WINDOWEVENT_FOCUS_LOST:
            if (on_active) on_active(false);
            break;
          case SDL_WINDOWEVENT_LEAVE:
            emit(MouseExitEvent{});
            break;
          case SDL_WINDOWEVENT_CLOSE:
            if (!on_should_close || on_should_close()) {
              if (on_closed) on_closed();
            }
            break;
          default:
            break;
        }
        break;
      case SDL_MOUSEMOTION: {
        MouseMoveEvent e;
        e.position = {static_cast<float>(ev.motion.x), static_cast<float>(ev.motion.y)};
        if (ev.motion.state & SDL_BUTTON_LMASK) e.pressed_button = MouseButton::Left;
        e.modifiers = modifiers_of(mods);
        emit(e);
        break;
      }
      case SDL_MOUSEBUTTONDOWN: {
        MouseDownEvent e;
        e.button = button_of(ev.button.button);
        e.position = {static_cast<float>(ev.button.x), static_cast<float>(ev.button.y)};
        e.click_count = ev.button.clicks;
        e.modifiers = modifiers_of(mods);
        emit(e);
        break;
      }
      case SDL_MOUSEBUTTONUP: {
        MouseUpEvent e;
        e.button = button_of(ev.button.button);
        e.position = {static_cast<float>(ev.button.x), static_cast<float>(ev.button.y)};
        e.click_count = ev.button.clicks;
        e.modifiers = modifiers_of(mods);
        emit(e);
        break;
      }
      case SDL_MOUSEWHEEL: {
        ScrollWheelEvent e;
        int mx, my;
        SDL_GetMouseState(&mx, &my);
        e.position = {static_cast<float>(mx), static_cast<float>(my)};
        e.delta = {ev.wheel.preciseX, ev.wheel.preciseY};
        e.in_lines = true;
        e.modifiers = modifiers_of(mods);
        emit(e);
        break;
      }
      case SDL_KEYDOWN:
      case SDL_KEYUP: {
        if (is_modifier_key(ev.key.keysym.sym)) break;
        Keystroke ks;
        ks.key = key_name(ev.key.keysym.sym);
        ks.modifiers = modifiers_of(ev.key.keysym.mod);
        // The character the key types, for listeners; text input itself
        // comes through SDL_TEXTINPUT (and the input method).
        if (ks.key.size() == 1 && !ks.modifiers.control && !ks.modifiers.alt && !ks.modifiers.platform) {
          char c = ks.key[0];
          if (ks.modifiers.shift && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
          ks.key_char = std::string(1, c);
        } else if (ks.key == "space" && !ks.modifiers.control && !ks.modifiers.alt) {
          ks.key_char = " ";
        }
        if (ev.type == SDL_KEYDOWN) {
          emit(KeyDownEvent{ks, ev.key.repeat != 0});
        } else {
          emit(KeyUpEvent{ks});
        }
        break;
      }
      case SDL_TEXTINPUT:
        emit(TextInputEvent{ev.text.text});
        break;
      case SDL_TEXTEDITING:
        emit(TextEditingEvent{ev.edit.text, ev.edit.start, ev.edit.length});
        break;
      case SDL_TEXTEDITING_EXT:
        emit(TextEditingEvent{ev.editExt.text ? ev.editExt.text : "", ev.editExt.start, ev.editExt.length});
        break;
      default:
        break;
    }
  }

  void drop(const std::vector<std::string>& paths) {
    // SDL 2.26 gives drops no position: take the pointer's, from the X
    // server where there is one.
    std::optional<Point> at = x11_pointer_in(window_);
    if (!at) {
      int gx, gy, wx, wy;
      SDL_GetGlobalMouseState(&gx, &gy);
      SDL_GetWindowPosition(window_, &wx, &wy);
      at = Point{static_cast<float>(gx - wx), static_cast<float>(gy - wy)};
    }
    if (on_input) on_input(FileDropEvent{*at, paths});
  }

 private:
  static SDL_HitTestResult hit_test(SDL_Window* win, const SDL_Point* p, void* data) {
    auto* self = static_cast<SdlWindow*>(data);
    int w, h;
    SDL_GetWindowSize(win, &w, &h);
    constexpr int edge = 5;
    if (!self->is_maximized()) {
      bool l = p->x < edge, r = p->x >= w - edge, t = p->y < edge, b = p->y >= h - edge;
      if (t && l) return SDL_HITTEST_RESIZE_TOPLEFT;
      if (t && r) return SDL_HITTEST_RESIZE_TOPRIGHT;
      if (b && l) return SDL_HITTEST_RESIZE_BOTTOMLEFT;
      if (b && r) return SDL_HITTEST_RESIZE_BOTTOMRIGHT;
      if (t) return SDL_HITTEST_RESIZE_TOP;
      if (b) return SDL_HITTEST_RESIZE_BOTTOM;
      if (l) return SDL_HITTEST_RESIZE_LEFT;
      if (r) return SDL_HITTEST_RESIZE_RIGHT;
    }
    Point pt{static_cast<float>(p->x), static_cast<float>(p->y)};
    for (auto it = self->areas_.rbegin(); it != self->areas_.rend(); ++it) {
      if (!it->first.contains(pt)) continue;
      if (it->second != WindowControlArea::Drag) return SDL_HITTEST_NORMAL;
      // A second press within the double-click time goes to the app (to
      // maximise); SDL never saw the first one as a click.
      uint32_t now = SDL_GetTicks();
      if (now - self->last_drag_press_ < 400) {
        self->last_drag_press_ = 0;
        return SDL_HITTEST_NORMAL;
      }
      self->last_drag_press_ = now;
      return SDL_HITTEST_DRAGGABLE;
    }
    return SDL_HITTEST_NORMAL;
  }

  SDL_Window* window_;
  SDL_Renderer* renderer_;
  std::unique_ptr<Rasterizer> rasterizer_;
  uint32_t id_ = 0;
  std::array<SDL_Cursor*, 10> cursors_{};
  std::vector<std::pair<Bounds, WindowControlArea>> areas_;
  uint32_t last_drag_press_ = 0;
  Appearance appearance_ = g_appearance;
};

// Runs a dialog program and returns its output lines, or nothing when it
// was cancelled or missing; `missing` tells the two apart (the program
// could not be started). Once `stop_fd` is readable (the platform goes) the
// dialog is ended and nothing comes back.
std::optional<std::vector<std::string>> run_dialog(const std::vector<std::string>& argv, int stop_fd,
                                                   bool* missing = nullptr) {
  sys::Command command{.program = argv.front(),
                       .args = std::vector<std::string>(argv.begin() + 1, argv.end()),
                       .stderr_mode = sys::OutputMode::Null};
  auto child = sys::Child::spawn(command);
  if (missing) *missing = !child;
  if (!child) return std::nullopt;
  // Dropping the child kills it.
  if (child->pidfd() >= 0 && !sys::readable_before_stop(child->pidfd(), stop_fd)) return std::nullopt;
  auto run = child->wait();
  if (!run || !run->status.success()) return std::nullopt;
  const std::string& out = run->stdout_data;
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < out.size()) {
    size_t nl = out.find('\n', start);
    if (nl == std::string::npos) nl = out.size();
    if (nl > start) lines.push_back(out.substr(start, nl - start));
    start = nl + 1;
  }
  return lines;
}

}  // namespace

void SdlPlatform::name_app(const std::string& app_id) {
  setenv("SDL_VIDEO_X11_WMCLASS", app_id.c_str(), 0);
  setenv("SDL_VIDEO_WAYLAND_WMCLASS", app_id.c_str(), 0);
}

bool graphics_device_present(const std::filesystem::path& dev) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dev / "dri", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("card") || name.starts_with("renderD")) return true;
  }
  return std::filesystem::exists(dev / "nvidiactl", ec);
}

std::optional<std::string_view> renderer_to_choose(const char* asked, bool gpu) {
  if (asked != nullptr && *asked != '\0') return std::nullopt;  // the environment's choice stands
  if (!gpu) return "software";
  return std::nullopt;
}

std::expected<std::unique_ptr<SdlPlatform>, Error> SdlPlatform::create() {
  // Without a graphics device OpenGL is Mesa's software one, which takes a
  // third of a second to start and draws slower than SDL's own software
  // renderer: that one is chosen, unless the environment chose. Software
  // drawing goes straight into the window's framebuffer; SDL would
  // otherwise put that framebuffer in an OpenGL texture, starting the
  // software OpenGL after all.
  if (auto chosen = renderer_to_choose(SDL_GetHint(SDL_HINT_RENDER_DRIVER), graphics_device_present("/dev"))) {
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, std::string(*chosen).c_str());
  }
  if (const char* driver = SDL_GetHint(SDL_HINT_RENDER_DRIVER); driver && std::string_view(driver) == "software") {
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  }
  SDL_SetHint(SDL_HINT_IME_SUPPORT_EXTENDED_TEXT, "1");
  SDL_SetHint(SDL_HINT_FORCE_RAISEWINDOW, "1");
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return std::unexpected(Error::refused(SDL_GetError()));
  IMG_Init(IMG_INIT_PNG);
  SDL_StartTextInput();
  auto p = std::unique_ptr<SdlPlatform>(new SdlPlatform());
  p->mailbox_->wake_event = SDL_RegisterEvents(1);
  p->query_appearance();
  return p;
}

SdlPlatform::~SdlPlatform() {
  // The dialogs still open are ended; nothing of theirs reaches SDL after it.
  helpers_.stop();
  helpers_.join();
  x11_clipboard_.reset();
  {
    std::lock_guard lock(mailbox_->mu);
    mailbox_->open = false;
    mailbox_->completions.clear();
  }
  IMG_Quit();
  SDL_Quit();
}

void SdlPlatform::query_appearance() {
  // org.freedesktop.appearance color-scheme: 1 prefers dark, 2 prefers
  // light, 0 has no preference (the program's default, dark, stays).
  (void)helpers_.spawn("korvale-appearance", [box = mailbox_, stop = helpers_.stop_fd()] {
    auto lines = run_dialog(
        {"busctl", "--user", "--timeout=2", "call", "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
         "org.freedesktop.portal.Settings", "Read", "ss", "org.freedesktop.appearance", "color-scheme"},
        stop);
    if (!lines || lines->empty()) return;
    const std::string& out = lines->front();
    auto space = out.find_last_of(' ');
    if (space == std::string::npos) return;
    std::string value = out.substr(space + 1);
    std::optional<Appearance> a;
    if (value == "1") a = Appearance::Dark;
    if (value == "2") a = Appearance::Light;
    if (!a) return;
    post(box, [a] {
      g_appearance = *a;
      for (auto& [id, w] : windows_by_id()) w->set_appearance(*a);
    });
  });
}

void SdlPlatform::quit() {
  quit_ = true;
  wake();
}

void SdlPlatform::wake() {
  SDL_Event ev{};
  ev.type = mailbox_->wake_event;
  SDL_PushEvent(&ev);
}

void SdlPlatform::post(const std::shared_ptr<Mailbox>& box, std::function<void()> fn) {
  std::lock_guard lock(box->mu);
  if (!box->open) return;
  box->completions.push_back(std::move(fn));
  SDL_Event ev{};
  ev.type = box->wake_event;
  SDL_PushEvent(&ev);
}

void SdlPlatform::post_to_loop(std::function<void()> fn) { post(mailbox_, std::move(fn)); }

void SdlPlatform::run(const std::function<void()>& tick,
                      const std::function<std::optional<TimePoint>()>& next_deadline) {
  quit_ = false;
  std::vector<std::string> dropped;
  // SDL's own modifier state is the one after every event it has queued: a
  // Shift released right after a click would take the Shift off the click.
  // The key events carry the state as each one left it, in order.
  uint16_t mods = static_cast<uint16_t>(SDL_GetModState());
  while (!quit_) {
    tick();
    if (quit_) break;
    // Sleep until input, a wake, or the next timer: an idle window uses no CPU.
    int timeout = -1;
    if (auto d = next_deadline()) {
      auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(*d - clock_.now()).count();
      timeout = static_cast<int>(std::clamp<long long>(wait, 0, 60'000));
    }
    SDL_Event ev;
    int got = timeout < 0 ? SDL_WaitEvent(&ev) : SDL_WaitEventTimeout(&ev, timeout);
    while (got) {
      if (ev.type == SDL_QUIT) {
        // The last window asked to close (handled through its own event) or
        // the process got SIGINT/SIGTERM: either way the program ends.
        quit_ = true;
      } else if (ev.type == SDL_DROPBEGIN) {
        dropped.clear();
      } else if (ev.type == SDL_DROPFILE) {
        if (ev.drop.file) {
          dropped.emplace_back(ev.drop.file);
          SDL_free(ev.drop.file);
        }
      } else if (ev.type == SDL_DROPCOMPLETE) {
        if (auto it = windows_by_id().find(ev.drop.windowID); it != windows_by_id().end() && !dropped.empty()) {
          it->second->drop(dropped);
        }
        dropped.clear();
      } else if (ev.type == SDL_DROPTEXT) {
        if (ev.drop.file) SDL_free(ev.drop.file);
      } else if (ev.type != mailbox_->wake_event) {
        uint32_t wid = 0;
        switch (ev.type) {
          case SDL_WINDOWEVENT:
            wid = ev.window.windowID;
            break;
          case SDL_MOUSEMOTION:
            wid = ev.motion.windowID;
            break;
          case SDL_MOUSEBUTTONDOWN:
          case SDL_MOUSEBUTTONUP:
            wid = ev.button.windowID;
            break;
          case SDL_MOUSEWHEEL:
            wid = ev.wheel.windowID;
            break;
          case SDL_KEYDOWN:
          case SDL_KEYUP:
            wid = ev.key.windowID;
            mods = ev.key.keysym.mod;
            break;
          case SDL_TEXTINPUT:
            wid = ev.text.windowID;
            break;
          case SDL_TEXTEDITING:
            wid = ev.edit.windowID;
            break;
          case SDL_TEXTEDITING_EXT:
            wid = ev.editExt.windowID;
            break;
          default:
            break;
        }
        if (auto it = windows_by_id().find(wid); it != windows_by_id().end()) it->second->handle(ev, mods);
        if (ev.type == SDL_TEXTEDITING_EXT && ev.editExt.text) SDL_free(ev.editExt.text);
      }
      got = SDL_PollEvent(&ev);
    }
    std::vector<std::function<void()>> done;
    {
      std::lock_guard lock(mailbox_->mu);
      done.swap(mailbox_->completions);
    }
    for (auto& f : done) f();
  }
}

std::unique_ptr<PlatformWindow> SdlPlatform::open_window(const WindowOptions& o) {
  uint32_t flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_BORDERLESS | SDL_WINDOW_ALLOW_HIGHDPI;
  if (o.hidden) flags |= SDL_WINDOW_HIDDEN;
  int pos = o.centered ? SDL_WINDOWPOS_CENTERED : SDL_WINDOWPOS_UNDEFINED;
  SDL_Window* w = SDL_CreateWindow(o.title.c_str(), pos, pos, static_cast<int>(o.size.width),
                                   static_cast<int>(o.size.height), flags);
  if (!w) {
    window_error_ = SDL_GetError();
    return nullptr;
  }
  window_ids_.push_back(SDL_GetWindowID(w));
  // SDL_RENDER_DRIVER=software in the environment chooses SDL's software
  // renderer (the window test does, for exact pixels).
  SDL_Renderer* r = SDL_CreateRenderer(w, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
  if (!r) r = SDL_CreateRenderer(w, -1, SDL_RENDERER_SOFTWARE);
  if (o.icon && o.icon->width > 0 && !o.icon->frames.empty()) {
    if (SDL_Surface* s =
            SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(o.icon->frames[0].data()), o.icon->width,
                                               o.icon->height, 32, o.icon->width * 4, SDL_PIXELFORMAT_ARGB8888)) {
      SDL_SetWindowIcon(w, s);
      SDL_FreeSurface(s);
    }
  }
  return std::make_unique<SdlWindow>(w, r);
}

void SdlPlatform::write_clipboard(const ClipboardItem& item) {
  if (!item.text) return;
  SDL_SetClipboardText(item.text->c_str());
  if (X11Clipboard* x11 = x11_clipboard()) {
    std::erase_if(window_ids_, [](std::uint32_t id) { return SDL_GetWindowFromID(id) == nullptr; });
    if (!window_ids_.empty()) x11->note_own_text(SDL_GetWindowFromID(window_ids_.front()));
  }
}

X11Clipboard* SdlPlatform::x11_clipboard() {
  if (!x11_clipboard_tried_) {
    x11_clipboard_tried_ = true;
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver && std::string_view(driver) == "x11") x11_clipboard_ = X11Clipboard::open();
  }
  return x11_clipboard_.get();
}

namespace {

// SDL's clipboard text; nothing when it has none.
std::optional<ClipboardItem> sdl_clipboard_text() {
  if (!SDL_HasClipboardText()) return std::nullopt;
  char* t = SDL_GetClipboardText();
  if (!t) return std::nullopt;
  ClipboardItem item;
  item.text = std::string(t);
  SDL_free(t);
  if (item.text->empty()) return std::nullopt;
  return item;
}

}  // namespace

std::optional<ClipboardItem> SdlPlatform::read_clipboard() {
  // Off X11 (native Wayland) SDL's text is all there is.
  X11Clipboard* x11 = x11_clipboard();
  if (!x11) return sdl_clipboard_text();
  // On X11 the text is read by our own code, which takes large texts in
  // pieces; SDL would give nothing for them, and leave their owner waiting
  // on it for good. File lists and pictures come from the X11 clipboard.
  auto text = x11->read_text();
  if (text && !text->empty()) {
    // A file manager offers copied files as text too: the files come
    // along, for those who paste files rather than text.
    ClipboardItem item{std::move(*text), {}, {}};
    if (auto files = x11->read_rich(std::chrono::milliseconds(250), false)) item.paths = std::move(files->paths);
    return item;
  }
  if (text) return x11->read_rich();
  switch (text.error()) {
    case TextMiss::NoText:
      return x11->read_rich();
    case TextMiss::OwnedHere:  // SDL serves its own clipboard from this loop only
    case TextMiss::NoOwner:    // SDL still reads the old cut buffer
      return sdl_clipboard_text();
    case TextMiss::Failed:
      // Not asked again through SDL, which would wait as long and then take
      // the clipboard over.
      return std::nullopt;
  }
  return std::nullopt;
}

void SdlPlatform::open_url(const std::string& url, std::function<void(std::optional<std::string>)> done) {
  // The opener's verdict is waited for off the loop (sys::Opener); SDL's
  // own opening tells nothing of a browser that does not start.
  auto started = helpers_.spawn("korvale-open", [box = mailbox_, opener = opener_, url, done]() mutable {
    auto opened = opener->open(url);
    std::optional<std::string> failure;
    if (!opened) failure = opened.error().text();
    if (done) post(box, [done = std::move(done), failure] { done(failure); });
  });
  if (!started && done) done("no thread was left to open it with: " + started.error().text());
}

void SdlPlatform::reveal_path(const std::filesystem::path& path) {
  std::string url = "file://" + (std::filesystem::is_directory(path) ? path : path.parent_path()).string();
  SDL_OpenURL(url.c_str());
}

void SdlPlatform::prompt_for_paths(const PathPromptOptions& options,
                                   std::function<void(std::optional<std::vector<std::filesystem::path>>)> done) {
  (void)helpers_.spawn("korvale-dialog", [box = mailbox_, options, done = std::move(done),
                                          stop = helpers_.stop_fd()]() mutable {
    std::vector<std::string> argv = {"zenity", "--file-selection", "--separator=\n"};
    if (options.directories) argv.push_back("--directory");
    if (options.multiple) argv.push_back("--multiple");
    if (!options.prompt.empty()) argv.push_back("--title=" + options.prompt);
    bool no_zenity = false;
    auto lines = run_dialog(argv, stop, &no_zenity);
    // Only without zenity: a user who cancelled it is not asked again.
    if (!lines && no_zenity) {
      std::vector<std::string> kd = {"kdialog", options.directories ? "--getexistingdirectory" : "--getopenfilename"};
      if (options.multiple && !options.directories) kd.push_back("--multiple");
      lines = run_dialog(kd, stop);
    }
    std::optional<std::vector<std::filesystem::path>> result;
    if (lines) {
      result.emplace();
      for (auto& l : *lines) result->emplace_back(l);
    }
    post(box, [done = std::move(done), result] { done(result); });
  });
}

void SdlPlatform::prompt_for_new_path(const std::filesystem::path& directory, const std::string& suggested,
                                      std::function<void(std::optional<std::filesystem::path>)> done) {
  (void)helpers_.spawn("korvale-dialog", [box = mailbox_, directory, suggested, done = std::move(done),
                                          stop = helpers_.stop_fd()]() mutable {
    auto lines = run_dialog({"zenity", "--file-selection", "--save", "--confirm-overwrite",
                             "--filename=" + (directory / suggested).string()},
                            stop);
    std::optional<std::filesystem::path> result;
    if (lines && !lines->empty()) result = lines->front();
    post(box, [done = std::move(done), result] { done(result); });
  });
}

}  // namespace gui
