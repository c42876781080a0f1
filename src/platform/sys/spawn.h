#pragma once

#include <sys/types.h>

#include "platform/sys/command.h"
#include "platform/sys/fd.h"

// The bare start of a child process: fork, set up, exec. Most callers want
// process.h (Child, run), which adds the output threads, time limit and
// reaping on top.
namespace sys {

struct SpawnedProcess {
  pid_t pid = -1;
  Fd pidfd;        // invalid when the kernel refuses pidfds
  Fd stdin_pipe;   // write end, when stdin_mode is Pipe
  Fd stdout_pipe;  // read end, when stdout_mode is Capture
  Fd stderr_pipe;  // read end, when stderr_mode is Capture
};

// Starts the command. Failures before the program runs (bad input, no such
// program, not executable, no such working directory) come back here as an
// error, and that child has been reaped. On success the caller must reap
// `pid`.
//
// In the child only async-signal-safe calls run: signal dispositions go back
// to their defaults and the signal mask is emptied (so an ignored SIGPIPE here
// is not ignored there), and no descriptor other than 0, 1, 2 and the extra
// ones survives the exec. A file without a "#!" line is not handed to /bin/sh.
Result<SpawnedProcess> spawn_process(const Command& command);

}  // namespace sys
