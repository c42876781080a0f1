#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/sys/fd.h"
#include "platform/sys/pipe.h"
#include "platform/sys/thread.h"

// The threads of one bridge server, so that dropping the server can end
// them all: every blocking read and accept also polls `stop_read`, which
// becomes readable for good when the server stops, and the connection
// threads are counted until the last has ended.
namespace bridge_net::server {

class ServerThreads : public std::enable_shared_from_this<ServerThreads> {
 public:
  explicit ServerThreads(sys::Pipe stop);

  int stop_fd() const { return stop_read_.get(); }

  // Runs `body` on a detached thread, counted until it returns. False, with
  // nothing started, once the server stops or when no thread can be had.
  template <typename Body>
  bool spawn(std::string name, Body body) {
    if (!enter()) return false;
    try {
      // The thread keeps the object alive until its leave() has returned.
      std::thread(sys::spawn_thread(std::move(name), [self = shared_from_this(), body = std::move(body)]() mutable {
        struct Leave {
          ServerThreads* threads;
          ~Leave() { threads->leave(); }
        } leave{self.get()};
        body();
      })).detach();
      return true;
    } catch (const std::system_error&) {
      leave();
      return false;
    }
  }

  // Wakes every poll on the stop descriptor and refuses new threads.
  void stop();
  // Waits until every counted thread has returned.
  void wait_idle();

 private:
  bool enter();
  void leave();

  sys::Fd stop_read_;
  sys::Fd stop_write_;
  std::mutex mutex_;
  std::condition_variable idle_;
  size_t running_ = 0;
  bool stopped_ = false;
};

}  // namespace bridge_net::server
