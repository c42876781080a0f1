#include "korvaled/server/portal_workers.h"

namespace korvaled::server {

bool PortalWorkers::try_enter() {
  std::lock_guard lock(mutex_);
  if (running_ >= limit_) return false;
  ++running_;
  return true;
}

void PortalWorkers::leave() {
  {
    std::lock_guard lock(mutex_);
    if (running_ > 0) --running_;
  }
  idle_.notify_all();
}

void PortalWorkers::wait_idle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [&] { return running_ == 0; });
}

std::size_t PortalWorkers::running() {
  std::lock_guard lock(mutex_);
  return running_;
}

}  // namespace korvaled::server
