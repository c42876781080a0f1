#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "secrets/platform_store.h"

// The two shared waits of the keychain: opening the one credential store of
// the process, and the cached answer to whether it is locked. Both run their
// slow step (a D-Bus round trip that may hang) outside their lock, let one
// thread at a time run it, and bound every other thread's wait, so a
// keychain that never answers costs a caller at most the time-out.
//
//   retry::Retry<Store> store(open, retry::steady_now);
//   auto opened = store.get_with_open(/*prompt=*/false);   // (store, generation) or the failure
//
// The clock is a parameter so the retry intervals can be tested without
// waiting for them; the time-outs are real waits.
namespace secrets::retry {

using TimePoint = std::chrono::steady_clock::time_point;
using Clock = std::function<TimePoint()>;

inline TimePoint steady_now() { return std::chrono::steady_clock::now(); }

// A failed open is not tried again for this long, so a missing keychain does
// not cost a D-Bus attempt per request; the readiness check, which the user
// asks for, tries again sooner.
inline constexpr std::chrono::seconds kRetryInterval{60};
inline constexpr std::chrono::seconds kPromptRetryInterval{2};
inline constexpr std::chrono::seconds kWaitLimit{10};

template <class Store>
class Retry {
 public:
  using Opener = std::function<std::expected<std::shared_ptr<Store>, StoreFailure>()>;
  struct Opened {
    std::shared_ptr<Store> store;
    uint64_t generation = 0;
  };

  Retry(Opener opener, Clock clock, std::chrono::milliseconds timeout = kWaitLimit)
      : opener_(std::move(opener)), clock_(std::move(clock)), timeout_(timeout) {}

  // The open store, or the reason there is none: the opener's failure,
  // NoAnswer when it hangs past the time-out, Other when it threw or gave
  // nothing. `prompt` chooses the 2 s retry interval over the 60 s one.
  std::expected<Opened, StoreFailure> get_with_open(bool prompt) {
    const auto interval = prompt ? std::chrono::duration_cast<std::chrono::steady_clock::duration>(kPromptRetryInterval)
                                 : std::chrono::duration_cast<std::chrono::steady_clock::duration>(kRetryInterval);
    std::unique_lock lock(mutex_);
    for (;;) {
      if (state_.opened) return Opened{state_.opened, state_.generation};
      if (state_.opening) {
        if (state_.last_error) return std::unexpected(*state_.last_error);
        const bool ended = changed_.wait_for(lock, timeout_, [&] { return !state_.opening || state_.last_error; });
        if (ended) continue;
        // The running open is left to finish on its own: there is no way to
        // stop a D-Bus call from here, and its success still counts.
        state_.last_error =
            StoreFailure{StoreFailure::Kind::NoAnswer,
                         fmt::format("the keychain did not answer within {} s; restart Korvale if this lasts",
                                     std::chrono::duration_cast<std::chrono::seconds>(timeout_).count())};
        changed_.notify_all();
        return std::unexpected(*state_.last_error);
      }
      if (state_.last_attempt) {
        const TimePoint now = clock_();
        // A clock that went back counts as too soon.
        if (now < *state_.last_attempt || now - *state_.last_attempt < interval) {
          return std::unexpected(state_.last_error.value_or(StoreFailure{}));
        }
      }
      state_.opening = true;
      state_.last_attempt = clock_();
      lock.unlock();
      std::expected<std::shared_ptr<Store>, StoreFailure> result = std::unexpected(open_failed());
      try {
        result = opener_();
      } catch (...) {
        result = std::unexpected(open_failed());
      }
      lock.lock();
      state_.opening = false;
      if (result && *result) {
        state_.generation += 1;
        state_.opened = std::move(*result);
        state_.last_error.reset();
        changed_.notify_all();
        return Opened{state_.opened, state_.generation};
      }
      state_.last_error = result ? open_failed() : result.error();
      changed_.notify_all();
      return std::unexpected(*state_.last_error);
    }
  }

  // The keychain service broke while serving a request made on the store of
  // `generation`. Drops that store (not a newer one another thread has just
  // opened) and remembers why. The next open comes at once: the connection
  // broke, not an open, and a keyring daemon that restarted answers a new
  // one (an open that then fails waits out the interval as any does).
  void drop(uint64_t generation, StoreFailure error) {
    std::lock_guard lock(mutex_);
    if (!state_.opened || state_.generation != generation) return;
    state_.opened.reset();
    state_.last_error = std::move(error);
    state_.last_attempt.reset();
  }

 private:
  static StoreFailure open_failed() { return {StoreFailure::Kind::Other, "opening the keychain failed"}; }

  struct State {
    std::shared_ptr<Store> opened;
    uint64_t generation = 0;  // of `opened`, raised by each successful open
    std::optional<StoreFailure> last_error;
    std::optional<TimePoint> last_attempt;
    bool opening = false;
  };

  const Opener opener_;
  const Clock clock_;
  const std::chrono::milliseconds timeout_;
  std::mutex mutex_;
  std::condition_variable changed_;
  State state_;
};

// A value that is slow to learn, reused while fresh, learnt by one thread at
// a time; a waiter gives up after the wait limit with the fallback.
template <class T>
class Checked {
 public:
  Checked(std::function<T()> check, T fallback, Clock clock, std::chrono::milliseconds freshness = std::chrono::seconds(2),
          std::chrono::milliseconds wait_limit = kWaitLimit)
      : check_(std::move(check)),
        fallback_(std::move(fallback)),
        clock_(std::move(clock)),
        freshness_(freshness),
        wait_limit_(wait_limit) {}

  T get() {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (last_) {
        const TimePoint now = clock_();
        // A clock that went back counts as no time passed.
        if (now < last_->at || now - last_->at < freshness_) return last_->value;
      }
      if (checking_) {
        if (changed_.wait_for(lock, wait_limit_, [&] { return !checking_; })) continue;
        return fallback_;
      }
      checking_ = true;
      lock.unlock();
      std::optional<T> value;
      try {
        value = check_();
      } catch (...) {
        value = fallback_;
      }
      lock.lock();
      last_ = Answer{*value, clock_()};
      checking_ = false;
      changed_.notify_all();
      return *value;
    }
  }

 private:
  struct Answer {
    T value;
    TimePoint at;
  };

  const std::function<T()> check_;
  const T fallback_;
  const Clock clock_;
  const std::chrono::milliseconds freshness_;
  const std::chrono::milliseconds wait_limit_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<Answer> last_;
  bool checking_ = false;
};

}  // namespace secrets::retry
