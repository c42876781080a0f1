/*
 * Decides which desktop may write to this host and passes that right on when it is taken over or
 * let go. A connection asking to write joins the holder or the waiting queue, one asking to relay
 * joins the relayers, and release finds them again by connection number. Access changes travel
 * through flags shared with the connections. Whatever changes the driver or its stalled state ends
 * in tell_driver_state, which compares with what was last told.
 */
#include "korvaled/server/lease.h"

#include <algorithm>

namespace korvaled::server::lease {

Access Lease::admit(const std::string& desktop_id, Access requested, bool take_over, Member member) {
  std::lock_guard holder_lock(holder_mutex_);
  // A reader is recorded nowhere, so it is never promoted and hears nothing of the driver.
  if (requested == Access::ReadOnly) {
    member.writable->store(false);
    return Access::ReadOnly;
  }
  if (requested == Access::Relay) {
    member.writable->store(false);
    if (holder_ && holder_->desktop_id != desktop_id) {
      taken_over_ = true;
      return Access::ReadOnly;
    }
    std::lock_guard relayers_lock(relayers_mutex_);
    relayers_.push_back(Relayer{desktop_id, std::make_shared<std::atomic<bool>>(true), member.conn});
    return Access::Relay;
  }
  bool took = false;
  if (holder_ && holder_->desktop_id != desktop_id) {
    if (!take_over) {
      member.writable->store(false);
      waiting_.push_back(Waiting{desktop_id, std::move(member)});
      return Access::ReadOnly;
    }
    // Emptying holder_ makes the code below build a fresh one. With A driving through a1 and a2
    // and B waiting through b, a take-over by B makes the queue a1, a2, b; promote_waiting then
    // takes b out, leaving A next.
    Holder former = std::move(*holder_);
    holder_.reset();
    took = true;
    // The desktop taken over gets the host back first once it is free.
    std::vector<Waiting> demoted_first;
    for (auto& demoted : former.members) {
      demoted.writable->store(false);
      if (demoted.notify) demoted.notify();
      demoted_first.push_back(Waiting{former.desktop_id, std::move(demoted)});
    }
    for (auto& kept : waiting_) demoted_first.push_back(std::move(kept));
    waiting_ = std::move(demoted_first);
  }
  member.writable->store(true);
  {
    std::lock_guard relayers_lock(relayers_mutex_);
    for (auto& relayer : relayers_) {
      if (relayer.desktop_id == desktop_id) continue;
      // Nothing sets this flag again, so the connection must be admitted anew to relay.
      relayer.active->store(false);
      took = true;
    }
  }
  if (!holder_) {
    holder_ = Holder{desktop_id, {}};
    taken_over_ = false;
  }
  // Merged after the reset above, which would otherwise wipe what this admission took.
  taken_over_ = taken_over_ || took;
  holder_->members.push_back(std::move(member));
  // Its other connections that asked to write may write now too.
  promote_waiting(desktop_id);
  tell_driver_state();
  return Access::Writable;
}

std::optional<std::string> Lease::driver() {
  std::lock_guard lock(holder_mutex_);
  if (!holder_) return std::nullopt;
  return holder_->desktop_id;
}

bool Lease::may_relay(std::uint64_t conn) {
  std::lock_guard lock(relayers_mutex_);
  return std::any_of(relayers_.begin(), relayers_.end(),
                     [&](const Relayer& r) { return r.conn == conn && r.active->load(); });
}

void Lease::release(std::uint64_t conn) {
  {
    // Released before the holder lock is taken: hand_on takes this lock while holding that one, so
    // nesting them the other way round here could deadlock.
    std::lock_guard lock(relayers_mutex_);
    std::erase_if(relayers_, [&](const Relayer& r) { return r.conn == conn; });
  }
  std::lock_guard lock(holder_mutex_);
  // Must precede hand_on, or a connection that has ended could be made the driver.
  std::erase_if(waiting_, [&](const Waiting& w) { return w.member.conn == conn; });
  stalled_.erase(conn);
  if (holder_) {
    std::erase_if(holder_->members, [&](const Member& m) { return m.conn == conn; });
    if (holder_->members.empty()) {
      holder_.reset();
      taken_over_ = false;
      hand_on();
    }
  }
  // Runs after hand_on, when the new driver has left the queue: if a stalled A leaves while B and
  // C wait, only C hears that the host answers.
  tell_driver_state();
}

void Lease::set_answering(std::uint64_t conn, bool answering) {
  std::lock_guard lock(holder_mutex_);
  if (answering) {
    stalled_.erase(conn);
  } else {
    // Kept for waiting connections too, so one already stalled counts as soon as it is promoted.
    stalled_.insert(conn);
  }
  tell_driver_state();
}

bool Lease::driver_answering() {
  std::lock_guard lock(holder_mutex_);
  return !silent_driver();
}

bool Lease::silent_driver() const {
  if (!holder_) return false;
  return std::any_of(holder_->members.begin(), holder_->members.end(),
                     [&](const Member& m) { return stalled_.contains(m.conn); });
}

void Lease::tell_driver_state() {
  const bool silent = silent_driver();
  if (silent == told_silent_) return;
  told_silent_ = silent;
  for (const Waiting& w : waiting_) {
    if (w.member.driver && (!holder_ || w.desktop_id != holder_->desktop_id)) w.member.driver(!silent);
  }
}

bool Lease::used_by_others(const std::string& desktop_id) {
  std::lock_guard holder_lock(holder_mutex_);
  if (holder_ && holder_->desktop_id != desktop_id) return true;
  if (std::any_of(waiting_.begin(), waiting_.end(), [&](const Waiting& w) { return w.desktop_id != desktop_id; })) {
    return true;
  }
  std::lock_guard relayers_lock(relayers_mutex_);
  return std::any_of(relayers_.begin(), relayers_.end(), [&](const Relayer& r) { return r.desktop_id != desktop_id; });
}

void Lease::hand_on() {
  if (waiting_.empty()) return;
  // A copy, because promote_waiting moves and erases the queue entries that hold the id.
  const std::string next = waiting_.front().desktop_id;
  holder_ = Holder{next, {}};
  promote_waiting(next);
  std::lock_guard relayers_lock(relayers_mutex_);
  for (auto& relayer : relayers_) {
    if (relayer.desktop_id == next) continue;
    relayer.active->store(false);
    taken_over_ = true;
  }
}

bool Lease::taken_over() {
  std::lock_guard lock(holder_mutex_);
  return holder_ && taken_over_;
}

void Lease::promote_waiting(const std::string& desktop_id) {
  for (auto it = waiting_.begin(); it != waiting_.end();) {
    if (it->desktop_id != desktop_id) {
      ++it;
      continue;
    }
    it->member.writable->store(true);
    if (it->member.promoted) it->member.promoted();
    holder_->members.push_back(std::move(it->member));
    it = waiting_.erase(it);
  }
}

}  // namespace korvaled::server::lease
