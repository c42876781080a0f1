#include "platform/sys/sigpipe_guard.h"

#include <errno.h>
#include <time.h>

namespace sys {

SigpipeGuard::SigpipeGuard() {
  sigemptyset(&pipe_set_);
  sigaddset(&pipe_set_, SIGPIPE);
  sigset_t pending;
  sigpending(&pending);
  // A SIGPIPE already pending is somebody else's; leave it alone.
  was_pending_ = sigismember(&pending, SIGPIPE) == 1;
  pthread_sigmask(SIG_BLOCK, &pipe_set_, &old_mask_);
}

SigpipeGuard::~SigpipeGuard() {
  if (raised_ && !was_pending_) {
    const timespec zero{};
    while (sigtimedwait(&pipe_set_, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
}

}  // namespace sys
