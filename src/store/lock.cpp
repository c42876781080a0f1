/*
 * Takes the workspace lock by opening the lock file and calling flock on it, and turns failures
 * into messages. The descriptor is the lock: whichever WorkspaceLock holds a non-negative one owns
 * it, and closing it gives the lock up.
 */
#include "store/lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "store/file_io.h"
#include "store/path_text.h"

namespace store::lock {

std::string LockError::text() const {
  if (kind == Kind::Held) return fmt::format("another Korvale is using this workspace ({})", display(path));
  return fmt::format("could not create lock file {}: {}", display(path), source.text());
}

std::expected<WorkspaceLock, LockError> WorkspaceLock::acquire(const std::filesystem::path& path) {
  const auto io = [&](sys::Error error) {
    return std::unexpected(LockError{LockError::Kind::Io, path, std::move(error)});
  };
  if (path.native().find('\0') != std::string::npos) return io(sys::Error::nul_in_path());
  if (auto made = make_folders(path.parent_path()); !made) return io(made.error());

  int fd = -1;
  do {
    // No O_TRUNC, so contents left by an earlier holder survive.
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return io(sys::Error::last());

  int rc = 0;
  do {
    // LOCK_NB makes a taken lock fail at once with EWOULDBLOCK; a signal merely repeats the call.
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    // Saved first, because close may change errno and Held could then be mistaken for Io.
    const int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK) return std::unexpected(LockError{LockError::Kind::Held, path, {}});
    return io(sys::Error::from_errno(err));
  }
  return WorkspaceLock(path, fd);
}

WorkspaceLock& WorkspaceLock::operator=(WorkspaceLock&& other) noexcept {
  if (this != &other) {
    // The lock held so far is released before the new one is taken over.
    if (fd_ >= 0) ::close(fd_);
    path_ = std::move(other.path_);
    fd_ = other.fd_;
    // Without this both values would close the same descriptor.
    other.fd_ = -1;
  }
  return *this;
}

WorkspaceLock::~WorkspaceLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace store::lock
