/*
 * Runs real shells under each way of Descendants and checks which of their processes outlive
 * end_all, the shell's own exit or the Descendants value itself. start_with builds a shell whose
 * background child has left its session; all that it starts carries a mark in its environment, by
 * which running_with finds it later. Tests that name a way skip it when make_with returns nothing,
 * so what is covered depends on the machine. A shell that started is reaped by its test, since
 * end_all leaves that to the caller.
 */
#include "platform/sys/descendants.h"

#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "platform/sys/spawn.h"
#include "test_support/test_support.h"

namespace sys {
namespace {

namespace fs = std::filesystem;

using test_support::running_with;

// The cgroup v2 line of a process's /proc cgroup file.
std::string unified_cgroup(const std::string& pid) {
  const std::string all = test_support::read_text("/proc/" + pid + "/cgroup");
  const size_t at = all.find("0::");
  // The newline is searched from `at`, so the difference is the line's length: "0::/a" at 10 has
  // its newline at 15 and gives 5 characters. Without a newline the huge count makes substr run to
  // the end.
  return at == std::string::npos ? std::string() : all.substr(at, all.find('\n', at) - at);
}

void kill_all(const std::vector<pid_t>& pids) {
  for (pid_t pid : pids) ::kill(pid, SIGKILL);
}

struct Started {
  pid_t shell = -1;
  std::string mark;  // in the environment of all it started
};

// A shell whose child leaves its session, as a daemon does, and then waits
// (or exits with the code given).
Started start_with(const Descendants& kept, const fs::path& folder, int exit_after_escape = -1) {
  const fs::path pid_file = folder / "escaped";
  Command command;
  command.program = "/bin/sh";
  const std::string then = exit_after_escape >= 0 ? "exit " + std::to_string(exit_after_escape) : "sleep 1000";
  // "$0" is the pid file, given as the argument after the inner script. exec keeps the escaped
  // child a single process, so later counts see one. The loop holds the shell until the file has
  // content, which proves that setsid has already happened. The number in it is only tested for
  // presence: inside a PID namespace it would mean nothing out here.
  command.args = {"-c", "setsid sh -c 'echo $$ > \"$0\"; exec sleep 1000' '" + pid_file.string() +
                            "' & while [ ! -s '" + pid_file.string() + "' ]; do sleep 0.05; done; " + then};
  command.env["KORVALE_TEST_MARK"] = folder.string();
  command.stdout_mode = OutputMode::Null;
  command.stderr_mode = OutputMode::Null;
  kept.prepare(command);
  auto spawned = spawn_process(command);
  EXPECT_TRUE(spawned) << spawned.error().text();
  // The shell stays -1, which callers must check before they use it: waitpid(-1) would wait for
  // any child.
  if (!spawned) return {};
  EXPECT_TRUE(test_support::wait_until([&] { return !test_support::read_text(pid_file).empty(); }));
  return {spawned->pid, "KORVALE_TEST_MARK=" + folder.string()};
}

int reap(pid_t pid) {
  int status = 0;
  // On an error other than EINTR the status stays 0, which reads as an exit with code 0 and so
  // fails the checks for SIGKILL or code 3.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

TEST(Descendants, EndingThemReachesAChildThatLeftTheGroup) {
  const struct {
    Descendants::Way way;
    bool reaches_the_escaped;
  } cases[] = {
      {Descendants::Way::Cgroup, true},
      {Descendants::Way::PidNamespace, true},
      {Descendants::Way::ProcessGroup, false},
  };
  for (const auto& c : cases) {
    auto kept = Descendants::make_with(c.way);
    if (!kept) {
      // Not every machine offers every way; the process group always is.
      ASSERT_NE(c.way, Descendants::Way::ProcessGroup);
      std::cerr << "no " << way_name(c.way) << " here\n";
      continue;
    }
    // A new folder for each case makes the mark unique, so processes of an earlier case are not
    // counted.
    test_support::TempDir dir;
    const Started started = start_with(*kept, dir.path());
    ASSERT_GT(started.shell, 0) << way_name(c.way);
    kept->end_all(started.shell);
    const int status = reap(started.shell);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << way_name(c.way) << " " << status;
    if (c.reaches_the_escaped) {
      EXPECT_TRUE(test_support::wait_until([&] { return running_with(started.mark).empty(); })) << way_name(c.way);
    } else {
      const auto left = running_with(started.mark);
      // The shell's own sleep shares its group and dies with it; the one left is the sleep that
      // called setsid, which would otherwise run on for its 1000 seconds.
      EXPECT_EQ(left.size(), 1u) << way_name(c.way);
      kill_all(left);
    }
  }
}

TEST(Descendants, TheChildsExitIsItsOwnAndWhatItLeftRunsOnOutsideTheCgroup) {
  for (const auto way : {Descendants::Way::Cgroup, Descendants::Way::PidNamespace}) {
    auto kept = Descendants::make_with(way);
    if (!kept) continue;
    test_support::TempDir dir;
    const Started started = start_with(*kept, dir.path(), 3);
    ASSERT_GT(started.shell, 0) << way_name(way);
    const int status = reap(started.shell);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << way_name(way) << " " << status;
    if (way == Descendants::Way::PidNamespace) {
      // The namespace ends with the program.
      EXPECT_TRUE(test_support::wait_until([&] { return running_with(started.mark).empty(); }));
      continue;
    }
    // Destroying the value is what moves the leftover process back, so this must come before its
    // cgroup is compared with ours.
    kept.reset();
    const auto left = running_with(started.mark);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(unified_cgroup(std::to_string(left[0])), unified_cgroup("self"));
    kill_all(left);
  }
}

TEST(Descendants, ASignalThatEndsTheProgramEndsTheChild) {
  for (const auto way : {Descendants::Way::Cgroup, Descendants::Way::PidNamespace, Descendants::Way::ProcessGroup}) {
    auto kept = Descendants::make_with(way);
    if (!kept) continue;
    Command command;
    command.program = "/bin/sh";
    // The shell kills itself; the reaped status must show the signal, not an exit code of 137 (128
    // + 9).
    command.args = {"-c", "kill -9 $$"};
    command.stdout_mode = OutputMode::Null;
    command.stderr_mode = OutputMode::Null;
    kept->prepare(command);
    auto spawned = spawn_process(command);
    ASSERT_TRUE(spawned) << spawned.error().text();
    const int status = reap(spawned->pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << way_name(way) << " " << status;
  }
}

TEST(Descendants, TheBestWayHereIsOneThatWorks) {
  const Descendants kept = Descendants::make();
  test_support::TempDir dir;
  const Started started = start_with(kept, dir.path());
  ASSERT_GT(started.shell, 0) << way_name(kept.way());
  kept.end_all(started.shell);
  reap(started.shell);
  // This way cannot reach the escaped child, so it is cleaned up here rather than expected to be
  // gone.
  if (kept.way() == Descendants::Way::ProcessGroup) {
    kill_all(running_with(started.mark));
  } else {
    EXPECT_TRUE(test_support::wait_until([&] { return running_with(started.mark).empty(); })) << way_name(kept.way());
  }
}

}  // namespace
}  // namespace sys
