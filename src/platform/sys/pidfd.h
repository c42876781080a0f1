#pragma once

#include <sys/types.h>

#include <chrono>

#include "platform/sys/fd.h"

// Process file descriptors: a handle on one process that stays valid after
// its pid has been reused, so signalling through it never hits a stranger.
// Kernels or sandboxes without them answer ENOSYS or EPERM; callers fall back
// to plain pids (see process.h).
namespace sys {

// A close-on-exec pidfd for `pid`.
Result<Fd> pidfd_open(pid_t pid);

// Waits until the process has exited (it is then a zombie until reaped).
// True when it exited, false when the time ran out first. A negative
// timeout waits without limit.
Result<bool> pidfd_wait_exit(int pidfd, std::chrono::milliseconds timeout);

Result<void> pidfd_send_signal(int pidfd, int signal);

}  // namespace sys
