#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "platform/sys/error.h"
#include "platform/sys/fd.h"

// The lock of one canvas's layer folder: an exclusive flock on its ".lock"
// file, held while a value lives. Every load-change-save of the folder's
// state files (the manifest, the merge-test state) runs under it, so a
// create on the background executor and a switch on the UI thread lose no
// update of each other, in this process or another.
//
// Taking it blocks until whoever holds it lets go. A thread that already
// holds the lock of a folder gets a nested hold at once (released with the
// outer one), so an operation may call others that lock too. A value is
// dropped on the thread that took it.
namespace layers {

inline constexpr const char* kLockName = ".lock";

class FolderLock {
 public:
  FolderLock() = default;  // holds nothing
  FolderLock(FolderLock&& other) noexcept;
  FolderLock& operator=(FolderLock&& other) noexcept;
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  ~FolderLock();

  // Creates the folder (and missing ancestors) and its lock file when they
  // are missing, then waits for the lock.
  static std::expected<FolderLock, sys::Error> take(const std::filesystem::path& folder);

  bool held() const { return !key_.empty(); }

 private:
  void release();

  std::string key_;  // the folder as a path key; empty when nothing is held
  sys::Fd fd_;       // invalid for a nested hold
};

}  // namespace layers
