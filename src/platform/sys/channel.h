#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

// First-in first-out channels between threads.
//
// A Channel<T> is shared by any number of senders and receivers. It can be
// bounded (send waits while full) or unbounded. close() wakes everybody:
// receivers still drain what was queued, then see nothing; sends after close
// fail. OneShot<T> is a single reply handed from one thread to another.
namespace sys {

enum class RecvStatus {
  Ok,
  Timeout,
  Closed
};

template <typename T>
class Channel {
 public:
  // capacity 0 means unbounded.
  explicit Channel(size_t capacity = 0) : capacity_(capacity) {}

  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  // Queues the value; waits while a bounded channel is full. False when the
  // channel is closed (the value is dropped).
  bool send(T value) {
    std::unique_lock lock(mutex_);
    not_full_.wait(lock, [&] { return closed_ || capacity_ == 0 || queue_.size() < capacity_; });
    if (closed_) return false;
    queue_.push_back(std::move(value));
    not_empty_.notify_one();
    return true;
  }

  // Queues the value unless a bounded channel is full or the channel is closed.
  bool try_send(T value) {
    std::lock_guard lock(mutex_);
    if (closed_ || (capacity_ != 0 && queue_.size() >= capacity_)) return false;
    queue_.push_back(std::move(value));
    not_empty_.notify_one();
    return true;
  }

  // Waits for a value; nothing once the channel is closed and drained.
  std::optional<T> recv() {
    std::unique_lock lock(mutex_);
    not_empty_.wait(lock, [&] { return closed_ || !queue_.empty(); });
    return take(lock);
  }

  // A value if one is queued now.
  std::optional<T> try_recv() {
    std::unique_lock lock(mutex_);
    return take(lock);
  }

  // Waits until the deadline. `status` (when given) tells a time-out from a
  // closed channel.
  template <typename Clock, typename Duration>
  std::optional<T> recv_until(std::chrono::time_point<Clock, Duration> deadline, RecvStatus* status = nullptr) {
    std::unique_lock lock(mutex_);
    const bool ready = not_empty_.wait_until(lock, deadline, [&] { return closed_ || !queue_.empty(); });
    if (!ready) {
      if (status) *status = RecvStatus::Timeout;
      return std::nullopt;
    }
    auto value = take(lock);
    if (status) *status = value ? RecvStatus::Ok : RecvStatus::Closed;
    return value;
  }

  template <typename Rep, typename Period>
  std::optional<T> recv_for(std::chrono::duration<Rep, Period> timeout, RecvStatus* status = nullptr) {
    return recv_until(std::chrono::steady_clock::now() + timeout, status);
  }

  // Takes the queued values that `drop` accepts out of the queue, leaving
  // the others in their order, and hands them back (so that the caller, not
  // the channel's lock, pays for freeing them).
  template <typename Pred>
  std::vector<T> remove_if(Pred drop) {
    std::vector<T> removed;
    std::lock_guard lock(mutex_);
    auto kept = queue_.begin();
    for (auto it = queue_.begin(); it != queue_.end(); ++it) {
      if (drop(std::as_const(*it))) {
        removed.push_back(std::move(*it));
      } else {
        if (kept != it) *kept = std::move(*it);
        ++kept;
      }
    }
    queue_.erase(kept, queue_.end());
    if (!removed.empty()) not_full_.notify_all();
    return removed;
  }

  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    not_empty_.notify_all();
    not_full_.notify_all();
  }

  bool closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
  }

  size_t size() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
  }

 private:
  std::optional<T> take(std::unique_lock<std::mutex>&) {
    if (queue_.empty()) return std::nullopt;
    std::optional<T> value(std::move(queue_.front()));
    queue_.pop_front();
    not_full_.notify_one();
    return value;
  }

  const size_t capacity_;
  mutable std::mutex mutex_;
  std::condition_variable not_empty_;
  std::condition_variable not_full_;
  std::deque<T> queue_;
  bool closed_ = false;
};

// A channel held by shared ownership, the usual way to hand one end to a thread.
template <typename T>
using ChannelPtr = std::shared_ptr<Channel<T>>;

template <typename T>
ChannelPtr<T> make_channel(size_t capacity = 0) {
  return std::make_shared<Channel<T>>(capacity);
}

// One reply from one thread to another. The sender side may be dropped
// without answering; the waiter then sees nothing (as for a closed channel).
template <typename T>
class OneShot {
 public:
  OneShot() : channel_(std::make_shared<Channel<T>>(1)) {}

  class Sender {
   public:
    explicit Sender(std::shared_ptr<Channel<T>> channel) : channel_(std::move(channel)) {}
    Sender(Sender&&) noexcept = default;
    // The sender being replaced counts as dropped: its waiter must not hang.
    Sender& operator=(Sender&& other) noexcept {
      if (this != &other) {
        if (channel_) channel_->close();
        channel_ = std::move(other.channel_);
      }
      return *this;
    }
    Sender(const Sender&) = delete;
    Sender& operator=(const Sender&) = delete;
    ~Sender() {
      if (channel_) channel_->close();
    }
    // False when the waiter has gone away.
    bool send(T value) {
      if (!channel_) return false;
      const bool sent = channel_->try_send(std::move(value));
      channel_->close();
      channel_.reset();
      return sent;
    }

   private:
    std::shared_ptr<Channel<T>> channel_;
  };

  Sender sender() { return Sender(channel_); }

  std::optional<T> wait() { return channel_->recv(); }

  template <typename Rep, typename Period>
  std::optional<T> wait_for(std::chrono::duration<Rep, Period> timeout, RecvStatus* status = nullptr) {
    return channel_->recv_for(timeout, status);
  }

  template <typename Clock, typename Duration>
  std::optional<T> wait_until(std::chrono::time_point<Clock, Duration> deadline, RecvStatus* status = nullptr) {
    return channel_->recv_until(deadline, status);
  }

  // Dropping the waiter makes later sends fail.
  ~OneShot() {
    if (channel_) channel_->close();
  }
  OneShot(OneShot&&) noexcept = default;
  // The waiter being replaced counts as dropped: its senders see the close.
  OneShot& operator=(OneShot&& other) noexcept {
    if (this != &other) {
      if (channel_) channel_->close();
      channel_ = std::move(other.channel_);
    }
    return *this;
  }

 private:
  std::shared_ptr<Channel<T>> channel_;
};

}  // namespace sys
