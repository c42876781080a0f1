#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "platform/sys/error.h"

// An exclusive advisory lock on a lock file, taken without waiting and held
// exactly as long as the WorkspaceLock value lives. The operating system
// releases it too when the holding process ends, however it ends.
//
// The lock belongs to the open file, not to the process: a second acquire of
// the same file fails with Held even in the process that holds it, so a
// probe must never run in the holder.
namespace store::lock {

struct LockError {
  enum class Kind : uint8_t {
    Held,
    Io
  };

  Kind kind = Kind::Io;
  std::filesystem::path path;  // the lock file
  sys::Error source;           // Io

  // "another Korvale is using this workspace ({path})" or
  // "could not create lock file {path}: {error}".
  std::string text() const;
};

class WorkspaceLock {
 public:
  // Creates missing folders and the lock file (never truncating it), then
  // takes the lock or answers Held at once.
  static std::expected<WorkspaceLock, LockError> acquire(const std::filesystem::path& path);

  WorkspaceLock(WorkspaceLock&& other) noexcept : path_(std::move(other.path_)), fd_(other.fd_) { other.fd_ = -1; }
  WorkspaceLock& operator=(WorkspaceLock&& other) noexcept;
  WorkspaceLock(const WorkspaceLock&) = delete;
  WorkspaceLock& operator=(const WorkspaceLock&) = delete;
  // Closing the file releases the lock; the file stays.
  ~WorkspaceLock();

  const std::filesystem::path& path() const { return path_; }

 private:
  WorkspaceLock(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}

  std::filesystem::path path_;
  int fd_ = -1;
};

}  // namespace store::lock

namespace store {
using lock::LockError;
using lock::WorkspaceLock;
}  // namespace store
