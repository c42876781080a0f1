#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "bridge_wire/response.h"

// The tool's side of an exchange, as policies that decide and never wait:
// the busy retry and the request ids.
namespace bridge_wire {

inline constexpr std::string_view kBusyMessage = "the bridge is busy; try again";

// The busy refusal: code conflict with exactly kBusyMessage.
bool is_busy(const WireResponse& response);

// The busy answer itself, as the host's loopback transport gives it.
WireResponse busy();

// Decides whether to send a request again after a busy answer: after the
// first busy answer wait 200 ms, after the second 1 s; the third answer is
// taken whatever it is. Sleeping is the caller's.
class BusyRetry {
 public:
  // Called with each answer in turn: the wait before sending the same
  // request again, or none when this answer is the one to take.
  std::optional<std::chrono::milliseconds> after(const WireResponse& answer);

  // How many answers were seen.
  int answers() const { return answers_; }

 private:
  int answers_ = 0;
};

// Request ids of one tool process: "cli-<pid>-<n>", n from 1. Safe to share
// between threads; every id is distinct.
class RequestIds {
 public:
  explicit RequestIds(int64_t pid) : pid_(pid) {}
  std::string next();

 private:
  int64_t pid_;
  std::atomic<uint64_t> counter_{0};
};

}  // namespace bridge_wire
