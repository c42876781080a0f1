// The platform on a real display through SDL2 (X11 by default; Wayland when
// SDL_VIDEODRIVER says so).
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gui/error.h"
#include "platform/gui/platform.h"
#include "platform/sys/opener.h"
#include "platform/sys/thread_set.h"

namespace gui {

class X11Clipboard;

// Whether `dev` (the system's /dev) holds a graphics device OpenGL can run
// on: a DRM card or render node, or NVIDIA's control device.
bool graphics_device_present(const std::filesystem::path& dev);
// The render driver to set at start: none when the environment named one
// (`asked`, SDL_RENDER_DRIVER, not empty) or a graphics device is there;
// else SDL's software renderer.
std::optional<std::string_view> renderer_to_choose(const char* asked, bool gpu);

class SdlPlatform : public Platform {
 public:
  // Names the window class SDL reads from the environment. Changing the
  // environment is unsafe once other threads run (a thread spawning a
  // process reads it), so a program calls this before it starts any.
  static void name_app(const std::string& app_id);
  // Starts SDL's video; fails with SDL's message when no display is there.
  static std::expected<std::unique_ptr<SdlPlatform>, Error> create();
  ~SdlPlatform() override;

  const Clock& clock() const override { return clock_; }
  void run(const std::function<void()>& tick, const std::function<std::optional<TimePoint>()>& next_deadline) override;
  void quit() override;
  void wake() override;
  std::unique_ptr<PlatformWindow> open_window(const WindowOptions& options) override;
  std::string window_error() const override { return window_error_; }

  void write_clipboard(const ClipboardItem& item) override;
  std::optional<ClipboardItem> read_clipboard() override;
  void open_url(const std::string& url, std::function<void(std::optional<std::string>)> done) override;
  void reveal_path(const std::filesystem::path& path) override;
  void prompt_for_paths(const PathPromptOptions& options,
                        std::function<void(std::optional<std::vector<std::filesystem::path>>)> done) override;
  void prompt_for_new_path(const std::filesystem::path& directory, const std::string& suggested,
                           std::function<void(std::optional<std::filesystem::path>)> done) override;

 private:
  SdlPlatform() = default;
  void post_to_loop(std::function<void()> fn);
  // Asks the desktop portal for its colour scheme, off the UI thread.
  void query_appearance();
  // The X11 clipboard, opened on first use; none off X11.
  X11Clipboard* x11_clipboard();

  // Work that helper threads hand back to the loop. Shared with them, so a
  // thread that finishes after the platform is gone finds it closed.
  struct Mailbox {
    std::mutex mu;
    bool open = true;
    uint32_t wake_event = 0;
    std::vector<std::function<void()>> completions;
  };
  static void post(const std::shared_ptr<Mailbox>& box, std::function<void()> fn);

  SystemClock clock_;
  bool quit_ = false;
  std::string window_error_;
  std::unique_ptr<X11Clipboard> x11_clipboard_;
  bool x11_clipboard_tried_ = false;
  // The windows opened, oldest first; closed ones are dropped when looked up.
  std::vector<std::uint32_t> window_ids_;
  std::shared_ptr<Mailbox> mailbox_ = std::make_shared<Mailbox>();
  // The desktop's opener for addresses, and the openers it keeps running
  // (a browser it runs in front of it), let go of when the platform goes.
  std::shared_ptr<sys::Opener> opener_ = std::make_shared<sys::Opener>();
  // The helper threads (the appearance query, the file dialogs, the
  // openers' verdicts): stopped, their dialogs ended, and joined when the
  // platform goes.
  sys::ThreadSet helpers_;
};

}  // namespace gui
