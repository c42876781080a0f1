#include "bridge_net/threads.h"

namespace bridge_net::server {

ServerThreads::ServerThreads(sys::Pipe stop)
    : stop_read_(std::move(stop.read_end)), stop_write_(std::move(stop.write_end)) {}

bool ServerThreads::enter() {
  std::lock_guard lock(mutex_);
  if (stopped_) return false;
  ++running_;
  return true;
}

void ServerThreads::leave() {
  std::lock_guard lock(mutex_);
  if (--running_ == 0) idle_.notify_all();
}

void ServerThreads::stop() {
  std::lock_guard lock(mutex_);
  stopped_ = true;
  stop_write_.reset();
}

void ServerThreads::wait_idle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [&] { return running_ == 0; });
}

}  // namespace bridge_net::server
