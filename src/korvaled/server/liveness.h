#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "korvaled/server/lease.h"

// Whether one connection's desktop still answers, for the writer lease: a
// driver that stopped (a hung desktop) is told to the desktops waiting to
// drive. Two things tell it: its writer's writes make no progress (the
// desktop does not read), or the service's ping goes unanswered.
//
// A desktop that said in its handshake that it answers pings
// ("answers_ping") answers them from the loop the answer vouches for (the
// desktop's window). While it drives it is pinged on a schedule, whatever
// else comes and goes: a ping an eighth of `silent_after` after the last
// one, once that one was answered. A ping unanswered for five eighths of
// `silent_after` makes it stopped, so a hung driver is told within about
// seven eighths of it, quiet or busy. Only a "pong" under the id of the
// ping waiting for it answers: the desktop's other frames come from other
// threads that run on in a hung window, and the pong of an older ping
// says nothing of now. A late pong of the waiting ping answers again.
// A desktop that did not say so is never pinged: only its writes tell.
//
//   Liveness live(lease, conn, config.driver_silent_after);
//   if (live.pong(frame.request_id)) continue;  // the reading thread, each "pong"
//   if (auto id = live.due(driving)) ...;       // the writer, each tick: a ping to send
//
// Threads: `pong` and `answers_pings` run on the connection's reading
// thread, `due` and `write_stalled` on its writer. The lease is told under
// this object's lock; its notices only queue frames.
namespace korvaled::server {

class Liveness {
 public:
  using Clock = std::chrono::steady_clock;
  // The time now: the steady clock's, or a test's own, which steps the
  // schedule through its worst cases.
  using Now = std::function<Clock::time_point()>;

  Liveness(std::shared_ptr<lease::Lease> lease, std::uint64_t conn, std::chrono::milliseconds silent_after,
           Now now = Clock::now);

  // The handshake settled that the desktop answers the service's pings.
  void answers_pings();
  // A "pong" came from the desktop under `request_id`: whether the id is
  // one this connection's pings went under (then it is taken here, not
  // served as a request). Only the ping waiting for its answer is answered.
  bool pong(std::optional<std::uint64_t> request_id);
  // The writer's writes stopped making progress (true), or move again.
  void write_stalled(bool stalled);
  // Asked by the writer every `every()`: the request id of a ping to send
  // now, when one is due. Only a driving connection is asked about.
  std::optional<std::uint64_t> due(bool driving);
  std::chrono::milliseconds every() const { return every_; }
  // Whether the writer need ask `due` now: only of a driver that answers.
  bool wanted(bool driving) const { return driving && pinged_.load() && every_.count() > 0; }

 private:
  struct Ping {
    std::uint64_t id = 0;
    Clock::time_point sent;
  };

  // With the lock: tells the lease when whether it answers has changed.
  void tell();

  std::shared_ptr<lease::Lease> lease_;
  const std::uint64_t conn_;
  const Now now_;
  const std::chrono::milliseconds ping_every_;
  const std::chrono::milliseconds answer_within_;
  const std::chrono::milliseconds every_;
  std::atomic<bool> pinged_{false};

  std::mutex mutex_;
  std::uint64_t pings_sent_ = 0;
  // The ping waiting for its pong; at most one at a time.
  std::optional<Ping> waiting_;
  // When the next ping goes; at once while none.
  std::optional<Clock::time_point> next_ping_;
  bool unanswered_ = false;
  bool write_stalled_ = false;
  bool told_answering_ = true;
};

}  // namespace korvaled::server
