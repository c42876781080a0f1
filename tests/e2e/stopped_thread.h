// One thread of another process stopped while the rest of the process runs
// on, until the handle goes:
//
//   auto held = e2e::StoppedThread::stop(desktop_pid);  // its main thread
//   if (!held && held.error().refused) GTEST_SKIP() << held.error().text;
//   ASSERT_TRUE(held) << held.error().text;
//   ...                                                 // its other threads run
//   held->release();                                    // or let the handle go
//
// SIGSTOP stops every thread of a process; ptrace stops one: PTRACE_SEIZE
// then PTRACE_INTERRUPT stop that thread alone, PTRACE_DETACH lets it run
// on. A parent may trace its child unless Yama's ptrace_scope forbids it.
// Threads: the thread that stopped it is its tracer, so the handle is
// released on that thread (a test's body and its destructors share one).
#pragma once

#include <sys/ptrace.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <expected>
#include <string>
#include <utility>

#include "test_support/test_support.h"

namespace e2e {

struct StopFailure {
  // The system does not let this process trace the thread.
  bool refused = false;
  std::string text;
};

class StoppedThread {
 public:
  // Stops thread `tid` of process `pid` (its main thread unless given) and
  // waits until it has stopped; why not when it cannot be.
  static std::expected<StoppedThread, StopFailure> stop(pid_t pid, pid_t tid = 0) {
    if (tid == 0) tid = pid;
    if (::ptrace(PTRACE_SEIZE, tid, nullptr, nullptr) != 0) {
      const int error = errno;
      std::string scope = test_support::read_text("/proc/sys/kernel/yama/ptrace_scope");
      while (!scope.empty() && scope.back() == '\n') scope.pop_back();
      return std::unexpected(StopFailure{.refused = error == EPERM,
                                         .text = "ptrace refused to trace thread " + std::to_string(tid) + " (" +
                                                 std::strerror(error) +
                                                 "; Yama's ptrace_scope: " + (scope.empty() ? "none" : scope) + ")"});
    }
    StoppedThread held(tid);
    if (::ptrace(PTRACE_INTERRUPT, tid, nullptr, nullptr) != 0) {
      return std::unexpected(StopFailure{.text = std::string("PTRACE_INTERRUPT failed: ") + std::strerror(errno)});
    }
    // The first stop it reports: the interrupt's, or a signal that came
    // first, which goes back to it when it runs on.
    int status = 0;
    for (;;) {
      if (::waitpid(tid, &status, __WALL) == tid) break;
      if (errno != EINTR) {
        return std::unexpected(
            StopFailure{.text = std::string("waiting for the stop failed: ") + std::strerror(errno)});
      }
    }
    if (!WIFSTOPPED(status)) {
      held.tid_ = 0;  // gone: nothing to let go of
      return std::unexpected(StopFailure{.text = "thread " + std::to_string(tid) + " ended instead of stopping"});
    }
    if ((status >> 16) == 0 && WSTOPSIG(status) != SIGTRAP) held.signal_ = WSTOPSIG(status);
    return held;
  }

  StoppedThread(StoppedThread&& other) noexcept
      : tid_(std::exchange(other.tid_, 0)), signal_(std::exchange(other.signal_, 0)) {}
  StoppedThread& operator=(StoppedThread&& other) noexcept {
    if (this != &other) {
      release();
      tid_ = std::exchange(other.tid_, 0);
      signal_ = std::exchange(other.signal_, 0);
    }
    return *this;
  }
  StoppedThread(const StoppedThread&) = delete;
  StoppedThread& operator=(const StoppedThread&) = delete;
  ~StoppedThread() { release(); }

  // Lets the thread run on (with the signal its stop held back); once.
  void release() {
    if (tid_ == 0) return;
    (void)::ptrace(PTRACE_DETACH, tid_, nullptr, reinterpret_cast<void*>(static_cast<long>(signal_)));
    tid_ = 0;
    signal_ = 0;
  }

 private:
  explicit StoppedThread(pid_t tid) : tid_(tid) {}
  pid_t tid_ = 0;
  int signal_ = 0;
};

}  // namespace e2e
