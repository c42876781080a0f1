#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>

// How many portal workers one connection runs at once.
namespace korvaled::server {

inline constexpr std::size_t kPortalWorkersPerConnection = 8;

// The places for one connection's portal workers. Shared by the connection
// and its workers (each holds a handle), so a worker never reaches into a
// connection that has ended.
class PortalWorkers {
 public:
  explicit PortalWorkers(std::size_t limit = kPortalWorkersPerConnection) : limit_(limit) {}
  // Takes a place; false when every place is taken.
  bool try_enter();
  void leave();
  // Until no worker holds a place.
  void wait_idle();
  std::size_t running();

 private:
  std::mutex mutex_;
  std::condition_variable idle_;
  std::size_t running_ = 0;
  const std::size_t limit_;
};

}  // namespace korvaled::server
