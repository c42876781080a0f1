#include "platform/sys/process.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "platform/sys/pipe.h"
#include "test_support/test_support.h"

namespace sys {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

Command shell(std::string script) {
  Command command;
  command.program = "/bin/sh";
  command.args = {"-c", std::move(script)};
  return command;
}

Output run_ok(const Command& command) {
  auto output = run(command);
  EXPECT_TRUE(output.has_value()) << output.error().text();
  return output ? std::move(*output) : Output{};
}

// True when this process has no child at all, reaped or not. WNOWAIT leaves
// any zombie in place, so the check itself reaps nothing.
bool has_no_children() {
  siginfo_t info{};
  return ::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) < 0 && errno == ECHILD;
}

// A process that is gone or a zombie (SIGKILL done, waiting for its reaper).
bool process_dead(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return true;
  std::string line;
  std::getline(stat, line);
  const size_t close = line.rfind(')');
  return close == std::string::npos || line.substr(close + 2, 1) == "Z";
}

bool eventually_dead(pid_t pid) {
  for (int i = 0; i < 500; ++i) {
    if (process_dead(pid)) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

bool eventually_no_children() {
  for (int i = 0; i < 500; ++i) {
    if (has_no_children()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

TEST(Run, ReportsExitCodesAndSignals) {
  struct Case {
    const char* script;
    ExitStatus status;
  };
  const Case cases[] = {
      {"exit 0", {0, 0}},
      {"exit 3", {3, 0}},
      {"exit 255", {255, 0}},
      {"kill -TERM $$", {-1, SIGTERM}},
      {"kill -KILL $$", {-1, SIGKILL}},
  };
  for (const auto& c : cases) {
    const Output output = run_ok(shell(c.script));
    EXPECT_EQ(output.status, c.status) << c.script;
    EXPECT_EQ(output.status.success(), c.status.code == 0 && c.status.signal == 0) << c.script;
    EXPECT_FALSE(output.timed_out);
  }
  EXPECT_TRUE(has_no_children());
}

TEST(Run, SeparatesLargeStdoutAndStderrWithoutDeadlock) {
  // stderr is filled first, far past a pipe buffer, while nobody would read
  // it if the streams were read one after the other.
  const Output output =
      run_ok(shell("head -c 3000000 /dev/zero | tr '\\0' e >&2; head -c 4000000 /dev/zero | tr '\\0' o; "
                   "head -c 1000000 /dev/zero | tr '\\0' e >&2"));
  ASSERT_TRUE(output.status.success());
  EXPECT_EQ(output.stdout_data.size(), 4000000u);
  EXPECT_EQ(output.stderr_data.size(), 4000000u);
  EXPECT_EQ(output.stdout_data.find_first_not_of('o'), std::string::npos);
  EXPECT_EQ(output.stderr_data.find_first_not_of('e'), std::string::npos);
  EXPECT_FALSE(output.stdout_truncated);
  EXPECT_FALSE(output.stderr_truncated);
}

TEST(Run, CapsEachStreamWithoutBlockingTheChild) {
  Command command = shell("head -c 2000000 /dev/zero | tr '\\0' a; printf 12345 >&2; echo done >&2");
  command.output_cap = 1000;
  const Output output = run_ok(command);
  // The child ran to its end although most of its output was dropped.
  EXPECT_TRUE(output.status.success());
  EXPECT_EQ(output.stdout_data, std::string(1000, 'a'));
  EXPECT_TRUE(output.stdout_truncated);
  EXPECT_EQ(output.stderr_data, "12345done\n");
  EXPECT_FALSE(output.stderr_truncated);
}

TEST(Run, APassedCapCanEndTheChildWithStderrCappedApart) {
  Command command =
      shell("head -c 5000 /dev/zero | tr '\\0' e >&2; head -c 2000000 /dev/zero | tr '\\0' o; exec sleep 100");
  command.group = ProcessGroup::NewGroup;
  command.output_cap = 1000;
  command.stderr_cap = 10000;
  command.kill_past_cap = true;
  const Output output = run_ok(command);
  EXPECT_EQ(output.status.signal, SIGKILL);
  EXPECT_FALSE(output.timed_out);
  EXPECT_EQ(output.stdout_data, std::string(1000, 'o'));
  EXPECT_TRUE(output.stdout_truncated);
  EXPECT_EQ(output.stderr_data, std::string(5000, 'e'));
  EXPECT_FALSE(output.stderr_truncated);
  EXPECT_TRUE(has_no_children());
}

TEST(Run, GivesTheExactEnvironmentWhenNotInheriting) {
  Command command;
  command.program = "env";  // found through the default PATH: the child has none
  command.inherit_env = false;
  command.env = {{"B_VALUE", "two words"}, {"A_VALUE", "1=2"}, {"EMPTY", ""}};
  const Output output = run_ok(command);
  EXPECT_EQ(output.stdout_data, "A_VALUE=1=2\nB_VALUE=two words\nEMPTY=\n");
}

TEST(Run, InheritsWithOverridesAndRemovals) {
  const test_support::ScopedEnv keep("KORVALE_SYS_TEST_KEEP", "kept");
  const test_support::ScopedEnv drop("KORVALE_SYS_TEST_DROP", "dropped");
  const test_support::ScopedEnv override_("KORVALE_SYS_TEST_OVERRIDE", "old");
  Command command;
  command.program = "env";
  command.env = {{"KORVALE_SYS_TEST_OVERRIDE", "new"}};
  command.env_remove = {"KORVALE_SYS_TEST_DROP"};
  const Output output = run_ok(command);
  EXPECT_THAT(output.stdout_data, HasSubstr("KORVALE_SYS_TEST_KEEP=kept\n"));
  EXPECT_THAT(output.stdout_data, HasSubstr("KORVALE_SYS_TEST_OVERRIDE=new\n"));
  EXPECT_THAT(output.stdout_data, ::testing::Not(HasSubstr("KORVALE_SYS_TEST_OVERRIDE=old")));
  EXPECT_THAT(output.stdout_data, ::testing::Not(HasSubstr("KORVALE_SYS_TEST_DROP")));
}

TEST(Run, PassesArgumentsUntouchedByAnyShell) {
  Command command;
  command.program = "printf";
  command.args = {"[%s]", "a b", "$HOME", "*", "'quoted'", ""};
  EXPECT_EQ(run_ok(command).stdout_data, "[a b][$HOME][*]['quoted'][]");
}

TEST(Run, RunsInTheGivenWorkingDirectory) {
  Command command;
  command.program = "pwd";
  command.cwd = "/";
  EXPECT_EQ(run_ok(command).stdout_data, "/\n");
}

TEST(Run, ReportsStartFailuresAsErrorsNotExitCodes) {
  // A file without execute permission, and one with it but no "#!" line.
  char plain[] = "/tmp/korvale-sys-test-XXXXXX";
  char no_shebang[] = "/tmp/korvale-sys-test-XXXXXX";
  for (char* name : {plain, no_shebang}) {
    const int fd = ::mkstemp(name);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "echo hi\n", 8), 8);
    ::close(fd);
  }
  ASSERT_EQ(::chmod(no_shebang, 0700), 0);

  struct Case {
    std::string program;
    std::optional<std::string> cwd;
    int code;
    std::string text;
  };
  const Case cases[] = {
      {"/nonexistent/korvale-no-such-program", std::nullopt, ENOENT,
       "exec /nonexistent/korvale-no-such-program: No such file or directory (os error 2)"},
      {"korvale-no-such-program-xyz", std::nullopt, ENOENT, "exec korvale-no-such-program-xyz"},
      {plain, std::nullopt, EACCES, "Permission denied (os error 13)"},
      {no_shebang, std::nullopt, ENOEXEC, "Exec format error (os error 8)"},
      {"/bin/true", "/nonexistent/korvale-dir", ENOENT, "chdir /nonexistent/korvale-dir"},
      {"", std::nullopt, EINVAL, "empty program name"},
  };
  for (const auto& c : cases) {
    Command command;
    command.program = c.program;
    command.cwd = c.cwd;
    auto output = run(command);
    ASSERT_FALSE(output.has_value()) << c.program;
    EXPECT_EQ(output.error().code(), c.code) << c.program;
    EXPECT_THAT(output.error().text(), HasSubstr(c.text));
  }
  ::unlink(plain);
  ::unlink(no_shebang);
  EXPECT_TRUE(has_no_children());
}

TEST(Run, RefusesNulBytesInsteadOfCuttingArguments) {
  Command command;
  command.program = "/bin/echo";
  command.args = {std::string("a\0b", 3)};
  auto output = run(command);
  ASSERT_FALSE(output.has_value());
  EXPECT_EQ(output.error().code(), EINVAL);

  Command bad_env;
  bad_env.program = "/bin/true";
  bad_env.env = {{"A=B", "c"}};
  EXPECT_FALSE(run(bad_env).has_value());
}

TEST(Run, FeedsStdinFromDataPipeFdOrNull) {
  Command from_data;
  from_data.program = "cat";
  from_data.stdin_mode = StdinMode::Pipe;
  from_data.stdin_data = std::string(1 << 20, 'x') + "end";
  const Output echoed = run_ok(from_data);
  EXPECT_EQ(echoed.stdout_data, from_data.stdin_data);

  auto pipe = make_pipe();
  ASSERT_TRUE(pipe);
  ASSERT_TRUE(write_all(pipe->write_end.get(), "from a descriptor\n"));
  pipe->write_end.reset();
  Command from_fd;
  from_fd.program = "cat";
  from_fd.stdin_mode = StdinMode::Fd;
  from_fd.stdin_fd = pipe->read_end.get();
  EXPECT_EQ(run_ok(from_fd).stdout_data, "from a descriptor\n");

  Command from_null;
  from_null.program = "cat";
  const Output empty = run_ok(from_null);
  EXPECT_TRUE(empty.status.success());
  EXPECT_EQ(empty.stdout_data, "");
}

TEST(Run, ChildThatIgnoresStdinDoesNotKillUsWithSigpipe) {
  Command command = shell("exec 0<&-; echo closed");
  command.stdin_mode = StdinMode::Pipe;
  command.stdin_data = std::string(8 << 20, 'x');
  const Output output = run_ok(command);
  EXPECT_EQ(output.stdout_data, "closed\n");
}

TEST(Run, ChildGetsNoDescriptorsBeyondTheStandardThree) {
  // Opened without O_CLOEXEC on purpose: the child must still not see it.
  const int leaked = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(leaked, 0);
  const Output output = run_ok(shell("ls /proc/self/fd"));
  ::close(leaked);
  std::set<std::string> fds;
  std::istringstream lines(output.stdout_data);
  for (std::string line; std::getline(lines, line);) fds.insert(line);
  // 3 is the directory `ls` itself opened to list /proc/self/fd.
  EXPECT_EQ(fds, (std::set<std::string>{"0", "1", "2", "3"}));
}

TEST(Run, ChildStartsWithDefaultSignalsEvenWhenWeIgnoreThem) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction old {};
  ASSERT_EQ(::sigaction(SIGINT, &ignore, &old), 0);
  sigset_t block;
  sigemptyset(&block);
  sigaddset(&block, SIGTERM);
  sigset_t old_mask;
  pthread_sigmask(SIG_BLOCK, &block, &old_mask);
  const Output output = run_ok(shell("grep -E '^Sig(Ign|Blk)' /proc/self/status"));
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  ::sigaction(SIGINT, &old, nullptr);
  EXPECT_EQ(output.stdout_data, "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n");
}

TEST(Run, TimeLimitKillsTheWholeOwnGroupIncludingGrandchildren) {
  Command command = shell("sleep 100 & echo $!; sleep 100");
  command.group = ProcessGroup::NewGroup;
  command.timeout = 2s;
  const auto started = std::chrono::steady_clock::now();
  const Output output = run_ok(command);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 60s);
  EXPECT_TRUE(output.timed_out);
  EXPECT_EQ(output.status.signal, SIGKILL);
  const pid_t grandchild = std::atoi(output.stdout_data.c_str());
  ASSERT_GT(grandchild, 0) << output.stdout_data;
  EXPECT_TRUE(eventually_dead(grandchild));
  EXPECT_TRUE(has_no_children());
}

TEST(Run, TimeLimitInANewSessionKillsTheSessionGroup) {
  Command command = shell("sleep 100 & echo $!; wait");
  command.group = ProcessGroup::NewSession;
  command.timeout = 2s;
  const Output output = run_ok(command);
  EXPECT_TRUE(output.timed_out);
  const pid_t grandchild = std::atoi(output.stdout_data.c_str());
  ASSERT_GT(grandchild, 0);
  EXPECT_TRUE(eventually_dead(grandchild));
}

TEST(Run, TimeLimitEndsTheWaitWhenAGrandchildOutsideTheGroupHoldsTheOutput) {
  // The shell exits at once; its background child keeps stdout open.
  Command command = shell("sleep 100 & echo $!");
  command.timeout = 2s;
  const Output output = run_ok(command);
  EXPECT_TRUE(output.timed_out);
  EXPECT_EQ(output.status, (ExitStatus{0, 0}));
  const pid_t grandchild = std::atoi(output.stdout_data.c_str());
  ASSERT_GT(grandchild, 0);
  ::kill(grandchild, SIGKILL);  // ours to clean up: it left no group to kill
}

TEST(Child, APausedTimeLimitStandsStillUntilThePauseEnds) {
  Command command;
  command.program = "sleep";
  command.args = {"100"};
  command.timeout = 100ms;
  auto paused = std::make_shared<std::atomic<bool>>(true);
  command.timeout_paused = [paused] { return paused->load(); };
  auto child = Child::spawn(command);
  ASSERT_TRUE(child) << child.error().text();
  // Far past its limit, but the limit stood still.
  auto early = child->wait_for(500ms);
  ASSERT_TRUE(early);
  EXPECT_FALSE(early->has_value());
  paused->store(false);
  auto output = child->wait();
  ASSERT_TRUE(output);
  EXPECT_TRUE(output->timed_out);
  EXPECT_EQ(output->status.signal, SIGKILL);
}

TEST(Child, ExitStatusIsKnownWhileABackgroundChildHoldsTheOutput) {
  Command command = shell("sleep 100 & exit 3");
  command.group = ProcessGroup::NewGroup;
  auto child = Child::spawn(command);
  ASSERT_TRUE(child) << child.error().text();
  std::optional<ExitStatus> status;
  for (int i = 0; i < 2000 && !status; ++i) {
    status = child->exit_status();
    if (!status) std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(status, (ExitStatus{3, 0}));
  auto output = child->wait_for(0ms);
  ASSERT_TRUE(output);
  EXPECT_FALSE(output->has_value());  // the output has not ended
}

TEST(Run, FinishesWellWithinItsTimeLimit) {
  Command command = shell("echo quick");
  command.timeout = 60s;
  const Output output = run_ok(command);
  EXPECT_FALSE(output.timed_out);
  EXPECT_EQ(output.stdout_data, "quick\n");
}

TEST(Run, NullAndInheritedOutputAreNotCaptured) {
  Command command = shell("echo out; echo err >&2");
  command.stdout_mode = OutputMode::Null;
  command.stderr_mode = OutputMode::Null;
  const Output output = run_ok(command);
  EXPECT_TRUE(output.status.success());
  EXPECT_EQ(output.stdout_data, "");
  EXPECT_EQ(output.stderr_data, "");
}

TEST(Child, WaitForTellsRunningFromFinishedAndKillEndsIt) {
  Command command;
  command.program = "sleep";
  command.args = {"100"};
  auto child = Child::spawn(command);
  ASSERT_TRUE(child) << child.error().text();
  EXPECT_GT(child->pid(), 0);

  auto early = child->wait_for(50ms);
  ASSERT_TRUE(early);
  EXPECT_FALSE(early->has_value());

  ASSERT_TRUE(child->kill());
  auto output = child->wait();
  ASSERT_TRUE(output);
  EXPECT_EQ(output->status.signal, SIGKILL);
  EXPECT_FALSE(output->timed_out);

  // Once reaped, the pid is no longer ours to signal.
  auto late = child->signal(SIGTERM);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().code(), ESRCH);
  EXPECT_TRUE(child->kill());  // already dead counts as done
}

TEST(Child, StdinPipeReachesTheChild) {
  Command command;
  command.program = "tr";
  command.args = {"a-z", "A-Z"};
  command.stdin_mode = StdinMode::Pipe;
  auto child = Child::spawn(command);
  ASSERT_TRUE(child);
  Fd input = child->take_stdin();
  ASSERT_TRUE(input.valid());
  EXPECT_FALSE(child->take_stdin().valid());
  ASSERT_TRUE(write_all(input.get(), "hello\n"));
  input.reset();
  auto output = child->wait();
  ASSERT_TRUE(output);
  EXPECT_EQ(output->stdout_data, "HELLO\n");
}

// The first child the process `pid` has started, once it has one.
pid_t first_child_of(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children";
  for (int i = 0; i < 500; ++i) {
    std::ifstream children(path);
    pid_t first = 0;
    if (children >> first && first > 0) return first;
    std::this_thread::sleep_for(10ms);
  }
  return 0;
}

TEST(Child, SignalGroupReachesEveryMemberOfItsOwnGroup) {
  Command command = shell("sleep 100 & wait");
  command.group = ProcessGroup::NewGroup;
  auto child = Child::spawn(command);
  ASSERT_TRUE(child);
  EXPECT_TRUE(child->has_own_group());
  EXPECT_EQ(::getpgid(child->pid()), child->pid());
  const pid_t grandchild = first_child_of(child->pid());
  ASSERT_GT(grandchild, 0);
  ASSERT_TRUE(child->signal_group(SIGTERM));
  auto output = child->wait();
  ASSERT_TRUE(output);
  EXPECT_EQ(output->status.signal, SIGTERM);
  EXPECT_TRUE(eventually_dead(grandchild));

  Command plain;
  plain.program = "true";
  auto ungrouped = Child::spawn(plain);
  ASSERT_TRUE(ungrouped);
  EXPECT_EQ(ungrouped->signal_group(SIGTERM).error().code(), EINVAL);
}

TEST(Child, DroppingARunningChildKillsAndReapsIt) {
  pid_t grandchild = 0;
  pid_t pid = 0;
  {
    Command command = shell("sleep 100 & sleep 100");
    command.group = ProcessGroup::NewGroup;
    auto child = Child::spawn(command);
    ASSERT_TRUE(child);
    pid = child->pid();
    grandchild = first_child_of(pid);
  }
  ASSERT_GT(grandchild, 0);
  EXPECT_TRUE(has_no_children());
  EXPECT_TRUE(process_dead(pid));
  EXPECT_TRUE(eventually_dead(grandchild));
}

TEST(Child, DroppingAChildWhoseGrandchildHoldsTheOutputDoesNotHang) {
  char pid_file[] = "/tmp/korvale-sys-test-XXXXXX";
  const int file = ::mkstemp(pid_file);
  ASSERT_GE(file, 0);
  ::close(file);
  {
    // The shell exits at once; the sleep it leaves keeps stdout open.
    auto child = Child::spawn(shell(std::string("sleep 100 & echo $! > ") + pid_file));
    ASSERT_TRUE(child);
    auto output = child->wait_for(300ms);
    ASSERT_TRUE(output);
    EXPECT_FALSE(output->has_value());
  }
  EXPECT_TRUE(has_no_children());
  std::ifstream in(pid_file);
  pid_t grandchild = 0;
  in >> grandchild;
  ::unlink(pid_file);
  ASSERT_GT(grandchild, 0);
  ::kill(grandchild, SIGKILL);  // ours to clean up: it had no group to kill
}

TEST(Child, DetachedChildIsStillReaped) {
  Command command = shell("sleep 1; echo gone");
  auto child = Child::spawn(command);
  ASSERT_TRUE(child);
  const pid_t pid = child->pid();
  child->run_on();
  EXPECT_FALSE(process_dead(pid));
  EXPECT_TRUE(eventually_no_children());
  EXPECT_TRUE(process_dead(pid));
}

// Let go of for good: no thread watches it, it runs on, and it is nobody's
// here to reap but its new owner's (this test's).
TEST(Child, ReleasedChildRunsOnUnwatched) {
  Command command = shell("exec sleep 100");
  command.stdout_mode = OutputMode::Null;
  auto child = Child::spawn(command);
  ASSERT_TRUE(child);
  const pid_t pid = child->pid();
  child->release();
  EXPECT_FALSE(process_dead(pid));
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(process_dead(pid)) << "a released child is not ended";
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid) << "nothing else reaped it";
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_TRUE(has_no_children());
}

TEST(Child, MovedHandleKeepsControlOfTheChild) {
  Command command;
  command.program = "sleep";
  command.args = {"100"};
  auto first = Child::spawn(command);
  ASSERT_TRUE(first);
  Child moved = std::move(*first);
  auto other = Child::spawn(command);
  ASSERT_TRUE(other);
  const pid_t replaced = moved.pid();
  // Assigning over a handle ends the child it had.
  moved = std::move(*other);
  EXPECT_TRUE(process_dead(replaced));
  ASSERT_TRUE(moved.kill());
  auto output = moved.wait();
  ASSERT_TRUE(output);
  EXPECT_EQ(output->status.signal, SIGKILL);
}

TEST(Child, ManyConcurrentRunsLeaveNoZombies) {
  std::vector<std::thread> threads;
  std::atomic<int> good{0};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) {
        auto output = run(shell("echo " + std::to_string(t * 100 + i) + "; exit " + std::to_string(i)));
        if (output && output->status.code == i && output->stdout_data == std::to_string(t * 100 + i) + "\n") ++good;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(good, 80);
  EXPECT_TRUE(has_no_children());
}

}  // namespace
}  // namespace sys
