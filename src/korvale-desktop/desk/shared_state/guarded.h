#pragma once

#include <mutex>
#include <utility>

// A value behind its own mutex: every field of the state a hub, the portal
// pictures or the agent census share between threads is one of these, so an
// operation locks exactly the field it touches.
//
//   views.with([&](auto& map) { map.erase(key); });
//   auto view = shared_view->lock();   // held until `view` goes
//   view->dirty = true;
namespace korvale_desktop::desk::shared_state {

template <typename T>
class Guarded {
 public:
  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  // The value while the lock is held.
  class Locked {
   public:
    Locked(std::mutex& mutex, T& value) : lock_(mutex), value_(&value) {}
    T* operator->() const { return value_; }
    T& operator*() const { return *value_; }

   private:
    std::unique_lock<std::mutex> lock_;
    T* value_;
  };

  Locked lock() { return Locked(mutex_, value_); }

  template <typename Fn>
  decltype(auto) with(Fn&& fn) {
    std::lock_guard lock(mutex_);
    return std::forward<Fn>(fn)(value_);
  }

  T copy() {
    std::lock_guard lock(mutex_);
    return value_;
  }

  void set(T value) {
    T old;
    {
      std::lock_guard lock(mutex_);
      old = std::exchange(value_, std::move(value));
    }
    // `old` is freed here, outside the lock.
  }

  // Takes the value out, leaving a default one.
  T take() {
    std::lock_guard lock(mutex_);
    return std::exchange(value_, T{});
  }

 private:
  std::mutex mutex_;
  T value_{};
};

}  // namespace korvale_desktop::desk::shared_state
