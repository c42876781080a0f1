// What the UI layer needs from the desktop: windows, the event loop,
// clipboard and a few services. SdlPlatform drives a real display;
// HeadlessPlatform records everything for tests.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/gui/clock.h"
#include "platform/gui/events.h"
#include "platform/gui/geometry.h"
#include "platform/gui/image.h"
#include "platform/gui/style.h"

namespace gui {

class Scene;
class TextSystem;

enum class Appearance : uint8_t {
  Light,
  VibrantLight,
  Dark,
  VibrantDark
};

// The parts of a borderless window that act as title bar or controls.
enum class WindowControlArea : uint8_t {
  Drag,
  Minimize,
  Maximize,
  Close
};

struct WindowOptions {
  std::string title = "Korvale";
  Size size{1440, 900};
  bool centered = true;
  std::string app_id = "korvale";
  bool transparent_titlebar = true;
  std::shared_ptr<const Image> icon;
  bool hidden = false;
};

enum class ImageFormat : uint8_t {
  Png,
  Jpeg,
  Webp,
  Gif,
  Svg,
  Other
};

struct ClipboardItem {
  std::optional<std::string> text;
  std::vector<std::string> paths;
  std::optional<std::pair<ImageFormat, std::vector<unsigned char>>> image;
};

struct PathPromptOptions {
  bool files = true;
  bool directories = false;
  bool multiple = false;
  std::string prompt;
};

class PlatformWindow {
 public:
  virtual ~PlatformWindow() = default;
  virtual Size content_size() const = 0;
  virtual float scale_factor() const = 0;
  virtual void set_title(const std::string& title) = 0;
  // Draws the scene and shows it.
  virtual void present(const Scene& scene, TextSystem& text) = 0;
  virtual void drop_image(uint64_t image_id) = 0;
  virtual void set_cursor(CursorStyle cursor) = 0;
  // The focused input's caret, where the input method shows; none when no
  // input has the focus. Text input itself may stay on either way.
  virtual void set_text_input(std::optional<Bounds> caret) = 0;
  virtual void set_control_areas(std::vector<std::pair<Bounds, WindowControlArea>> areas) = 0;
  virtual void minimize() = 0;
  virtual void toggle_maximize() = 0;
  virtual bool is_maximized() const = 0;
  virtual void begin_move() = 0;
  virtual void activate() = 0;
  virtual bool is_active() const = 0;
  virtual Appearance appearance() const = 0;
  virtual void close() = 0;

  std::function<void(const PlatformInput&)> on_input;
  std::function<bool()> on_should_close;  // false keeps the window open
  std::function<void()> on_closed;
  std::function<void(Size, float)> on_resize;
  std::function<void(bool)> on_active;
  std::function<void(Appearance)> on_appearance;
  std::function<void()> on_expose;  // contents lost: draw again
};

class Platform {
 public:
  virtual ~Platform() = default;
  virtual const Clock& clock() const = 0;
  // Runs until quit(): `tick` does due work and draws; the loop then sleeps
  // until input, a wake() or `next_deadline`.
  virtual void run(const std::function<void()>& tick,
                   const std::function<std::optional<TimePoint>()>& next_deadline) = 0;
  virtual void quit() = 0;
  virtual void wake() = 0;  // any thread
  // Nothing when the window system refuses; window_error() then says why.
  virtual std::unique_ptr<PlatformWindow> open_window(const WindowOptions& options) = 0;
  virtual std::string window_error() const { return "the window system refused the window"; }

  virtual void write_clipboard(const ClipboardItem& item) = 0;
  virtual std::optional<ClipboardItem> read_clipboard() = 0;
  // Opens a web address or file in the user's browser; `done`, on the UI
  // thread, says why when the browser did not open it, in the opener's own
  // words (none: opened). May be empty.
  virtual void open_url(const std::string& url, std::function<void(std::optional<std::string> failure)> done) = 0;
  virtual void reveal_path(const std::filesystem::path& path) = 0;
  virtual void prompt_for_paths(const PathPromptOptions& options,
                                std::function<void(std::optional<std::vector<std::filesystem::path>>)> done) = 0;
  virtual void prompt_for_new_path(const std::filesystem::path& directory, const std::string& suggested,
                                   std::function<void(std::optional<std::filesystem::path>)> done) = 0;
  virtual bool reduced_motion_default() const { return false; }
};

}  // namespace gui
