// A platform without a display for tests: a fake clock, windows that keep
// their last scene, and recording fakes for the clipboard, prompts, URLs and
// window operations.
#pragma once

#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/gui/platform.h"
#include "platform/gui/scene.h"
#include "platform/gui/testing/fake_clock.h"

namespace gui {

// Stands in for a real window: calls from the program are stored for tests to read, and the test
// controls play the part of the desktop by changing state and then running the matching callback.
class HeadlessWindow : public PlatformWindow {
 public:
  explicit HeadlessWindow(const WindowOptions& options);
  // The icon the window was opened with.
  const std::shared_ptr<const Image>& icon() const { return icon_; }
  Size content_size() const override { return size_; }
  // Fixed at 1, so logical and device pixels coincide; resize reports the same factor.
  float scale_factor() const override { return 1; }
  void set_title(const std::string& title) override { title_ = title; }
  void present(const Scene& scene, TextSystem&) override {
    // Keeps the address, not a copy: last_scene() is valid only while the caller's scene lives,
    // and shows later changes to it.
    last_scene_ = &scene;
    ++presented_;
  }
  void drop_image(uint64_t id) override { dropped_images_.push_back(id); }
  void set_cursor(CursorStyle c) override { cursor_ = c; }
  void set_text_input(std::optional<Bounds> caret) override { text_input_ = caret; }
  void set_control_areas(std::vector<std::pair<Bounds, WindowControlArea>> areas) override {
    areas_ = std::move(areas);
  }
  void minimize() override { operations_.push_back("minimize"); }
  // Flips the flag and logs the call, but leaves the size alone and runs no callback; a test that
  // needs the new size calls resize.
  void toggle_maximize() override {
    maximized_ = !maximized_;
    operations_.push_back("toggle_maximize");
  }
  bool is_maximized() const override { return maximized_; }
  void begin_move() override { operations_.push_back("begin_move"); }
  // Unlike set_active, does not run on_active.
  void activate() override {
    active_ = true;
    operations_.push_back("activate");
  }
  bool is_active() const override { return active_; }
  Appearance appearance() const override { return appearance_; }
  // Only sets a flag that closed() reports; the object lives until its owner destroys it.
  void close() override { closed_ = true; }

  // Test controls.
  void resize(Size s) {
    // Stored before the callback runs, so a handler that asks content_size() sees the new size.
    size_ = s;
    if (on_resize) on_resize(s, 1);
  }
  void set_appearance(Appearance a) {
    appearance_ = a;
    if (on_appearance) on_appearance(a);
  }
  void set_active(bool a) {
    active_ = a;
    if (on_active) on_active(a);
  }
  const Scene* last_scene() const { return last_scene_; }
  uint64_t presented() const { return presented_; }
  const std::string& title() const { return title_; }
  CursorStyle cursor() const { return cursor_; }
  std::optional<Bounds> text_input() const { return text_input_; }
  const std::vector<std::string>& operations() const { return operations_; }
  const std::vector<uint64_t>& dropped_images() const { return dropped_images_; }
  const std::vector<std::pair<Bounds, WindowControlArea>>& control_areas() const { return areas_; }
  bool closed() const { return closed_; }

 private:
  Size size_;
  std::string title_;
  std::shared_ptr<const Image> icon_;
  // Null until the first present().
  const Scene* last_scene_ = nullptr;
  uint64_t presented_ = 0;
  CursorStyle cursor_ = CursorStyle::Arrow;
  std::optional<Bounds> text_input_;
  std::vector<std::string> operations_;
  std::vector<std::pair<Bounds, WindowControlArea>> areas_;
  std::vector<uint64_t> dropped_images_;
  bool maximized_ = false;
  // Windows start active, without an activate() call in the log.
  bool active_ = true;
  bool closed_ = false;
  Appearance appearance_ = Appearance::Dark;
};

// Tests steer it through the public fields and fake_clock(), then read back what the program asked
// for.
class HeadlessPlatform : public Platform {
 public:
  HeadlessPlatform() = default;
  const Clock& clock() const override { return clock_; }
  FakeClock& fake_clock() { return clock_; }
  void run(const std::function<void()>& tick, const std::function<std::optional<TimePoint>()>&) override;
  void quit() override { quit_ = true; }
  // Nothing to interrupt, since run() does one tick and returns without waiting.
  void wake() override {}
  std::unique_ptr<PlatformWindow> open_window(const WindowOptions& options) override;
  // Empty while windows are not refused.
  std::string window_error() const override { return refuse_windows.value_or(""); }

  void write_clipboard(const ClipboardItem& item) override { clipboard_ = item; }
  // Gives back the last item written, or nullopt before any write; the system clipboard is not
  // touched.
  std::optional<ClipboardItem> read_clipboard() override { return clipboard_; }
  void open_url(const std::string& url, std::function<void(std::optional<std::string>)> done) override {
    // Recorded before the outcome is reported, so addresses that fail are listed as well.
    opened_urls_.push_back(url);
    // Runs before open_url returns; nullopt means the address opened.
    if (done) done(open_failure);
  }
  void reveal_path(const std::filesystem::path& p) override { revealed_.push_back(p); }
  void prompt_for_paths(const PathPromptOptions& options,
                        std::function<void(std::optional<std::vector<std::filesystem::path>>)> done) override;
  void prompt_for_new_path(const std::filesystem::path& dir, const std::string& suggested,
                           std::function<void(std::optional<std::filesystem::path>)> done) override;

  // Test controls: set, windows are refused with this reason.
  std::optional<std::string> refuse_windows;
  // Set, opened addresses fail with this reason.
  std::optional<std::string> open_failure;
  // Answers the next prompts get (nullopt: cancelled).
  std::deque<std::optional<std::vector<std::filesystem::path>>> path_answers;
  // Used up from the front by prompt_for_new_path, independently of path_answers.
  std::deque<std::optional<std::filesystem::path>> save_answers;
  // Options of each prompt_for_paths call, in order; prompt_for_new_path adds nothing here.
  std::vector<PathPromptOptions> prompts;
  const std::vector<std::string>& opened_urls() const { return opened_urls_; }
  const std::vector<std::filesystem::path>& revealed() const { return revealed_; }
  std::vector<HeadlessWindow*> windows() const { return windows_; }
  bool quit_requested() const { return quit_; }

 private:
  FakeClock clock_;
  std::optional<ClipboardItem> clipboard_;
  std::vector<std::string> opened_urls_;
  std::vector<std::filesystem::path> revealed_;
  // Not owned: open_window hands the window to its caller, so a pointer may be used only while
  // that caller keeps it.
  std::vector<HeadlessWindow*> windows_;
  bool quit_ = false;
};

}  // namespace gui
