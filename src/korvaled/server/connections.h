#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "platform/sys/fd.h"
#include "platform/sys/thread_set.h"

// The desktop connections that are open and every thread they run: each
// connection's own, its writer and forwarding threads, its subscription
// streams and its request workers. A writer may outlive its connection's
// thread for a while; all of them are joined here at the end of the service.
namespace korvaled::server {

class Connections {
 public:
  sys::ThreadSet& threads() { return threads_; }

  // Registers the stream of a connection until closed() is called with the
  // key; the share keeps the descriptor from being closed and reused while
  // the end may still shut it down.
  std::uint64_t opened(std::shared_ptr<sys::Fd> stream);
  void closed(std::uint64_t key);

  // The end of the service, in this order. Every connection stops reading:
  // each one answers what it has read, its writer sends what is queued and
  // it ends.
  void stop_reading();
  // Waits until no connection is open, or until the deadline; true when none is.
  bool wait_closed_until(std::chrono::steady_clock::time_point deadline);
  // Ends reading and writing of every connection still open (a desktop
  // that reads nothing, a request that takes long), then waits for every
  // thread of every connection and joins it. No thread starts afterwards.
  void close_and_join();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::uint64_t, std::shared_ptr<sys::Fd>> open_;
  std::uint64_t next_key_ = 1;
  sys::ThreadSet threads_;
};

}  // namespace korvaled::server
