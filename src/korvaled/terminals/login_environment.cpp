/*
 * Keeps the last captured pairs and hands out copies, so callers hold no reference into guarded
 * data. Waiters block until first_done clears first_pending_; set does not wake them, so
 * first_done must follow expect_first even after a failed capture.
 */
#include "korvaled/terminals/login_environment.h"

#include <algorithm>

namespace korvaled::terminals {

void LoginEnvironment::set(EnvPairs env) {
  std::lock_guard lock(mutex_);
  vars_ = std::move(env);
  taken_at_ = std::chrono::steady_clock::now();
}

void LoginEnvironment::expect_first() {
  std::lock_guard lock(mutex_);
  first_pending_ = true;
}

void LoginEnvironment::first_done() {
  {
    std::lock_guard lock(mutex_);
    first_pending_ = false;
  }
  first_ended_.notify_all();
}

void LoginEnvironment::await_first(std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  first_ended_.wait_for(lock, limit, [&] { return !first_pending_; });
}

void LoginEnvironment::await_first_until(std::chrono::steady_clock::time_point deadline) const {
  std::unique_lock lock(mutex_);
  first_ended_.wait_until(lock, deadline, [&] { return !first_pending_; });
}

bool LoginEnvironment::first_pending() const {
  std::lock_guard lock(mutex_);
  return first_pending_;
}

void LoginEnvironment::set_capture(Capture capture) {
  // Shared ownership lets fresh_path go on running the old capture, without the lock, while a new
  // one replaces it.
  auto held = std::make_shared<const Capture>(std::move(capture));
  std::lock_guard lock(mutex_);
  capture_ = std::move(held);
}

std::optional<std::string> LoginEnvironment::var(std::string_view name) const {
  std::lock_guard lock(mutex_);
  for (const auto& [key, value] : vars_) {
    if (key == name) return value;
  }
  return std::nullopt;
}

std::optional<std::string> LoginEnvironment::fresh_path(std::chrono::steady_clock::duration max_age) {
  std::shared_ptr<const Capture> capture;
  {
    std::lock_guard lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    // With a max_age of 10 s, pairs taken 10 s ago still count as fresh; pairs never taken do not.
    const bool fresh = taken_at_ && (now < *taken_at_ || now - *taken_at_ <= max_age);
    if (!fresh) capture = capture_;
  }
  if (!capture || !*capture) return path();
  if (auto captured = (*capture)()) {
    set(std::move(*captured));
  } else {
    std::lock_guard lock(mutex_);
    taken_at_ = std::chrono::steady_clock::now();
  }
  return path();
}

EnvPairs LoginEnvironment::for_terminal(const EnvPairs& env, const std::vector<std::string>& env_remove) const {
  EnvPairs out;
  {
    std::lock_guard lock(mutex_);
    for (const auto& pair : vars_) {
      if (std::find(env_remove.begin(), env_remove.end(), pair.first) == env_remove.end()) out.push_back(pair);
    }
  }
  // These come last and unfiltered: a name also in vars_ appears twice, and one listed in
  // env_remove stays if env sets it.
  out.insert(out.end(), env.begin(), env.end());
  return out;
}

}  // namespace korvaled::terminals
