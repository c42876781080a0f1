// The fixture of the desktop's end-to-end tests: korvale-desktop run the
// way a user runs it, the real process under Xvfb on a state folder of its
// own, with the korvaled it starts itself. Keys and the pointer go through
// the X server (XTest), what the window draws is read back from its pixels,
// and what the desktop did is checked where it lands: the host's terminals
// and bridge, and the canvas file. Where to point is computed from the
// canvas file, the camera it stores and the window frame's fixed sizes,
// never guessed from pixels.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app_core/canvas/canvas_camera.h"
#include "app_core/canvas/canvas_hit.h"
#include "bridge_net/endpoint_name.h"
#include "host_client/endpoint.h"
#include "host_client/host_client.h"
#include "host_client/testing/local_service.h"
#include "host_wire/bridge.h"
#include "korvale-desktop/workbench/basics/frame_sizes.h"
#include "korvaled/testing/test_client.h"
#include "model/registry_file.h"
#include "model/workspace_document.h"
#include "platform/json/json.h"
#include "platform/text/quoted.h"
#include "test_support/test_support.h"
#include "x_display.h"

#include <fmt/format.h>

// What the host says of a terminal's foreground: whether a job its shell
// started holds it. Here, before Xlib makes "Status" a macro.
inline std::optional<bool> host_foreground_job(korvaled::testing::WireClient& host, std::uint64_t terminal_id) {
  namespace t = host_wire::terminal;
  auto answer = host.terminal(t::op::Status{terminal_id});
  if (!answer || !std::holds_alternative<t::result::Status>(*answer)) return std::nullopt;
  return std::get<t::result::Status>(*answer).foreground_job;
}

// Last: Xlib defines macros that clash with C++ names.
#include "x_input.h"

namespace desktop_e2e {

using namespace std::chrono_literals;
using korvaled::testing::WireClient;
using model::NodeId;
namespace fs = std::filesystem;
namespace hw = host_wire;
namespace wb = korvale_desktop::workbench;

inline std::string program() {
  const char* p = std::getenv("KORVALE_DESKTOP");
  return p ? p : "";
}

// The canvas document as the desktop last wrote it; none while there is no
// file or it is caught half-written.
inline std::optional<model::workspace::WorkspaceDocument> read_document(const fs::path& file) {
  std::error_code ec;
  if (!fs::exists(file, ec)) return std::nullopt;
  auto doc = json::read<model::workspace::WorkspaceDocument>(test_support::read_text(file));
  if (!doc) return std::nullopt;
  return std::move(*doc);
}

// Whether the program's main thread is blocked waiting for its next event
// (SDL waits in poll), as opposed to running or blocked on anything else.
inline bool waits_for_events(pid_t pid) {
  const std::string call = test_support::read_text(fmt::format("/proc/{}/task/{}/syscall", pid, pid));
  return call.starts_with("7 ") || call.starts_with("271 ");
}

// A sound player's body for a stand-in on PATH: each sample it is handed
// is kept in `played` under the number of samples before it, copied beside
// and renamed in, so that it is seen whole or not at all.
inline std::string recording_player(const fs::path& played) {
  const std::string dir = played.string();
  return fmt::format("n=$(ls '{0}' | wc -l)\ncp \"$1\" '{0}.part'\nmv '{0}.part' '{0}'/$n.wav\n", dir);
}

struct ScreenPoint {
  int x = 0;
  int y = 0;
};

// A state folder, a home, an Xvfb display, the desktop on them and a
// read-only connection to the desktop's service; all of it ends with the
// test.
class DesktopCanvas : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(program().empty()) << "KORVALE_DESKTOP names the korvale-desktop program";
    fs::create_directories(home());
    auto xvfb = e2e::which("Xvfb");
    if (!xvfb) GTEST_SKIP() << "Xvfb is not available";
    auto started = e2e::start_xvfb(xserver_, *xvfb);
    ASSERT_TRUE(started) << "Xvfb did not start";
    display_ = *started;
    x_ = std::make_unique<e2e::XDriver>(display_);
    ASSERT_TRUE(x_->ok()) << "no X connection with XTest on " << display_;
  }

  void TearDown() override {
    if (HasFailure() && x_ && window_) {
      const fs::path shot =
          fs::temp_directory_path() / (std::string("korvale_desktop_canvas_") +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".ppm");
      x_->shot(window_).save(shot);
      std::fprintf(stderr, "screenshot: %s\n", shot.c_str());
    }
    if (HasFailure()) print_sanitizer_reports();
  }

  // The programs' sanitizer reports go to files of their own, printed last,
  // so that the end of a long run's output still shows them.
  fs::path sanitizer_log() const { return dir_.path() / "sanitizer"; }
  void print_sanitizer_reports() const {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir_.path(), ec)) {
      if (!entry.path().filename().string().starts_with("sanitizer")) continue;
      std::string report = test_support::read_text(entry.path());
      if (report.size() > 12000) report.resize(12000);
      std::fprintf(stderr, "--- %s\n%s\n", entry.path().c_str(), report.c_str());
    }
  }

  std::vector<std::string> env() const {
    return {"DISPLAY=" + display_,
            "WAYLAND_DISPLAY=",
            "SDL_VIDEODRIVER=x11",
            "SDL_RENDER_DRIVER=software",
            "SDL_AUDIODRIVER=dummy",
            "ASAN_OPTIONS=detect_leaks=0:log_path=" + sanitizer_log().string(),
            "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:log_path=" + sanitizer_log().string(),
            "HOME=" + home().string(),
            "KORVALE_STATE_DIR=",
            "KORVALE_DAEMON_PATH=",
            "KORVALE_NO_LOGIN_ENV=1",
            // Without a session bus, SDL's D-Bus start forks dbus-launch
            // from a process whose other threads may hold the sanitizer's
            // allocator lock, and that child never reaches exec: an address
            // that fails at once keeps the start from forking at all.
            "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/korvale-e2e-bus",
            "KORVALE_SHELL=/bin/sh",
            "KORVALE_LOG=info"};
  }
  std::vector<std::string> desktop_env() const {
    auto all = env();
    // An extra entry replaces the fixture's own of that name.
    auto name = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    std::erase_if(all, [&](const std::string& entry) {
      return std::ranges::any_of(extra_env_, [&](const std::string& extra) { return name(extra) == name(entry); }) ||
             std::ranges::find(dropped_env_, name(entry)) != dropped_env_.end();
    });
    all.insert(all.end(), extra_env_.begin(), extra_env_.end());
    return all;
  }

  fs::path state() const { return dir_.path() / "state"; }
  fs::path home() const { return dir_.path() / "home"; }

  // Starts the desktop and waits until its canvas is on screen, with the
  // keyboard on the window.
  void start_desktop() {
    ASSERT_TRUE(desktop_.start({program(), "--state-dir", state().string()}, desktop_env(), -1));
    ASSERT_TRUE(test_support::wait_until([&] { return find_canvas(); }, 120s)) << "no canvas in the registry";
    // The window may be made again while the program starts, so it is
    // looked up until the canvas shows in it: the canvas is drawn when its
    // tool bar is, whose panel differs from the canvas around it. All of
    // the window goes on the screen, where its pixels can be read.
    ASSERT_TRUE(test_support::wait_until(
        [&] {
          window_ = x_->find("Korvale", desktop_.pid());
          if (!window_) return false;
          const auto placed = x_->place(window_, 0, 0);
          if (placed[0] != 0 || placed[1] != 0) return false;
          const e2e::Shot s = x_->shot(window_);
          if (s.width == 0) return false;
          const ScreenPoint bar = in_window(toolbar_point(s));
          const ScreenPoint empty = in_window(area_point(20, 20));
          return s.at(bar.x, bar.y) != s.at(empty.x, empty.y);
        },
        120s))
        << "no window named Korvale with the canvas drawn";
    x_->focus(window_);
    if (!host_) {
      ASSERT_TRUE(connect_host()) << "no connection to the desktop's korvaled";
    }
  }

  void stop_desktop() {
    desktop_.stop();
    window_ = 0;
  }

  bool find_canvas() {
    if (test_support::read_text(state() / "workspace-groups.json").find("\"Home\"") == std::string::npos) return false;
    auto file = model::registry::RegistryFile::load(state());
    if (file.document.virtual_workspaces.empty() || file.document.virtual_workspaces[0].canvases.empty()) return false;
    entry_ = file.document.virtual_workspaces[0].canvases[0];
    auto path = store::StateRoot{state()}.workspace_document(entry_.storage_id, entry_.storage_canvas_id);
    if (!path) return false;
    canvas_file_ = *path;
    return true;
  }

  // "<storage>:<canvas>:<id>", the node's name on the host; in the layer
  // the canvas shows, "<storage>:<canvas>@<layer>:<id>".
  std::string peer(NodeId id) const {
    const std::string layer = shown_layer_ ? "@" + *shown_layer_ : std::string();
    return entry_.storage_id + ":" + entry_.storage_canvas_id + layer + ":" + std::to_string(id.value);
  }

  // ---- where things are on the screen

  // A point of the canvas area, in pixels from its top-left corner.
  ScreenPoint area_point(float x, float y) {
    const auto [wx, wy] = x_->origin(window_);
    return {wx + static_cast<int>(wb::kSidebarWidth + x), wy + static_cast<int>(wb::kTitleBarHeight + y)};
  }
  // The middle of the tool bar in a shot of the window.
  ScreenPoint toolbar_point(const e2e::Shot& s) {
    const float area_width = static_cast<float>(s.width) - wb::kSidebarWidth;
    const float area_height = static_cast<float>(s.height) - wb::kTitleBarHeight - wb::kStatusBarHeight;
    // The bar stands 16 pixels above the area's bottom edge and is about
    // 32 tall.
    return area_point(area_width / 2, area_height - 16 - 16);
  }
  // The camera the canvas file holds, with the canvas area's corner on the
  // screen as its origin.
  app_core::canvas::Camera camera(const model::workspace::WorkspaceDocument& doc) {
    app_core::canvas::Camera c;
    c.x = doc.viewport.origin_x;
    c.y = doc.viewport.origin_y;
    c.zoom = doc.viewport.zoom;
    const ScreenPoint corner = area_point(0, 0);
    c.screen_origin = {static_cast<float>(corner.x), static_cast<float>(corner.y)};
    return c;
  }
  // The canvas file once its camera shows `node` whole (its top-left corner
  // when it is larger than the view), as the desktop's camera does after
  // placing a node partly out of sight: the file takes that move a moment
  // after the screen.
  std::optional<model::workspace::WorkspaceDocument> document_showing(const model::StoredNode& node) {
    std::optional<model::workspace::WorkspaceDocument> doc;
    const e2e::Shot s = x_->shot(window_);
    const float area_width = static_cast<float>(s.width) - wb::kSidebarWidth;
    const float area_height = static_cast<float>(s.height) - wb::kTitleBarHeight - wb::kStatusBarHeight;
    const ScreenPoint corner = area_point(0, 0);
    const auto inside = [&](ScreenPoint p) {
      return p.x >= corner.x && p.y >= corner.y && p.x <= corner.x + area_width && p.y <= corner.y + area_height;
    };
    test_support::wait_until(
        [&] {
          doc = document();
          if (!doc) return false;
          const float zoom = doc->viewport.zoom > 0 ? doc->viewport.zoom : 1;
          const bool fits = node.width * zoom <= area_width && node.height * zoom <= area_height;
          const ScreenPoint near = at(*doc, node.x, node.y);
          return inside(near) && (!fits || inside(at(*doc, node.x + node.width, node.y + node.height)));
        },
        30s);
    return doc;
  }
  // A canvas point on the screen.
  ScreenPoint at(const model::workspace::WorkspaceDocument& doc, float x, float y) {
    const auto p = camera(doc).to_screen({x, y});
    return {static_cast<int>(p.x), static_cast<int>(p.y)};
  }
  // The same in window pixels, for shots.
  ScreenPoint in_window(ScreenPoint p) {
    const auto [wx, wy] = x_->origin(window_);
    return {p.x - wx, p.y - wy};
  }

  // How many pixels differ between two shots in the band below the canvas
  // area's top edge where a banner stands (window pixels; nodes a test
  // places lower down lie outside it).
  size_t banner_pixels(const e2e::Shot& before, const e2e::Shot& now) {
    const ScreenPoint top = in_window(area_point(0, 0));
    const int x0 = top.x + 40;
    const int x1 = std::min(before.width, now.width) - 40;
    size_t differ = 0;
    for (int y = top.y + 10; y < top.y + 52; ++y) {
      for (int x = x0; x < x1; ++x) differ += before.at(x, y) != now.at(x, y) ? 1 : 0;
    }
    return differ;
  }

  // The canvas area's bottom edge in window pixels: the status bar is below.
  int area_bottom(const e2e::Shot& s) const { return s.height - static_cast<int>(wb::kStatusBarHeight); }

  // The box (window pixels) in which two shots differ, from row `top` down
  // and only inside `within` when given; none when they are the same.
  // Public for the helpers that drive a fixture's window.
 public:
  struct Box {
    int left = 0, top = 0, right = 0, bottom = 0;  // right and bottom past the last pixel
    int width() const { return right - left; }
    int height() const { return bottom - top; }
  };
  static std::optional<Box> changed(const e2e::Shot& before, const e2e::Shot& after, int top = 0,
                                    std::optional<Box> within = std::nullopt) {
    const Box all{0, top, std::min(before.width, after.width), std::min(before.height, after.height)};
    const Box area = within ? Box{std::max(all.left, within->left), std::max(all.top, within->top),
                                  std::min(all.right, within->right), std::min(all.bottom, within->bottom)}
                            : all;
    std::optional<Box> box;
    for (int y = area.top; y < area.bottom; ++y) {
      for (int x = area.left; x < area.right; ++x) {
        if (before.at(x, y) == after.at(x, y)) continue;
        if (!box) box = Box{x, y, x + 1, y + 1};
        box->left = std::min(box->left, x);
        box->top = std::min(box->top, y);
        box->right = std::max(box->right, x + 1);
        box->bottom = std::max(box->bottom, y + 1);
      }
    }
    return box;
  }
  static bool taller_than(const std::optional<Box>& box, int height) { return box && box->height() > height; }

  // The banner at the head of the canvas, once it differs from `before` and
  // from `unlike` (another banner): the shot and the banner's box (window
  // pixels); none within a minute.
  std::optional<std::pair<e2e::Shot, Box>> banner_shown(const e2e::Shot& before, const e2e::Shot* unlike = nullptr) {
    const ScreenPoint top = in_window(area_point(0, 0));
    const Box band{top.x, top.y, before.width, top.y + 60};
    std::optional<std::pair<e2e::Shot, Box>> shown;
    test_support::wait_until(
        [&] {
          e2e::Shot now = settled();
          if (banner_pixels(before, now) < 200) return false;
          if (unlike != nullptr && banner_pixels(*unlike, now) < 200) return false;
          const auto box = changed(before, now, top.y, band);
          if (!box) return false;
          shown.emplace(std::move(now), *box);
          return true;
        },
        60s);
    return shown;
  }
  // Presses a banner's last button (its right end, inside the padding).
  void press_banner_end(const Box& banner) {
    const auto [wx, wy] = x_->origin(window_);
    x_->click(wx + banner.right - 12 - 30, wy + (banner.top + banner.bottom) / 2);
  }

 protected:

  // Whether the desktop has taken every input sent to it so far and drawn
  // the frame that follows: it has answered a ping sent after the input
  // (its events are read in order), and its main thread is back waiting
  // for the next event, which it does only after drawing. A window that
  // went (a desktop that ended) has nothing left to take.
  bool input_handled() {
    if (!x_->exists(window_)) return true;
    if (!x_->pinged(window_, 60s)) return !x_->exists(window_);
    return test_support::wait_until([&] { return waits_for_events(desktop_.pid()); }, 60s, 2ms);
  }

  // The window once what was done before shows: every input taken and
  // drawn, then no change for a quiet span (a sheet that slides in, a
  // reply from the host). Quiet alone is no proof: a busy machine can keep
  // the desktop from even reading the input for longer than any span.
  e2e::Shot settled(std::chrono::milliseconds quiet = 400ms) {
    EXPECT_TRUE(input_handled()) << "the desktop took no input for a minute";
    e2e::Shot last = x_->shot(window_);
    auto unchanged_since = std::chrono::steady_clock::now();
    test_support::wait_until(
        [&] {
          e2e::Shot now = x_->shot(window_);
          const auto at = std::chrono::steady_clock::now();
          if (now.px != last.px) {
            last = std::move(now);
            unchanged_since = at;
            return false;
          }
          return at - unchanged_since >= quiet;
        },
        10s + quiet, 20ms);
    return last;
  }

  // Opens the context menu with a right click at a screen point; the box
  // it takes in the window once it is drawn. Changes outside `within`
  // (window pixels), when given, are not the menu's.
  std::optional<Box> open_menu(ScreenPoint p, std::optional<Box> within = std::nullopt) {
    const e2e::Shot before = settled();
    x_->click(p.x, p.y, 3);
    std::optional<Box> box;
    // Drawn when two shots in a row agree on a change.
    test_support::wait_until(
        [&] {
          auto now = changed(before, x_->shot(window_), 0, within);
          if (now && box && now->left == box->left && now->top == box->top && now->right == box->right &&
              now->bottom == box->bottom) {
            return true;
          }
          box = now;
          return false;
        },
        60s);
    return box;
  }

  // Whether the confirmation dialog shows: its scrim darkens the whole
  // canvas, so a corner of the empty canvas is no longer as it was.
  bool asking(uint32_t empty_corner) {
    const ScreenPoint corner = in_window(area_point(6, 6));
    return x_->shot(window_).at(corner.x, corner.y) != empty_corner;
  }
  uint32_t empty_corner() {
    const ScreenPoint corner = in_window(area_point(6, 6));
    return x_->shot(window_).at(corner.x, corner.y);
  }

  // Whether a desktop log holds the text.
  bool logged(std::string_view text) {
    for (const auto& name : test_support::names_in(state() / "logs")) {
      if (test_support::read_text(state() / "logs" / name).find(text) != std::string::npos) return true;
    }
    return false;
  }

  // ---- the canvas file

  std::optional<model::workspace::WorkspaceDocument> document() { return read_document(canvas_file_); }
  std::optional<model::workspace::WorkspaceDocument> canvas_of_one_claude_node();

  // Places a terminal node with the terminal tool's key and a click at a
  // point of the canvas area; the document holding it.
  std::optional<model::workspace::WorkspaceDocument> add_terminal(float x, float y) {
    const size_t before = document() ? document()->nodes.size() : 0;
    // A click on the empty canvas gives it the keyboard.
    const ScreenPoint p = area_point(x, y);
    x_->click(p.x, p.y);
    x_->key(XK_t, {XK_Control_L});
    x_->click(p.x, p.y);
    std::optional<model::workspace::WorkspaceDocument> doc;
    if (!test_support::wait_until([&] { return (doc = document()) && doc->nodes.size() == before + 1; }, 60s)) {
      return std::nullopt;
    }
    return doc;
  }

  // The inside of the node's body, clear of its frame (terminal text starts
  // 8 units in), in window pixels.
  std::pair<ScreenPoint, ScreenPoint> body(const model::workspace::WorkspaceDocument& doc,
                                           const model::StoredNode& node) {
    constexpr float kInset = 8;
    return {in_window(at(doc, node.x + kInset, node.y + app_core::canvas::hit::kTitleBar + kInset / 2)),
            in_window(at(doc, node.x + node.width - kInset, node.y + node.height - kInset))};
  }

  // Enters a terminal node with a click on its body, and waits until the
  // entered terminal draws its cursor as a filled cell, so that what the
  // test types next is known to be meant for it.
  void enter(const model::workspace::WorkspaceDocument& doc, const model::StoredNode& node) {
    const ScreenPoint middle = at(doc, node.x + node.width / 2, node.y + node.height / 2);
    x_->click(middle.x, middle.y);
    const auto box = body(doc, node);
    ASSERT_TRUE(test_support::wait_until(
        [&] { return x_->shot(window_).second_colour(box.first.x, box.first.y, box.second.x, box.second.y) >= 100; },
        60s))
        << "the terminal was not entered";
  }

  // Wires two nodes as a user does: the pointer over `from` shows its
  // ports, a drag from the right one drops on `to`. Whether the canvas file
  // then holds the wire is the caller's to wait for.
  void drag_wire(const model::workspace::WorkspaceDocument& given, const model::StoredNode& from,
                 const model::StoredNode& to) {
    // A node placed partly out of sight moves the camera after it: the
    // points come from the view the canvas file settles on, not the one the
    // caller read.
    settled();
    model::workspace::WorkspaceDocument doc = given;
    int same = 0;
    test_support::wait_until(
        [&] {
          auto now = document();
          if (!now) return false;
          const bool held = now->viewport.origin_x == doc.viewport.origin_x &&
                            now->viewport.origin_y == doc.viewport.origin_y && now->viewport.zoom == doc.viewport.zoom;
          same = held ? same + 1 : 0;
          doc = std::move(*now);
          return same >= 3;
        },
        30s, 500ms);
    const ScreenPoint over = at(doc, from.x + from.width / 2, from.y + from.height / 2);
    x_->move(over.x, over.y);
    const ScreenPoint side = at(doc, from.x + from.width, from.y + from.height / 2);
    const ScreenPoint port{side.x + static_cast<int>(app_core::canvas::hit::kPortOffset), side.y};
    x_->move(port.x, port.y);
    const ScreenPoint onto = at(doc, to.x + to.width / 2, to.y + to.height / 2);
    x_->drag(port.x, port.y, onto.x, onto.y);
  }

  // The pixels of a message in the status bar, after its counter: none
  // while the desktop has nothing to say.
  size_t status_message_pixels() {
    const e2e::Shot s = x_->shot(window_);
    const int top = s.height - static_cast<int>(wb::kStatusBarHeight) + 3;
    const uint32_t background = s.at(s.width - 4, s.height - 4);
    return s.count(200, top, s.width - 200, s.height - 3, [&](uint32_t p) { return p != background; });
  }

  // Puts `text` on the clipboard from another program, as a user copies
  // in an editor; it stays there while `owner` runs.
  bool copy_elsewhere(e2e::Child& owner, const std::string& text) {
    auto xclip = e2e::which("xclip");
    if (!xclip) return false;
    const fs::path file = dir_.path() / "clipboard.txt";
    test_support::write_file(file, text);
    const int devnull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const bool started = owner.start({*xclip, "-selection", "clipboard", "-quiet", file.string()},
                                     {"DISPLAY=" + display_}, devnull, devnull);
    ::close(devnull);
    return started && test_support::wait_until([&] { return x_->clipboard_held(); }, 30s);
  }

  // ---- the host

  // A read-only connection to the desktop's service, once it runs.
  bool connect_host() {
    const fs::path run = state() / "run";
    return test_support::wait_until(
        [&] {
          const std::string token = test_support::read_text(run / "korvaled.token");
          const auto info = host_client::endpoint::RuntimeFiles{run}.read_endpoint();
          const auto socket = info ? host_client::endpoint::socket_path(*info) : std::nullopt;
          if (!socket || !fs::exists(*socket) || token.empty()) return false;
          auto client = WireClient::connect(*socket);
          if (!client || !(*client)->handshake()) return false;
          auto admitted = (*client)->attach("desktop-e2e-watcher", token, hw::Access::ReadOnly);
          if (!admitted || !std::holds_alternative<hw::admission::Admitted>(*admitted)) return false;
          host_ = std::move(*client);
          return true;
        },
        120s);
  }
  WireClient& host() { return *host_; }

  // A connection of another desktop to the service of run folder `run`,
  // asking to write (taking the service over, or waiting); none unless it
  // is granted `expected`.
  static std::unique_ptr<WireClient> attach_as(const fs::path& run, const std::string& desktop_id, bool take_over,
                                               hw::Access expected) {
    const auto info = host_client::endpoint::RuntimeFiles{run}.read_endpoint();
    const auto socket = info ? host_client::endpoint::socket_path(*info) : std::nullopt;
    if (!socket) return nullptr;
    auto client = WireClient::connect(*socket);
    if (!client || !(*client)->handshake()) return nullptr;
    auto admitted =
        (*client)->attach(desktop_id, test_support::read_text(run / "korvaled.token"), hw::Access::Writable, take_over);
    const auto* granted = admitted ? std::get_if<hw::admission::Admitted>(&*admitted) : nullptr;
    if (granted == nullptr || granted->access != expected) return nullptr;
    return std::move(*client);
  }

  // The host's terminal of that name.
  std::optional<hw::terminal::TerminalInfo> host_terminal(const std::string& peer_id) {
    auto listed = host().terminal(hw::terminal::op::List{});
    if (!listed || !std::holds_alternative<hw::terminal::result::Terminals>(*listed)) return std::nullopt;
    for (const auto& t : std::get<hw::terminal::result::Terminals>(*listed).terminals) {
      if (t.peer_id == peer_id) return t;
    }
    return std::nullopt;
  }
  bool host_runs(const std::string& peer_id) {
    auto t = host_terminal(peer_id);
    return t && t->status.running();
  }
  // Whether a job the shell started holds the terminal, as the host says.
  std::optional<bool> foreground_job(const std::string& peer_id) {
    auto t = host_terminal(peer_id);
    if (!t) return std::nullopt;
    return host_foreground_job(host(), t->terminal_id);
  }
  // A terminal node added at a canvas point by the terminal tool, once it
  // runs on the host, attached by the test's own client so that its output
  // can be read.
  struct RunningTerminal {
    model::WorkspaceDocument doc;
    model::StoredNode node;
    std::uint64_t id = 0;
  };
  void add_running_terminal(float x, float y, std::optional<RunningTerminal>& out) {
    auto doc = add_terminal(x, y);
    ASSERT_TRUE(doc) << "no node was added";
    const model::StoredNode node = doc->nodes.back();
    ASSERT_TRUE(test_support::wait_until([&] { return host_runs(peer(node.id)); }, 120s))
        << peer(node.id) << " does not run on the host";
    const auto id = host_terminal(peer(node.id))->terminal_id;
    auto attached = host().terminal(hw::terminal::op::Attach{id, std::nullopt});
    ASSERT_TRUE(attached && std::holds_alternative<hw::terminal::result::Attached>(*attached));
    out = RunningTerminal{std::move(*doc), node, id};
  }
  // The host terminal's grid holds at least 80 × 24 cells.
  bool classic_size(const std::string& peer_id) {
    auto t = host_terminal(peer_id);
    return t && t->columns >= 80 && t->rows >= 24;
  }

  test_support::TempDir dir_;
  e2e::Child xserver_;
  std::string display_;
  // Declared after the display: ends the service before the X server goes.
  host_client::testing::LocalServiceFixture service_{dir_.path() / "state"};
  e2e::Child desktop_;
  std::unique_ptr<e2e::XDriver> x_;
  ::Window window_ = 0;
  model::registry::VirtualCanvas entry_;
  fs::path canvas_file_;
  // The layer whose nodes the test names, when the canvas shows one.
  std::optional<std::string> shown_layer_;
  std::unique_ptr<WireClient> host_;
  // Added to the desktop's environment.
  std::vector<std::string> extra_env_;
  // Names of the fixture's own entries left out of it (the test's process
  // must not hold them either, since the desktop inherits the rest).
  std::vector<std::string> dropped_env_;
};

// A first run writes the canvas file; it is then made to hold one Claude
// Code node under a new id (the first run's shell still runs on korvaled,
// and a node with its id would be given it). None after a failure.
inline std::optional<model::workspace::WorkspaceDocument> DesktopCanvas::canvas_of_one_claude_node() {
  start_desktop();
  if (HasFatalFailure()) return std::nullopt;
  if (!add_terminal(60, 60)) {
    ADD_FAILURE() << "the canvas file was not written";
    return std::nullopt;
  }
  stop_desktop();
  auto doc = document();
  if (!doc) return std::nullopt;
  model::StoredNode agent;
  agent.id = NodeId{doc->next_node_id};
  agent.title = "Claude Code";
  agent.x = 60;
  agent.y = 60;
  agent.width = 480;
  agent.height = 300;
  agent.agent_preset = model::node::preset::ClaudeCode{};
  doc->nodes = {agent};
  doc->next_node_id = agent.id.value + 1;
  test_support::write_file(canvas_file_, json::write(*doc));
  return doc;
}

// ---- agents

// A stand-in for an agent's program: answers --version with `version`,
// otherwise writes its arguments and environment (NUL-separated) beside
// itself under its own name and stays on screen like an agent. The arguments
// are written last, so a test that sees them can read the environment and the
// count of starts whole.
inline void stand_in(const fs::path& bin, const std::string& name, const std::string& version, const fs::path& record) {
  test_support::write_file(bin / name,
                           fmt::format(R"(#!/bin/sh
if [ "$1" = "--version" ]; then echo "{0}"; exit 0; fi
env -0 > "{1}/{2}.env"
echo start >> "{1}/{2}.starts"
for a in "$@"; do printf '%s\0' "$a"; done > "{1}/{2}.args.tmp" && mv "{1}/{2}.args.tmp" "{1}/{2}.args"
echo "{2} is running"
exec sleep 600
)",
                                       version, record.string(), name));
  fs::permissions(bin / name, fs::perms::owner_all);
}

inline std::vector<std::string> split_nul(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t at; (at = text.find('\0', start)) != std::string::npos; start = at + 1) {
    parts.push_back(text.substr(start, at - start));
  }
  return parts;
}

inline bool has_pair(const std::vector<std::string>& args, std::string_view a, std::string_view b) {
  for (size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == a && args[i + 1] == b) return true;
  }
  return false;
}

inline std::optional<std::string> after(const std::vector<std::string>& args, std::string_view a) {
  auto it = std::ranges::find(args, a);
  if (it == args.end() || it + 1 == args.end()) return std::nullopt;
  return *(it + 1);
}

inline bool is_uuid_v4(const std::string& id) {
  if (id.size() != 36 || id[14] != '4' || std::string_view("89ab").find(id[19]) == std::string_view::npos) return false;
  for (size_t i = 0; i < id.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash != (id[i] == '-')) return false;
    if (!dash && std::string_view("0123456789abcdef").find(id[i]) == std::string_view::npos) return false;
  }
  return true;
}

// ---- the command palette: a shot kept as a picture to look at

// Writes the shot as a binary PPM (which image tools turn into PNG).
inline bool write_ppm(const e2e::Shot& shot, const fs::path& file) {
  std::ofstream out(file, std::ios::binary);
  out << "P6\n" << shot.width << ' ' << shot.height << "\n255\n";
  for (uint32_t px : shot.px) {
    const char rgb[3] = {static_cast<char>((px >> 16) & 0xff), static_cast<char>((px >> 8) & 0xff),
                         static_cast<char>(px & 0xff)};
    out.write(rgb, 3);
  }
  return static_cast<bool>(out);
}

// ---- the sidebar (its width in a shot, settings.json, the host over host_client)

// The sidebar's right edge in a shot: the first column, along a row of the
// tree below its rows, whose pixel is no longer the sidebar's own.
inline int sidebar_edge(const e2e::Shot& shot, int y) {
  const uint32_t sidebar = shot.at(2, y);
  for (int x = 3; x < shot.width; ++x) {
    if (shot.at(x, y) != sidebar) return x;
  }
  return shot.width;
}

// Writes the desktop's settings file before it starts, as a user's earlier
// run left it.
inline void write_settings(const fs::path& state, const std::string& text) {
  fs::create_directories(state);
  test_support::write_file(state / "settings.json", text);
}

// The host's terminals as a desktop's own client lists them.
inline std::optional<std::vector<hw::terminal::TerminalInfo>> listed_over_host_client(const fs::path& state) {
  const host_client::endpoint::RuntimeFiles files{state / "run"};
  auto endpoint = files.read_endpoint();
  auto token = files.read_token();
  if (!endpoint || !token) return std::nullopt;
  auto attached = host_client::HostClient::connect_as_within(endpoint->address, *token, "desktop-e2e-lister",
                                                             hw::Access::ReadOnly, false, 30s);
  if (!attached) return std::nullopt;
  auto listed = attached->client->terminal(hw::terminal::op::List{});
  if (!listed || !std::holds_alternative<hw::terminal::result::Terminals>(*listed)) return std::nullopt;
  return std::get<hw::terminal::result::Terminals>(*listed).terminals;
}

}  // namespace desktop_e2e
