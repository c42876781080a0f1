#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/sys/thread_set.h"

namespace korvale_desktop::canvas {
class CanvasView;
}

// The view's background work (background_work.cpp): the work runs off the
// UI thread and hands back what to do with its result, which runs on the
// UI thread only while the view lives. A job holds only what it was given,
// never the view. The view owns it:
//
//   view.background().run([path] { auto text = read(path);
//                                   return [text](CanvasView& v) { show(v, text); }; });
//   view.background().drain();   // without a foreground executor
namespace korvale_desktop::canvas {

struct BackgroundDeps {
  // The program's executors (ViewDeps::background and ::foreground); unset,
  // the jobs get threads of their own and the results wait in an inbox.
  std::function<void(std::function<void()>)> background;
  std::function<void(std::function<void()>)> foreground;
  // The view the results run on, asked when a job starts.
  std::function<std::weak_ptr<CanvasView>()> view;
};

class BackgroundWork {
 public:
  explicit BackgroundWork(BackgroundDeps deps);
  BackgroundWork(const BackgroundWork&) = delete;
  BackgroundWork& operator=(const BackgroundWork&) = delete;

  // Runs `work` off the UI thread; the function it gives back runs on the
  // UI thread afterwards, only if the view still exists.
  void run(std::function<std::function<void(CanvasView&)>()> work);
  // Hands a result to the UI thread from any thread; it runs there only if
  // the view still exists.
  using ToUi = std::function<void(std::function<void(CanvasView&)>)>;
  ToUi to_ui();
  // Runs the results waiting in the view's own inbox (when no foreground
  // executor was given); whether any ran.
  bool drain();

 private:
  struct Inbox {
    std::mutex mu;
    std::deque<std::function<void()>> results;
  };

  BackgroundDeps deps_;
  std::shared_ptr<Inbox> inbox_ = std::make_shared<Inbox>();
  // The threads of the jobs when there is no background executor: joined
  // first when the work goes.
  sys::ThreadSet jobs_;
};

}  // namespace korvale_desktop::canvas
