/*
 * Turns two signs of a hung desktop, stalled writes and an unanswered ping, into one answering
 * state for the lease. The writer's calls to due send pings and notice when one is overdue; pong
 * settles the waiting one. Both work under one mutex, and tell passes on only changes of the
 * combined state.
 */
#include "korvaled/server/liveness.h"

#include <algorithm>
#include <string>

#include "diag/logging.h"

namespace korvaled::server {

namespace {

constexpr std::string_view kTarget = "korvaled::server";
constexpr std::chrono::milliseconds kLongestTick{1000};

}  // namespace

// For 400 ms this gives a ping every 50 ms, 250 ms to answer and a 25 ms tick. Very short spans
// still tick at 1 ms, and zero or less gives a tick of 0, which turns pings off.
Liveness::Liveness(std::shared_ptr<lease::Lease> lease, std::uint64_t conn, std::chrono::milliseconds silent_after,
                   Now now)
    : lease_(std::move(lease)),
      conn_(conn),
      now_(std::move(now)),
      ping_every_(silent_after / 8),
      answer_within_(silent_after * 5 / 8),
      every_(silent_after.count() > 0 ? std::clamp(silent_after / 16, std::chrono::milliseconds(1), kLongestTick)
                                      : std::chrono::milliseconds(0)) {}

void Liveness::answers_pings() { pinged_.store(true); }

bool Liveness::pong(std::optional<std::uint64_t> request_id) {
  std::lock_guard lock(mutex_);
  if (!request_id || *request_id < 1 || *request_id > pings_sent_) return false;
  // An older ping's pong, or one that came twice: the desktop's loop ran
  // once, but maybe not since the ping that waits.
  if (!waiting_ || waiting_->id != *request_id) return true;
  // Counted from the sending, not the pong: with 50 ms between pings, one answered after 200 ms
  // makes the next due at once.
  next_ping_ = waiting_->sent + ping_every_;
  waiting_.reset();
  if (unanswered_) {
    unanswered_ = false;
    tell();
  }
  return true;
}

void Liveness::write_stalled(bool stalled) {
  std::lock_guard lock(mutex_);
  write_stalled_ = stalled;
  tell();
}

std::optional<std::uint64_t> Liveness::due(bool driving) {
  if (!pinged_.load() || every_.count() == 0) return std::nullopt;
  std::lock_guard lock(mutex_);
  if (!driving) {
    // Not the driver (any more): nobody waits on its answer, and a pong of
    // that ping answers nothing when it drives again.
    waiting_.reset();
    next_ping_.reset();
    if (unanswered_) {
      unanswered_ = false;
      tell();
    }
    return std::nullopt;
  }
  const auto now = now_();
  if (waiting_) {
    if (!unanswered_ && now - waiting_->sent >= answer_within_) {
      unanswered_ = true;
      tell();
    }
    return std::nullopt;
  }
  if (next_ping_ && now < *next_ping_) return std::nullopt;
  // Ids start at 1 and are not reused after a dropped ping, so its late pong cannot pass for the
  // current one.
  waiting_ = Ping{.id = ++pings_sent_, .sent = now};
  diag::debug(kTarget, "asked the driving desktop whether it is there", {{"conn", std::to_string(conn_)}});
  return waiting_->id;
}

void Liveness::tell() {
  // Either cause alone means silence, so a second one adds no notice and both must end before the
  // lease hears true.
  const bool answering = !write_stalled_ && !unanswered_;
  if (answering == told_answering_) return;
  told_answering_ = answering;
  diag::info(kTarget, answering ? "a desktop answers again" : "a desktop stopped answering",
             {{"conn", std::to_string(conn_)}, {"reading", write_stalled_ ? "false" : "true"}});
  lease_->set_answering(conn_, answering);
}

}  // namespace korvaled::server
