// Background jobs of the view: the work runs off the UI thread and hands
// back what to do with its result, which runs on the UI thread only while
// the view lives. A job holds only what it was given, never the view.
#include "diag/logging.h"
#include "korvale-desktop/canvas/canvas_view.h"
#include "korvale-desktop/canvas/view_deps.h"
#include "korvale-desktop/canvas/view_state.h"

namespace korvale_desktop::canvas {

CanvasView::ToUi CanvasView::to_ui() {
  std::function<void(std::function<void()>)> post = deps_->foreground;
  if (!post) {
    post = [inbox = std::weak_ptr(impl_->inbox)](std::function<void()> result) {
      if (auto held = inbox.lock()) {
        std::lock_guard lock(held->mu);
        held->results.push_back(std::move(result));
      }
    };
  }
  return [weak = weak_from_this(), post = std::move(post)](std::function<void(CanvasView&)> apply) {
    post([weak, apply = std::move(apply)] {
      if (auto view = weak.lock(); view && apply) apply(*view);
    });
  };
}

void CanvasView::in_background(std::function<std::function<void(CanvasView&)>()> work) {
  auto job = [to_ui = to_ui(), work = std::move(work)]() mutable { to_ui(work()); };
  if (deps_->background) {
    deps_->background(std::move(job));
    return;
  }
  if (auto started = impl_->jobs.spawn("korvale-view-job", std::move(job)); !started) {
    diag::warn(kLog, "background job not started", {{"error", started.error()}});
  }
}

bool CanvasView::drain_background() {
  std::deque<std::function<void()>> ready;
  {
    std::lock_guard lock(impl_->inbox->mu);
    ready.swap(impl_->inbox->results);
  }
  for (auto& result : ready) result();
  return !ready.empty();
}

}  // namespace korvale_desktop::canvas
