// The UI thread's queue with its timers, and the background pool.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/gui/clock.h"

namespace gui {

using Runnable = std::function<void()>;

// Runs work on the UI thread. post() may be called from any thread and wakes
// the platform's loop; timers fire when the clock reaches their time.
class ForegroundExecutor {
 public:
  explicit ForegroundExecutor(const Clock& clock) : clock_(clock) {}

  void post(Runnable fn);
  uint64_t post_at(TimePoint at, Runnable fn);
  uint64_t post_after(Duration d, Runnable fn) { return post_at(clock_.now() + d, std::move(fn)); }
  void cancel(uint64_t timer_id);

  // Runs everything posted and every timer that is due; returns whether
  // anything ran.
  bool run_ready();
  std::optional<TimePoint> next_deadline() const;
  bool has_ready() const;

  // Called (from any thread) after post(); the platform wakes its loop.
  void set_waker(std::function<void()> waker);
  const Clock& clock() const { return clock_; }

 private:
  const Clock& clock_;
  mutable std::mutex mu_;
  std::deque<Runnable> queue_;
  std::multimap<TimePoint, std::pair<uint64_t, Runnable>> timers_;
  uint64_t next_timer_ = 1;
  std::function<void()> waker_;
};

// A pool of worker threads named "korvale-ui-bg-N". In deterministic mode
// (tests) nothing runs until drain() runs the queue on the calling thread, in
// order.
class BackgroundExecutor {
 public:
  explicit BackgroundExecutor(bool deterministic, unsigned threads = 0);
  ~BackgroundExecutor();
  BackgroundExecutor(const BackgroundExecutor&) = delete;
  BackgroundExecutor& operator=(const BackgroundExecutor&) = delete;

  void post(Runnable fn);
  // Deterministic mode only: runs queued work; returns whether anything ran.
  bool drain();
  bool deterministic() const { return deterministic_; }

 private:
  void worker(unsigned index);

  bool deterministic_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Runnable> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

namespace detail {

struct TaskStateBase {
  std::atomic<bool> cancelled{false};
  std::function<void()> cancel_hook;  // e.g. removes a pending timer
  void cancel() {
    if (!cancelled.exchange(true) && cancel_hook) cancel_hook();
  }
};

template <typename T>
struct TaskState : TaskStateBase {
  std::mutex mu;
  std::optional<T> result;
  std::function<void(T)> continuation;
  void complete(T value) {
    std::function<void(T)> next;
    {
      std::lock_guard lock(mu);
      if (continuation) {
        next = std::move(continuation);
      } else {
        result = std::move(value);
        return;
      }
    }
    next(std::move(value));
  }
  void set_continuation(std::function<void(T)> fn) {
    std::optional<T> ready;
    {
      std::lock_guard lock(mu);
      if (!result) {
        continuation = std::move(fn);
        return;
      }
      ready = std::move(result);
      result.reset();
    }
    fn(std::move(*ready));
  }
};

struct Unit {};

}  // namespace detail

class App;

// A running piece of work. Dropping the handle cancels it (its continuation
// never runs, a pending timer is removed); detach() lets it run on.
template <typename T>
class Task {
 public:
  using Value = std::conditional_t<std::is_void_v<T>, detail::Unit, T>;

  Task() = default;
  Task(std::shared_ptr<detail::TaskState<Value>> state, App* app) : state_(std::move(state)), app_(app) {}
  Task(Task&&) noexcept = default;
  Task& operator=(Task&& o) noexcept {
    if (this != &o) {
      cancel();
      state_ = std::move(o.state_);
      app_ = o.app_;
    }
    return *this;
  }
  ~Task() { cancel(); }

  void detach() { state_.reset(); }
  void cancel() {
    if (state_) state_->cancel();
    state_.reset();
  }
  bool pending() const { return state_ != nullptr; }

  // Continues on the UI thread with the entity behind `weak`, if it still
  // exists and this task was not dropped. Defined in app.h.
  template <typename Weak, typename Fn>
  Task<void> then(Weak weak, Fn fn) &&;

  std::shared_ptr<detail::TaskState<Value>> state() const { return state_; }

 private:
  std::shared_ptr<detail::TaskState<Value>> state_;
  App* app_ = nullptr;
};

}  // namespace gui
