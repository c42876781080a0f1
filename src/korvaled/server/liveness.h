#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "korvaled/server/lease.h"

// Whether one connection's desktop still answers, for the writer lease: a
// driver that stopped (a hung desktop) is told to the desktops waiting to
// drive. Two things tell it: its writer's writes make no progress (the
// desktop does not read), or, while it sends nothing, the service's ping
// goes unanswered. A desktop that said in its handshake that it answers
// pings ("answers_ping") is pinged once it has been quiet for a quarter of
// `silent_after`, and counts as stopped when nothing came from it for half
// of that after the ping; so a quiet hung driver is told within about
// three quarters of `silent_after`. Anything it sends again counts as an
// answer.
//
//   Liveness live(lease, conn, config.driver_silent_after);
//   live.heard();                          // the reading thread, each frame
//   if (auto id = live.due(driving)) ...;  // the writer, each tick: a ping to send
//
// Threads: `heard` and `answers_pings` run on the connection's reading
// thread, `due` and `write_stalled` on its writer. The lease is told under
// this object's lock; its notices only queue frames.
namespace korvaled::server {

class Liveness {
 public:
  using Clock = std::chrono::steady_clock;

  Liveness(std::shared_ptr<lease::Lease> lease, std::uint64_t conn, std::chrono::milliseconds silent_after);

  // The handshake settled that the desktop answers the service's pings.
  void answers_pings();
  // A frame came from the desktop.
  void heard();
  // The writer's writes stopped making progress (true), or move again.
  void write_stalled(bool stalled);
  // Asked by the writer every `every()`: the request id of a ping to send
  // now, when one is due. Only a driving connection is asked about.
  std::optional<std::uint64_t> due(bool driving);
  std::chrono::milliseconds every() const { return every_; }
  // Whether the writer need ask `due` now: only of a driver that answers.
  bool wanted(bool driving) const { return driving && pinged_.load() && every_.count() > 0; }
  // Whether `request_id` is one this connection's pings went under: a
  // "pong" under it is an answer, not a request.
  bool ping_id(std::optional<std::uint64_t> request_id) const {
    return request_id && *request_id >= 1 && *request_id <= pings_sent_.load();
  }

 private:
  // With the lock: tells the lease when whether it answers has changed.
  void tell();

  std::shared_ptr<lease::Lease> lease_;
  const std::uint64_t conn_;
  const std::chrono::milliseconds quiet_;
  const std::chrono::milliseconds answer_within_;
  const std::chrono::milliseconds every_;
  std::atomic<bool> pinged_{false};
  std::atomic<Clock::rep> last_heard_;
  // Set while a ping went unanswered, read without the lock by `heard`.
  std::atomic<bool> unanswered_{false};
  std::atomic<std::uint64_t> pings_sent_{0};

  std::mutex mutex_;
  std::optional<Clock::time_point> ping_sent_;
  bool write_stalled_ = false;
  bool told_answering_ = true;
};

}  // namespace korvaled::server
