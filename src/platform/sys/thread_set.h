#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/sys/error.h"

// Threads that somebody joins, never left to run on their own.
//
// A set starts named threads and joins each one: the threads that have
// ended when it starts the next (so a set that serves many short jobs stays
// small), and all of them in join() or at its destruction. Its stop
// descriptor becomes readable, for good, once stop() is called: a thread of
// the set that waits in poll() (for a read, an accept, a pause) polls it
// too, so that the owner can wake it instead of leaving it blocked.
//
//   sys::ThreadSet threads;
//   threads.spawn("korvaled-tick", [&] { while (!sys::stop_within(threads.stop_fd(), 500ms)) tick(); });
//   ...
//   threads.stop();   // every wait on stop_fd() ends
//   threads.join();   // and every thread has returned
namespace sys {

class ThreadSet {
 public:
  ThreadSet();
  // stop(), then join().
  ~ThreadSet();
  ThreadSet(const ThreadSet&) = delete;
  ThreadSet& operator=(const ThreadSet&) = delete;

  // Runs `body` on a new thread named `name` (see set_thread_name). What the
  // body holds is released before the set counts the thread as ended. Fails,
  // with nothing started, once the set has stopped (ECANCELED, "no new
  // threads: stopping"), or when the system has no thread to give (its errno
  // and words).
  std::expected<void, Error> spawn(std::string name, std::move_only_function<void()> body);

  // Readable once stop() has been called; -1 when the system gave the set no
  // descriptor (then only stopped() tells).
  int stop_fd() const;
  bool stopped() const;
  // Refuses new threads from now on and raises the stop descriptor. Running
  // threads carry on until they look at it.
  void stop();

  // Waits until no thread of the set runs, or until the deadline; true when
  // none runs.
  bool wait_idle_until(std::chrono::steady_clock::time_point deadline);
  // Waits for every thread of the set, including those its threads start
  // meanwhile, and joins them. Never call it from a thread of the set for
  // anything but the set's destruction: that thread cannot wait for itself,
  // so it is let go and ends on its own, the only case in which a thread of
  // a set is not joined.
  void join();
  // join(), waiting at most until `deadline`: the threads still running then
  // are let go to end on their own (join() no longer waits for them either).
  // Gives their names; empty when every thread was joined.
  std::vector<std::string> join_until(std::chrono::steady_clock::time_point deadline);

  // Threads started and not yet ended.
  size_t running() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// Waits until `stop_fd` is readable or `timeout` has passed on the monotonic
// clock (a signal does not cut the wait short); true when it became
// readable. The pause of a loop that a thread set's stop ends at once.
bool stop_within(int stop_fd, std::chrono::milliseconds timeout);

// Waits until `fd` has something to read (or has ended or failed) or until
// `stop_fd` is readable; false for the latter: the owner is stopping, and
// the thread lets go of `fd`. A `stop_fd` of -1 never stops the wait. The
// blocking read or accept of a thread its owner must be able to end.
bool readable_before_stop(int fd, int stop_fd);

}  // namespace sys
