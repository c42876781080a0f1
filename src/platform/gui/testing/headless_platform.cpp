/*
 * Carries out platform requests at once and without a display, answering from values a test has
 * queued. Each prompt takes one answer off its own queue and calls back before returning, so tests
 * must queue answers before the code under test asks.
 */
#include "platform/gui/testing/headless_platform.h"

namespace gui {

HeadlessWindow::HeadlessWindow(const WindowOptions& options)
    : size_(options.size), title_(options.title), icon_(options.icon) {}

void HeadlessPlatform::run(const std::function<void()>& tick, const std::function<std::optional<TimePoint>()>&) {
  // Without a display there is nothing to wait for: run what is due once.
  quit_ = false;
  tick();
}

std::unique_ptr<PlatformWindow> HeadlessPlatform::open_window(const WindowOptions& options) {
  // The caller learns the reason from window_error().
  if (refuse_windows) return nullptr;
  auto w = std::make_unique<HeadlessWindow>(options);
  windows_.push_back(w.get());
  return w;
}

void HeadlessPlatform::prompt_for_paths(const PathPromptOptions& options,
                                        std::function<void(std::optional<std::vector<std::filesystem::path>>)> done) {
  prompts.push_back(options);
  // An empty queue leaves this nullopt, the same as a cancelled prompt.
  std::optional<std::vector<std::filesystem::path>> answer;
  if (!path_answers.empty()) {
    answer = path_answers.front();
    path_answers.pop_front();
  }
  done(answer);
}

void HeadlessPlatform::prompt_for_new_path(const std::filesystem::path&, const std::string&,
                                           std::function<void(std::optional<std::filesystem::path>)> done) {
  std::optional<std::filesystem::path> answer;
  if (!save_answers.empty()) {
    answer = save_answers.front();
    save_answers.pop_front();
  }
  done(answer);
}

}  // namespace gui
