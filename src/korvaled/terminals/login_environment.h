#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvaled/terminals/usage_port.h"

// The user's login environment as new terminals start from it: the pairs
// last captured (or loaded from the cache), when they were taken, and how to
// take them afresh. One lock guards all three; a capture runs outside it.
namespace korvaled::terminals {

class LoginEnvironment {
 public:
  // Captures a fresh login environment; nothing when the capture failed.
  using Capture = std::function<std::optional<EnvPairs>()>;

  void set(EnvPairs env);
  void set_capture(Capture capture);

  // A first capture is under way and nothing was cached: terminals started
  // meanwhile wait for it (await_first), so that an agent finds its program
  // along the login PATH at its first start too. first_done once it ended,
  // taken or not.
  void expect_first();
  void first_done();
  // Returns once the first capture ended, nothing is expected, or `limit`
  // passed.
  void await_first(std::chrono::milliseconds limit) const;
  // The same, up to a point in time.
  void await_first_until(std::chrono::steady_clock::time_point deadline) const;
  // Whether a first capture is under way.
  bool first_pending() const;

  std::optional<std::string> var(std::string_view name) const;
  std::optional<std::string> path() const { return var("PATH"); }

  // The login PATH, captured afresh when older than `max_age` and a capture
  // is installed; a failed capture is not tried again within `max_age`.
  std::optional<std::string> fresh_path(std::chrono::steady_clock::duration max_age);

  // The environment of a new terminal: these pairs without the removed
  // names, then `env`.
  EnvPairs for_terminal(const EnvPairs& env, const std::vector<std::string>& env_remove) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable first_ended_;
  bool first_pending_ = false;
  EnvPairs vars_;
  std::optional<std::chrono::steady_clock::time_point> taken_at_;
  std::shared_ptr<const Capture> capture_;
};

}  // namespace korvaled::terminals
