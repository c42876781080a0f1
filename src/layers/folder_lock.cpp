#include "layers/folder_lock.h"

#include <fcntl.h>

#include <map>
#include <system_error>

#include "platform/sys/flock.h"
#include "store/path_text.h"
#include "platform/sys/folders.h"

namespace layers {
namespace {

// How often this thread holds each folder's lock. flock alone would make a
// nested take wait for itself forever.
thread_local std::map<std::string, int> held_here;

}  // namespace

FolderLock::FolderLock(FolderLock&& other) noexcept : key_(std::move(other.key_)), fd_(std::move(other.fd_)) {
  other.key_.clear();
}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
  if (this != &other) {
    release();
    key_ = std::move(other.key_);
    other.key_.clear();
    fd_ = std::move(other.fd_);
  }
  return *this;
}

FolderLock::~FolderLock() { release(); }

void FolderLock::release() {
  if (key_.empty()) return;
  auto it = held_here.find(key_);
  if (it != held_here.end() && --it->second <= 0) held_here.erase(it);
  key_.clear();
  fd_.reset();  // closing the only descriptor lets go of the flock
}

std::expected<FolderLock, sys::Error> FolderLock::take(const std::filesystem::path& folder) {
  std::string key = store::path_key(folder);
  FolderLock lock;
  if (auto it = held_here.find(key); it != held_here.end() && it->second > 0) {
    ++it->second;
    lock.key_ = std::move(key);
    return lock;
  }
  if (auto made = sys::make_folders(folder, sys::kPrivateFolderMode); !made) {
    return std::unexpected(sys::Error(made.error().code(), "create " + store::display(folder)));
  }
  const std::filesystem::path file = folder / kLockName;
  // O_NOFOLLOW: a link planted at the lock's name is refused, not written through.
  auto fd = sys::open_file(file.string(), O_RDWR | O_CREAT | O_NOFOLLOW, 0600);
  if (!fd) return std::unexpected(sys::Error(fd.error().code(), "open " + store::display(file)));
  if (auto locked = sys::flock_exclusive(fd->get()); !locked) {
    return std::unexpected(sys::Error(locked.error().code(), "lock " + store::display(file)));
  }
  lock.fd_ = std::move(*fd);
  lock.key_ = key;
  ++held_here[key];
  return lock;
}

}  // namespace layers
