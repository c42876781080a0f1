#include "korvaled/server/liveness.h"

#include <algorithm>
#include <string>

#include "diag/logging.h"

namespace korvaled::server {

namespace {

constexpr std::string_view kTarget = "korvaled::server";
constexpr std::chrono::milliseconds kLongestTick{1000};

}  // namespace

Liveness::Liveness(std::shared_ptr<lease::Lease> lease, std::uint64_t conn, std::chrono::milliseconds silent_after)
    : lease_(std::move(lease)),
      conn_(conn),
      quiet_(silent_after / 4),
      answer_within_(silent_after / 2),
      every_(silent_after.count() > 0 ? std::clamp(silent_after / 8, std::chrono::milliseconds(1), kLongestTick)
                                      : std::chrono::milliseconds(0)),
      last_heard_(Clock::now().time_since_epoch().count()) {}

void Liveness::answers_pings() { pinged_.store(true); }

void Liveness::heard() {
  last_heard_.store(Clock::now().time_since_epoch().count());
  if (!unanswered_.load()) return;
  std::lock_guard lock(mutex_);
  unanswered_.store(false);
  ping_sent_.reset();
  tell();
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
    // Not the driver (any more): nobody waits on its answer.
    ping_sent_.reset();
    if (unanswered_.exchange(false)) tell();
    return std::nullopt;
  }
  const auto now = Clock::now();
  const Clock::time_point heard{Clock::duration(last_heard_.load())};
  // Something came since the ping (also while `heard` looked just before
  // the ping was taken as unanswered): it answered.
  if (ping_sent_ && heard >= *ping_sent_) {
    ping_sent_.reset();
    if (unanswered_.exchange(false)) tell();
  }
  if (!ping_sent_) {
    if (now - heard < quiet_) return std::nullopt;
    ping_sent_ = now;
    diag::debug(kTarget, "asked a quiet desktop whether it is there", {{"conn", std::to_string(conn_)}});
    return pings_sent_.fetch_add(1) + 1;
  }
  if (!unanswered_.load() && now - *ping_sent_ >= answer_within_) {
    unanswered_.store(true);
    tell();
  }
  return std::nullopt;
}

void Liveness::tell() {
  const bool answering = !write_stalled_ && !unanswered_.load();
  if (answering == told_answering_) return;
  told_answering_ = answering;
  diag::info(kTarget, answering ? "a desktop answers again" : "a desktop stopped answering",
             {{"conn", std::to_string(conn_)}, {"reading", write_stalled_ ? "false" : "true"}});
  lease_->set_answering(conn_, answering);
}

}  // namespace korvaled::server
