#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

// A one-shot reply from a keychain job: the job sends one value, or goes
// away without one (it never ran, or it unwound), which closes the reply.
// The UI thread only polls; a background task may wait.
//
//   auto [sender, reply] = korvale_desktop::desk::keychain_jobs::reply_channel<std::string>();
//   worker_thread([s = std::move(sender)]() mutable { s.send("done"); });
//   std::optional<std::string> got = reply.wait();   // none: closed unanswered
namespace korvale_desktop::desk::keychain_jobs {

namespace detail {
template <typename T>
struct ReplyState {
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<T> value;
  bool closed = false;  // the sender is gone, with or without a value
};
}  // namespace detail

template <typename T>
class ReplySender {
 public:
  explicit ReplySender(std::shared_ptr<detail::ReplyState<T>> state) : state_(std::move(state)) {}
  ReplySender(ReplySender&&) noexcept = default;
  ReplySender& operator=(ReplySender&& other) noexcept {
    if (this != &other) {
      close();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ReplySender(const ReplySender&) = delete;
  ReplySender& operator=(const ReplySender&) = delete;
  ~ReplySender() { close(); }

  // The first value sent is the reply; a receiver that went away is ignored.
  void send(T value) {
    if (!state_) return;
    {
      std::lock_guard lock(state_->mutex);
      if (!state_->closed) state_->value = std::move(value);
      state_->closed = true;
    }
    state_->changed.notify_all();
    state_.reset();
  }

 private:
  void close() {
    if (!state_) return;
    {
      std::lock_guard lock(state_->mutex);
      state_->closed = true;
    }
    state_->changed.notify_all();
    state_.reset();
  }
  std::shared_ptr<detail::ReplyState<T>> state_;
};

template <typename T>
class Reply {
 public:
  explicit Reply(std::shared_ptr<detail::ReplyState<T>> state) : state_(std::move(state)) {}

  // Whether the reply came or the channel closed without one.
  bool ready() const {
    std::lock_guard lock(state_->mutex);
    return state_->closed;
  }
  // Blocks until the job answered or went away; none for the latter.
  std::optional<T> wait() {
    std::unique_lock lock(state_->mutex);
    state_->changed.wait(lock, [&] { return state_->closed; });
    return std::exchange(state_->value, std::nullopt);
  }

 private:
  std::shared_ptr<detail::ReplyState<T>> state_;
};

template <typename T>
std::pair<ReplySender<T>, Reply<T>> reply_channel() {
  auto state = std::make_shared<detail::ReplyState<T>>();
  return {ReplySender<T>(state), Reply<T>(state)};
}

}  // namespace korvale_desktop::desk::keychain_jobs
