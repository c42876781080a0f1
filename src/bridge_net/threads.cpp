/*
 * Refuses new threads and ends blocked ones through one locked flag and one pipe.
 */
#include "bridge_net/threads.h"

namespace bridge_net::server {

ServerThreads::ServerThreads(sys::Pipe stop)
    : stop_read_(std::move(stop.read_end)), stop_write_(std::move(stop.write_end)) {}

bool ServerThreads::enter() {
  std::lock_guard lock(mutex_);
  return !stopped_;
}

void ServerThreads::stop() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    // Closing the write end leaves end-of-file on the read end, so polls on it stay ready.
    stop_write_.reset();
  }
  threads_.stop();
}

void ServerThreads::wait_idle() { threads_.join(); }

}  // namespace bridge_net::server
