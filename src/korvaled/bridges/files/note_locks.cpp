#include "korvaled/bridges/files/note_locks.h"

namespace korvaled::bridges {

std::unique_lock<std::mutex> NoteLocks::hold(const std::filesystem::path& file) {
  std::shared_ptr<std::mutex> lock;
  {
    std::lock_guard guard(mutex_);
    auto& slot = locks_[file.lexically_normal()];
    if (!slot) slot = std::make_shared<std::mutex>();
    lock = slot;
  }
  // The map never drops an entry, so the mutex outlives this lock.
  return std::unique_lock<std::mutex>(*lock);
}

}  // namespace korvaled::bridges
