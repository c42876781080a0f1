#pragma once

#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "layer_review/merge_test/merge_test.h"

// Where a merge-test thread hands its outcome back: onto the UI thread's
// queue while the workbench that started it lives, nowhere once it is gone.
// Any thread; the mutex is held only while one job is posted or while the
// workbench disconnects, so nothing is posted to a queue whose window has
// closed.
namespace korvale_desktop::workbench {

// None: the test ended without a result (its thread never started, or
// ended without an answer).
using MergeTestOutcome =
    std::optional<std::expected<layer_review::merge_test::MergeTestReport, layer_review::merge::MergeError>>;

class MergeTestPort {
 public:
  using Post = std::function<void(std::function<void()>)>;
  // UI thread: how jobs reach the UI queue from now on; nullptr drops them.
  void connect(Post post) {
    std::lock_guard lock(mu_);
    post_ = std::move(post);
  }
  // Any thread: false (the job dropped) once disconnected.
  bool post(std::function<void()> job) {
    std::lock_guard lock(mu_);
    if (!post_) return false;
    post_(std::move(job));
    return true;
  }

 private:
  std::mutex mu_;
  Post post_;
};

}  // namespace korvale_desktop::workbench
