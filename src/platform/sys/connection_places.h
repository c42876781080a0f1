#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <list>
#include <memory>
#include <mutex>

#include "platform/sys/fd.h"

// The connections that a server giving each one a thread of its own serves
// at once, so that a peer opening connections and sending nothing, or half
// a request, cannot take a thread and a buffer for each:
//
//   auto places = sys::ConnectionPlaces::make(64, 256);
//   auto place = places->admit(std::move(accepted));  // on the accept thread
//   if (!place) return turn_away(place.error());      // every place busy: the descriptor comes back
//   // then, on the connection's own thread, for each request:
//   place->heard();                                   // some bytes came
//   if (!place->busy()) return;                       // closed to make room meanwhile: not served
//   ... serve the request, send the reply ...
//   place->idle();
//
// At most `places` connections hold a place. One that waits for its peer's
// bytes (idle) may be closed to make room for a newcomer: the one that has
// heard nothing for longest goes, its socket shut down both ways so that its
// thread's read ends, and the newcomer takes the place once that thread has
// let go, so that never more than `places` threads read at once. A busy one
// is never closed. A connection in a long wait leaves its place to others
// and holds one of `waits` wait places instead until the wait ends.
namespace sys {

class ConnectionPlaces : public std::enable_shared_from_this<ConnectionPlaces> {
 public:
  class Place;

  static std::shared_ptr<ConnectionPlaces> make(size_t places, size_t waits = 0);

  // A place for a new connection, idle: a free one, or the place of the
  // longest idle connection once that one has let go. The descriptor back
  // when every place is busy.
  std::expected<Place, Fd> admit(Fd connection);

  // Connections holding a place (those being closed included), and a wait place.
  size_t placed() const;
  size_t waiting() const;

 private:
  enum class State {
    Idle,     // waits for its peer: may be closed to make room
    Busy,     // a request in hand: never closed
    Closing,  // shut down to make room; still holds its place until its thread lets go
    Waiting,  // in a long wait: holds a wait place instead
    Out,      // holds nothing: its wait ended and no place was to be had
  };
  struct Entry {
    Fd fd;
    State state = State::Idle;
    std::uint64_t heard = 0;  // when bytes last came, in ticks of this object
  };
  using Entries = std::list<Entry>;

  ConnectionPlaces(size_t places, size_t waits) : places_(places), waits_(waits) {}

  // With the lock held: whether a place is free, closing the longest idle
  // connection and waiting for it to let go when none is.
  bool make_room(std::unique_lock<std::mutex>& lock);
  void leave(Entries::iterator entry);

  const size_t places_;
  const size_t waits_;
  mutable std::mutex mutex_;
  std::condition_variable freed_;
  Entries entries_;
  size_t placed_ = 0;   // Idle, Busy and Closing entries
  size_t closing_ = 0;  // Closing entries
  size_t waiting_ = 0;  // Waiting entries
  std::uint64_t ticks_ = 0;
};

// One admitted connection: owns its descriptor, which closes only after
// the place is given back (so that a shut-down never reaches a descriptor
// number that was reused meanwhile).
class ConnectionPlaces::Place {
 public:
  Place(Place&& other) noexcept : places_(std::move(other.places_)), entry_(other.entry_) {}
  Place& operator=(Place&&) = delete;
  ~Place();

  int fd() const { return entry_->fd.get(); }

  // Some bytes came: the connection is the last to be closed for room.
  void heard();
  // A whole request is in hand; false when the connection was closed to make
  // room before, so that the request is dropped unserved.
  bool busy();
  // The reply is sent; the connection waits for its peer again.
  void idle();
  // A busy connection starts a long wait: its place is freed for others.
  // False, the place kept, when every wait place is taken.
  bool begin_wait();
  // The wait is over: a place again, made as for a newcomer; false when
  // every place is busy, and the connection is to end.
  bool end_wait();

 private:
  friend class ConnectionPlaces;
  Place(std::shared_ptr<ConnectionPlaces> places, Entries::iterator entry)
      : places_(std::move(places)), entry_(entry) {}

  std::shared_ptr<ConnectionPlaces> places_;
  Entries::iterator entry_;
};

}  // namespace sys
