/*
 * Takes exclusive flock locks, calling again whenever a signal interrupts.
 */
#include "platform/sys/flock.h"

#include <errno.h>
#include <sys/file.h>

namespace sys {

Result<FlockResult> try_flock_exclusive(int fd) {
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return FlockResult::Held;
    // With LOCK_NB a lock held elsewhere is an ordinary answer, not an error.
    if (errno == EWOULDBLOCK) return FlockResult::Locked;
    if (errno != EINTR) return std::unexpected(Error::last("flock"));
  }
}

Result<void> flock_exclusive(int fd) {
  for (;;) {
    if (::flock(fd, LOCK_EX) == 0) return {};
    if (errno != EINTR) return std::unexpected(Error::last("flock"));
  }
}

}  // namespace sys
