/*
 * Limits how many connections hold a place by shutting down the longest idle one and waiting until
 * its thread destroys its Place. admit() and end_wait() both get room through make_room(), which
 * sleeps on freed_; leave() and begin_wait() give room back and wake the sleepers. One mutex
 * guards the entries, their states and the counters, and a counter must change together with the
 * state it counts.
 */
#include "platform/sys/connection_places.h"

#include <sys/socket.h>

namespace sys {

std::shared_ptr<ConnectionPlaces> ConnectionPlaces::make(size_t places, size_t waits) {
  return std::shared_ptr<ConnectionPlaces>(new ConnectionPlaces(places, waits));
}

bool ConnectionPlaces::make_room(std::unique_lock<std::mutex>& lock) {
  // Checked again after each wake-up, since every sleeper is woken and another may have taken the
  // place first.
  while (placed_ >= places_) {
    // One connection at a time is on its way out; a second newcomer waits
    // for that one rather than closing another.
    if (closing_ == 0) {
      auto victim = entries_.end();
      for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        // The lowest tick wins: of idle entries heard at 3, 5 and 4, the one at 3 is closed.
        if (it->state == State::Idle && (victim == entries_.end() || it->heard < victim->heard)) victim = it;
      }
      // Reached only when nothing is on its way out either; with one entry Busy and one Closing,
      // the newcomer waits instead.
      if (victim == entries_.end()) return false;
      victim->state = State::Closing;
      ++closing_;
      // Its thread sits in a read, which ends now; it lets go when it sees that.
      (void)::shutdown(victim->fd.get(), SHUT_RDWR);
    }
    // Releases the mutex while asleep, which leave() needs to give the place back.
    freed_.wait(lock);
  }
  return true;
}

std::expected<ConnectionPlaces::Place, Fd> ConnectionPlaces::admit(Fd connection) {
  std::unique_lock lock(mutex_);
  if (!make_room(lock)) return std::unexpected(std::move(connection));
  entries_.push_back(Entry{std::move(connection), State::Idle, ++ticks_});
  ++placed_;
  // List iterators stay valid while other entries come and go, so the Place can keep one for its
  // whole life.
  return Place(shared_from_this(), std::prev(entries_.end()));
}

size_t ConnectionPlaces::placed() const {
  std::lock_guard lock(mutex_);
  return placed_;
}

size_t ConnectionPlaces::waiting() const {
  std::lock_guard lock(mutex_);
  return waiting_;
}

void ConnectionPlaces::leave(Entries::iterator entry) {
  {
    std::lock_guard lock(mutex_);
    switch (entry->state) {
      case State::Closing:
        // A Closing entry is counted in closing_ and in placed_, so both go down.
        --closing_;
        [[fallthrough]];
      case State::Idle:
      case State::Busy:
        --placed_;
        break;
      case State::Waiting:
        --waiting_;
        break;
      case State::Out:
        break;
    }
    entries_.erase(entry);  // closes the descriptor
  }
  freed_.notify_all();
}

ConnectionPlaces::Place::~Place() {
  // A Place that was moved from has no places_, so the entry is left exactly once.
  if (places_) places_->leave(entry_);
}

void ConnectionPlaces::Place::heard() {
  std::lock_guard lock(places_->mutex_);
  entry_->heard = ++places_->ticks_;
}

bool ConnectionPlaces::Place::busy() {
  std::lock_guard lock(places_->mutex_);
  if (entry_->state != State::Idle) return false;
  entry_->state = State::Busy;
  return true;
}

void ConnectionPlaces::Place::idle() {
  std::lock_guard lock(places_->mutex_);
  if (entry_->state != State::Busy) return;
  entry_->state = State::Idle;
  entry_->heard = ++places_->ticks_;
}

bool ConnectionPlaces::Place::begin_wait() {
  {
    std::lock_guard lock(places_->mutex_);
    auto& p = *places_;
    if (entry_->state != State::Busy || p.waiting_ >= p.waits_) return false;
    entry_->state = State::Waiting;
    --p.placed_;
    ++p.waiting_;
  }
  places_->freed_.notify_all();
  return true;
}

bool ConnectionPlaces::Place::end_wait() {
  std::unique_lock lock(places_->mutex_);
  auto& p = *places_;
  // A Busy entry never gave up its place, as after a refused begin_wait(), so the caller may carry
  // on.
  if (entry_->state != State::Waiting) return entry_->state == State::Busy;
  // Still counted as waiting while room is made, so that it is never chosen to be closed.
  const bool placed = p.make_room(lock);
  // Only now, because make_room() may have slept with the mutex released while this entry still
  // held its wait place.
  --p.waiting_;
  if (!placed) {
    entry_->state = State::Out;
    return false;
  }
  ++p.placed_;
  entry_->state = State::Idle;
  entry_->heard = ++p.ticks_;
  return true;
}

}  // namespace sys
