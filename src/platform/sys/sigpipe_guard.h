#pragma once

#include <signal.h>

namespace sys {

// Keeps SIGPIPE from killing the process while the calling thread writes to
// a pipe whose reader may be gone. While alive, SIGPIPE is blocked in this
// thread; a SIGPIPE the writes raised (call note_epipe() on EPIPE) is taken
// back before the old mask returns, so it is never delivered.
class SigpipeGuard {
 public:
  SigpipeGuard();
  ~SigpipeGuard();
  SigpipeGuard(const SigpipeGuard&) = delete;
  SigpipeGuard& operator=(const SigpipeGuard&) = delete;

  void note_epipe() { raised_ = true; }

 private:
  sigset_t pipe_set_;
  sigset_t old_mask_;
  bool was_pending_ = false;
  bool raised_ = false;
};

}  // namespace sys
