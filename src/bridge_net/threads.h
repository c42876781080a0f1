#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "platform/sys/fd.h"
#include "platform/sys/pipe.h"
#include "platform/sys/thread.h"
#include "platform/sys/thread_set.h"

// The threads of one bridge server, so that dropping the server can end
// them all: every blocking read and accept also polls `stop_read`, which
// becomes readable for good when the server stops, and the connection
// threads are joined once the last has ended.
namespace bridge_net::server {

class ServerThreads : public std::enable_shared_from_this<ServerThreads> {
 public:
  explicit ServerThreads(sys::Pipe stop);

  int stop_fd() const { return stop_read_.get(); }

  // Runs `body` on a thread of the server's. False, with nothing started,
  // once the server stops or when no thread can be had.
  template <typename Body>
  bool spawn(std::string name, Body body) {
    if (!enter()) return false;
    return threads_.spawn(std::move(name), std::move(body)).has_value();
  }

  // Wakes every poll on the stop descriptor and refuses new threads.
  void stop();
  // Waits until every thread has returned, and joins it.
  void wait_idle();

 private:
  bool enter();

  sys::Fd stop_read_;
  sys::Fd stop_write_;
  std::mutex mutex_;
  bool stopped_ = false;
  sys::ThreadSet threads_;
};

}  // namespace bridge_net::server
