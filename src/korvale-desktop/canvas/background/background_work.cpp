/*
 * Wraps each job so that its result is queued for the view instead of running on the job's thread.
 * run() calls to_ui() on the caller's thread, before the job starts, and the wrapper posts to the
 * foreground executor or, without one, to the locked inbox that drain() empties.
 */
#include "korvale-desktop/canvas/background/background_work.h"

#include "diag/logging.h"

namespace korvale_desktop::canvas {

BackgroundWork::BackgroundWork(BackgroundDeps deps) : deps_(std::move(deps)) {}

BackgroundWork::ToUi BackgroundWork::to_ui() {
  std::function<void(std::function<void()>)> post = deps_.foreground;
  if (!post) {
    post = [inbox = std::weak_ptr(inbox_)](std::function<void()> result) {
      if (auto held = inbox.lock()) {
        std::lock_guard lock(held->mu);
        held->results.push_back(std::move(result));
      }
    };
  }
  return [weak = deps_.view(), post = std::move(post)](std::function<void(CanvasView&)> apply) {
    post([weak, apply = std::move(apply)] {
      if (auto view = weak.lock(); view && apply) apply(*view);
    });
  };
}

void BackgroundWork::run(std::function<std::function<void(CanvasView&)>()> work) {
  auto job = [to_ui = to_ui(), work = std::move(work)]() mutable { to_ui(work()); };
  if (deps_.background) {
    deps_.background(std::move(job));
    return;
  }
  if (auto started = jobs_.spawn("korvale-view-job", std::move(job)); !started) {
    diag::warn("canvas", "background job not started", {{"error", started.error()}});
  }
}

bool BackgroundWork::drain() {
  std::deque<std::function<void()>> ready;
  {
    std::lock_guard lock(inbox_->mu);
    ready.swap(inbox_->results);
  }
  // Runs after the lock is released, so a result may queue another without deadlock; that one
  // waits for the next drain.
  for (auto& result : ready) result();
  return !ready.empty();
}

}  // namespace korvale_desktop::canvas
