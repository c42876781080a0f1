#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include "platform/sys/command.h"
#include "platform/sys/fd.h"

// Child processes with their output read on threads of their own, an
// optional time limit and reaping on every path.
//
// Each Child runs three threads: one per captured stream and a waiter that
// reaps the child as soon as it exits (or kills it when its time limit runs
// out). The output is complete when the child has exited and both streams
// have reached end of file; a grandchild that keeps a stream open holds that
// up until the time limit, if any, ends it.
//
// kill(), signal(), signal_group(), wait() and wait_for() may be called from
// any thread. Nothing else in this process may reap our children: no
// waitpid(-1) or wait(), and SIGCHLD must not be set to SIG_IGN (that reaps
// them behind our back; wait() then fails with ECHILD).
namespace sys {

struct ChildState;

class Child {
 public:
  static Result<Child> spawn(const Command& command);

  Child(Child&&) noexcept;
  Child& operator=(Child&&) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  // A child that still runs is killed (with its group, when it has its own)
  // and reaped; the output threads are stopped and joined.
  ~Child();

  pid_t pid() const;
  // The pidfd of the child, -1 when the kernel gave none.
  int pidfd() const;
  bool has_own_group() const;

  // The write end of the stdin pipe (StdinMode::Pipe); closing it gives the
  // child end of file. Invalid after the first call.
  Fd take_stdin();

  // Waits for the child to exit and its output to end. The captured output
  // is handed over by the first call; later calls return the status only.
  Result<Output> wait();
  // As wait(), or nothing when the child is still running after `timeout`.
  Result<std::optional<Output>> wait_for(std::chrono::milliseconds timeout);

  // The child's exit status once it has ended, while its output may still
  // be held open by what it left running; nothing before.
  std::optional<ExitStatus> exit_status() const;
  // Whether the time limit has ended the child (its kill may already have
  // been reaped while its output is still being read).
  bool timed_out() const;

  // SIGKILL to the child, and to its whole group when it has its own.
  Result<void> kill();
  // A signal to the child alone. Safe after the child has exited: it then
  // fails with ESRCH rather than reaching a process that reused the pid.
  Result<void> signal(int sig);
  // A signal to the child's own process group (EINVAL without one).
  Result<void> signal_group(int sig);

  // Lets the child run on after this handle is gone. Its output is read and
  // dropped and it is still reaped (and still killed by its time limit) by a
  // background thread. The handle is empty afterwards: use none of its
  // members again.
  void run_on();
  // Lets go of the child without ending it and without a thread: its threads
  // stop (output not read yet is dropped, and a child that writes to a
  // captured stream afterwards meets a broken pipe) and are joined, and
  // nothing here reaps it any more; once this process has ended, the system
  // does. The handle is empty afterwards, as after run_on().
  void release();

 private:
  Child() = default;
  void join_threads();

  std::shared_ptr<ChildState> state_;
  std::thread stdout_reader_;
  std::thread stderr_reader_;
  std::thread waiter_;
  Fd stdin_pipe_;
};

// Runs the command to its end and returns what it produced.
Result<Output> run(const Command& command);

}  // namespace sys
