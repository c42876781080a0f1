/*
 * Keeps the open sockets in a map under one mutex, so that the end of the service can shut them
 * down from another thread and wait for the map to empty.
 */
#include "korvaled/server/connections.h"

#include <sys/socket.h>

#include <vector>

namespace korvaled::server {

std::uint64_t Connections::opened(std::shared_ptr<sys::Fd> stream) {
  std::lock_guard lock(mutex_);
  const std::uint64_t key = next_key_++;
  open_.emplace(key, std::move(stream));
  return key;
}

void Connections::closed(std::uint64_t key) {
  {
    std::lock_guard lock(mutex_);
    open_.erase(key);
  }
  changed_.notify_all();
}

void Connections::stop_reading() {
  std::lock_guard lock(mutex_);
  // The reader sees the end of its stream; the writer still writes.
  for (const auto& [key, stream] : open_) ::shutdown(stream->get(), SHUT_RD);
}

bool Connections::wait_closed_until(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  return changed_.wait_until(lock, deadline, [&] { return open_.empty(); });
}

void Connections::close_and_join() {
  {
    std::lock_guard lock(mutex_);
    for (const auto& [key, stream] : open_) ::shutdown(stream->get(), SHUT_RDWR);
  }
  // Done after the lock is released: a thread that calls closed() on its way out needs the mutex,
  // and joining it while holding that would deadlock.
  threads_.stop();
  threads_.join();
}

}  // namespace korvaled::server
