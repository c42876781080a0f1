#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/sys/channel.h"

// The receiving end of a stream of pushes from a host (terminal records,
// attention updates, ...). Dropping it tells the sending side that nobody
// listens any more: later pushes are discarded instead of queued.
namespace host_client {

template <typename T>
class Receiver {
 public:
  Receiver() = default;
  explicit Receiver(std::shared_ptr<sys::Channel<T>> channel) : channel_(std::move(channel)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      release();
      channel_ = std::move(other.channel_);
    }
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() { release(); }

  // Waits for the next item; nothing once the stream ended and is drained.
  std::optional<T> recv() { return channel_ ? channel_->recv() : std::nullopt; }
  std::optional<T> try_recv() { return channel_ ? channel_->try_recv() : std::nullopt; }
  // `status` tells a time-out from the end of the stream.
  template <typename Rep, typename Period>
  std::optional<T> recv_for(std::chrono::duration<Rep, Period> timeout, sys::RecvStatus* status = nullptr) {
    if (!channel_) {
      if (status) *status = sys::RecvStatus::Closed;
      return std::nullopt;
    }
    return channel_->recv_for(timeout, status);
  }
  // True once the sender has finished; queued items may still be there.
  bool closed() const { return !channel_ || channel_->closed(); }
  size_t queued() const { return channel_ ? channel_->size() : 0; }

 private:
  void release() {
    if (channel_) channel_->close();
    channel_.reset();
  }
  std::shared_ptr<sys::Channel<T>> channel_;
};

// One subscriber of one kind of push: holds the sender of the newest
// subscription. Installing a new one ends the old stream (its receiver
// drains what was queued, then sees the end); so does dropping the slot.
template <typename T>
class Slot {
 public:
  Slot() = default;
  Slot(const Slot&) = delete;
  Slot& operator=(const Slot&) = delete;
  ~Slot() {
    if (sender_) sender_->close();
  }

  Receiver<T> install() {
    auto channel = std::make_shared<sys::Channel<T>>();
    std::lock_guard lock(mutex_);
    if (sender_) sender_->close();
    sender_ = channel;
    return Receiver<T>(std::move(channel));
  }

  // A subscription being set up: its sender takes the pushes from now on,
  // while the one it replaces is kept aside until the host has answered.
  struct Swap {
    std::shared_ptr<sys::Channel<T>> previous;
    std::shared_ptr<sys::Channel<T>> next;
  };
  std::pair<Receiver<T>, Swap> begin() {
    auto channel = std::make_shared<sys::Channel<T>>();
    std::lock_guard lock(mutex_);
    Swap swap{std::move(sender_), channel};
    sender_ = channel;
    return {Receiver<T>(std::move(channel)), std::move(swap)};
  }
  // The host took the new subscription: the old stream ends.
  void commit(Swap swap) {
    if (swap.previous) swap.previous->close();
  }
  // The host refused it: the old subscriber gets its sender back, with the
  // pushes that went to the new one meanwhile, so nothing is lost. A newer
  // subscription that replaced this one meanwhile stays.
  void rollback(Swap swap) {
    std::lock_guard lock(mutex_);
    if (sender_ == swap.next) {
      while (auto item = swap.next->try_recv()) {
        if (swap.previous) swap.previous->send(std::move(*item));
      }
      sender_ = std::move(swap.previous);
    } else if (swap.previous) {
      swap.previous->close();
    }
    swap.next->close();
  }

  // The connection ended: the current subscriber's stream ends after what
  // it holds.
  void close() {
    std::lock_guard lock(mutex_);
    if (sender_) sender_->close();
    sender_.reset();
  }

  // Hands the item to the current subscriber; dropped without one, or when
  // its receiver is gone.
  void send(T item) {
    std::lock_guard lock(mutex_);
    if (sender_) sender_->send(std::move(item));
  }

 private:
  std::mutex mutex_;
  std::shared_ptr<sys::Channel<T>> sender_;
};

}  // namespace host_client
