/*
 * Runs queued work on the UI thread and on a pool of workers. Both executors guard their queue
 * with a mutex, move one item out under it and call that item unlocked, so running work may itself
 * post more. Foreground posts also call the waker, while background posts signal a condition
 * variable.
 */
#include "platform/gui/executor.h"

#include <pthread.h>

#include <string>

namespace gui {

void ForegroundExecutor::post(Runnable fn) {
  std::function<void()> waker;
  {
    std::lock_guard lock(mu_);
    queue_.push_back(std::move(fn));
    waker = waker_;
  }
  // Called on a copy with mu_ released, so a waker that calls back into this executor does not
  // deadlock.
  if (waker) waker();
}

uint64_t ForegroundExecutor::post_at(TimePoint at, Runnable fn) {
  std::function<void()> waker;
  uint64_t id;
  {
    std::lock_guard lock(mu_);
    id = next_timer_++;
    // A multimap keeps equal keys in insertion order, so timers set for the same moment fire in
    // the order they were added.
    timers_.emplace(at, std::pair{id, std::move(fn)});
    waker = waker_;
  }
  if (waker) waker();
  return id;
}

void ForegroundExecutor::cancel(uint64_t timer_id) {
  std::lock_guard lock(mu_);
  for (auto it = timers_.begin(); it != timers_.end(); ++it) {
    // The map is ordered by time, so finding an id takes a linear scan; an id that has already
    // fired matches nothing.
    if (it->second.first == timer_id) {
      timers_.erase(it);
      return;
    }
  }
}

bool ForegroundExecutor::run_ready() {
  bool ran = false;
  for (;;) {
    Runnable next;
    {
      std::lock_guard lock(mu_);
      // Queued work goes first: a due timer waits until the queue is empty, including items added
      // by work run in this same call.
      if (!queue_.empty()) {
        next = std::move(queue_.front());
        queue_.pop_front();
      } else if (!timers_.empty() && timers_.begin()->first <= clock_.now()) {
        next = std::move(timers_.begin()->second.second);
        timers_.erase(timers_.begin());
      } else {
        return ran;
      }
    }
    ran = true;
    next();
  }
}

std::optional<TimePoint> ForegroundExecutor::next_deadline() const {
  std::lock_guard lock(mu_);
  if (timers_.empty()) return std::nullopt;
  return timers_.begin()->first;
}

bool ForegroundExecutor::has_ready() const {
  std::lock_guard lock(mu_);
  return !queue_.empty() || (!timers_.empty() && timers_.begin()->first <= clock_.now());
}

void ForegroundExecutor::set_waker(std::function<void()> waker) {
  std::lock_guard lock(mu_);
  waker_ = std::move(waker);
}

BackgroundExecutor::BackgroundExecutor(bool deterministic, unsigned threads) : deterministic_(deterministic) {
  if (deterministic_) return;
  // hardware_concurrency() may return 0 when unknown, which ends up as 2 threads; 16 cores give 8.
  if (threads == 0) threads = std::max(2u, std::min(8u, std::thread::hardware_concurrency()));
  for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this, i] { worker(i); });
}

BackgroundExecutor::~BackgroundExecutor() {
  {
    std::lock_guard lock(mu_);
    // Set under the lock so that a worker between testing the condition and going to sleep cannot
    // miss the wake-up.
    stopping_ = true;
  }
  cv_.notify_all();
  for (auto& t : threads_) t.join();
}

void BackgroundExecutor::post(Runnable fn) {
  {
    std::lock_guard lock(mu_);
    queue_.push_back(std::move(fn));
  }
  cv_.notify_one();
}

bool BackgroundExecutor::drain() {
  bool ran = false;
  for (;;) {
    Runnable next;
    {
      std::lock_guard lock(mu_);
      if (queue_.empty()) return ran;
      next = std::move(queue_.front());
      queue_.pop_front();
    }
    ran = true;
    next();
  }
}

void BackgroundExecutor::worker(unsigned index) {
  std::string name = "korvale-ui-bg-" + std::to_string(index);
  // Linux takes at most 15 characters here and refuses longer names, hence the cut.
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
  for (;;) {
    Runnable next;
    {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      // An empty queue after the wait means stopping_ is set, so workers finish what is queued
      // before they exit.
      if (queue_.empty()) return;
      next = std::move(queue_.front());
      queue_.pop_front();
    }
    next();
  }
}

}  // namespace gui
