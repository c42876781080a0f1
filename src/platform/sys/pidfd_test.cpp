/*
 * Tests the pidfd calls on a live child, then Child and run() where those calls are refused. The
 * refusal comes from a seccomp filter, which a process cannot take off again, so these checks run
 * in a forked copy. The copy reports through its exit status: 0 passed, 1 failed, 77 no filter
 * allowed. Its checks print to stderr and return false, as a gtest failure recorded in the copy
 * would not reach the parent.
 */
#include "platform/sys/pidfd.h"

#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <stddef.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "platform/sys/process.h"

namespace sys {
namespace {

using namespace std::chrono_literals;

Command sleep_command(const char* seconds) {
  Command command;
  command.program = "sleep";
  command.args = {seconds};
  return command;
}

TEST(Pidfd, WaitsForExitAndSignals) {
  auto child = Child::spawn(sleep_command("100"));
  ASSERT_TRUE(child);
  auto pidfd = pidfd_open(child->pid());
  ASSERT_TRUE(pidfd) << pidfd.error().text();
  EXPECT_EQ(pidfd_wait_exit(pidfd->get(), 20ms).value(), false);
  ASSERT_TRUE(pidfd_send_signal(pidfd->get(), SIGTERM));
  // Without limit: the SIGTERM just sent is what ends this wait, long before the 100 seconds of
  // sleep.
  EXPECT_EQ(pidfd_wait_exit(pidfd->get(), -1ms).value(), true);
  auto output = child->wait();
  ASSERT_TRUE(output);
  EXPECT_EQ(output->status.signal, SIGTERM);
  // The process is gone and reaped: the pidfd refuses rather than reaching
  // whoever gets the pid next.
  EXPECT_EQ(pidfd_send_signal(pidfd->get(), SIGTERM).error().code(), ESRCH);
}

TEST(Pidfd, UnknownProcessIsAnError) {
  // Only the call's name is checked, so the test does not depend on which errno the kernel picks.
  auto none = pidfd_open(-5);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().call(), "pidfd_open");
}

// Makes pidfd_open and pidfd_send_signal fail with ENOSYS in this process,
// as an old kernel or a strict sandbox would. False when seccomp is denied.
bool refuse_pidfds() {
  // The first three instructions let calls of another architecture through, since the numbers
  // compared below are x86-64 ones. A jump's last two values say how many instructions to skip on
  // a match and on a mismatch: pidfd_open skips 1 and lands on the ENOSYS return,
  // pidfd_send_signal skips 0 to the same place, and other calls skip 1 to the final allow.
  struct sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_pidfd_open, 1, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_pidfd_send_signal, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  struct sock_fprog program = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  // Without privileges the kernel takes a filter only once no_new_privs is set, so the order
  // matters.
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Runs `check` in a forked copy of this process whose pidfds are refused;
// the copy's exit status carries the verdict.
template <typename Check>
void in_process_without_pidfds(Check check) {
#if !defined(__x86_64__)
  GTEST_SKIP() << "the seccomp filter here is written for x86-64";
#endif
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // _exit rather than exit, so the copy runs none of the exit handlers it inherited from the
    // test runner.
    if (!refuse_pidfds()) ::_exit(77);
    ::_exit(check() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "seccomp not allowed here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

#define CHECK_OR_FAIL(condition)                              \
  do {                                                        \
    if (!(condition)) {                                       \
      std::fprintf(stderr, "check failed: %s\n", #condition); \
      return false;                                           \
    }                                                         \
  } while (0)

TEST(PidfdFallback, RefusalIsAClearError) {
  in_process_without_pidfds([] {
    auto refused = pidfd_open(::getpid());
    CHECK_OR_FAIL(!refused);
    CHECK_OR_FAIL(refused.error().text() == "pidfd_open: Function not implemented (os error 38)");
    return true;
  });
}

TEST(PidfdFallback, ChildStillWaitsKillsAndKeepsItsTimeLimit) {
  in_process_without_pidfds([] {
    auto child = Child::spawn(sleep_command("100"));
    // The -1 shows that the child has no pidfd, so what follows goes through plain kill() and the
    // polled waitid.
    CHECK_OR_FAIL(child && child->pidfd() == -1);
    auto running = child->wait_for(20ms);
    CHECK_OR_FAIL(running && !running->has_value());
    CHECK_OR_FAIL(child->kill());
    auto killed = child->wait();
    CHECK_OR_FAIL(killed && killed->status.signal == SIGKILL);
    // wait() has reaped the child, so ESRCH comes from the reaped flag and no pid is signalled.
    CHECK_OR_FAIL(!child->signal(SIGTERM) && child->signal(SIGTERM).error().code() == ESRCH);

    Command limited = sleep_command("100");
    limited.timeout = 200ms;
    limited.group = ProcessGroup::NewGroup;
    auto expired = run(limited);
    CHECK_OR_FAIL(expired && expired->timed_out && expired->status.signal == SIGKILL);

    Command quick;
    quick.program = "/bin/sh";
    quick.args = {"-c", "echo fine; exit 4"};
    quick.timeout = 30s;
    auto finished = run(quick);
    CHECK_OR_FAIL(finished && !finished->timed_out && finished->status.code == 4 && finished->stdout_data == "fine\n");

    // ECHILD means that no child is left, not even a zombie: all three were reaped.
    siginfo_t info{};
    CHECK_OR_FAIL(::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) < 0 && errno == ECHILD);
    return true;
  });
}

}  // namespace
}  // namespace sys
