/*
 * These tests run real shell scripts as process groups and watch what a tree's kill, release and
 * destruction do to them. Scripts that set a trap or must stay alive touch a "ready" file, and the
 * test waits for it before it makes the tree, so that no signal arrives before the script is set
 * up. The outcome is then read from the group itself, the exit signal, a log file or the count of
 * reaper threads.
 */
#include "pty/tree.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/sys/process.h"
#include "pty/testing/test_support.h"

namespace pty::tree {
namespace {

using namespace std::chrono_literals;
using pty::testing::group_alive;
using pty::testing::read_text;
using pty::testing::TempDir;
using pty::testing::wait_until;

// The new group makes the child its leader, so child.pid() is also the group id that contain_std
// and group_alive take. A failed spawn aborts, as no test can go on without its child.
sys::Child start_group(const std::string& script) {
  sys::Command command;
  command.program = "/bin/sh";
  command.args = {"-c", script};
  command.group = sys::ProcessGroup::NewGroup;
  command.stdout_mode = sys::OutputMode::Null;
  command.stderr_mode = sys::OutputMode::Null;
  auto child = sys::Child::spawn(command);
  if (!child) std::abort();
  return std::move(*child);
}

TEST(ProcessTree, IdsThatCannotNameAGroupGiveAnEmptyTree) {
  EXPECT_FALSE(ProcessTree::contain(std::nullopt).pgid());
  EXPECT_FALSE(ProcessTree::contain(0u).pgid());
  // One past the largest signed 32-bit value; the next line takes that largest value itself, which
  // still fits.
  EXPECT_FALSE(ProcessTree::contain(2147483648u).pgid());
  EXPECT_EQ(ProcessTree::contain(2147483647u).pgid(), 2147483647);
  EXPECT_FALSE(ProcessTree::contain_std(-1).pgid());
  ProcessTree empty;
  empty.kill();  // nothing to signal, no reaper
  EXPECT_FALSE(empty.pgid());
}

TEST(ProcessTree, AGroupThatIgnoresHangupIsKilledLaterWithoutWaiting) {
  TempDir dir;
  // An ignored signal stays ignored in the programs a shell starts, so both sleeps outlive the
  // SIGHUP as the shell does, and only SIGKILL empties the group.
  auto child = start_group("trap '' HUP; sleep 100 & touch " + (dir / "ready").string() + "; sleep 100");
  ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(dir / "ready"); }));
  ProcessTree tree = ProcessTree::contain_std(child.pid());

  const auto before = std::chrono::steady_clock::now();
  tree.kill();
  EXPECT_LT(std::chrono::steady_clock::now() - before, 1s) << "the caller never waits for the reaper";
  EXPECT_FALSE(tree.pgid());
  EXPECT_TRUE(group_alive(child.pid())) << "hangup is ignored";
  // The SIGKILL is due after kGraceMs, 2 s, so 5 s leaves room for a slow machine.
  EXPECT_TRUE(wait_until([&] { return !group_alive(child.pid()); }, 5s));
}

// Made without an owner's set, the tree keeps its reaper itself: its end
// waits out the group's grace, so what ignored the hangup has had its
// forced kill and no reaper is left running.
TEST(ProcessTree, ATreeWithItsOwnReaperEndsItsGroupBeforeItGoes) {
  TempDir dir;
  auto child = start_group("trap '' HUP; touch " + (dir / "ready").string() + "; sleep 100");
  ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(dir / "ready"); }));
  // Linux keeps 15 bytes of a thread name, and this is "korvale-pty-reaper" cut to that. The count
  // before the kill is the baseline the end of the test compares with.
  const int reapers = pty::testing::threads_named("korvale-pty-rea");
  {
    ProcessTree tree = ProcessTree::contain_std(child.pid());
    tree.kill();
    EXPECT_TRUE(group_alive(child.pid())) << "hangup is ignored";
  }
  // The tree's destructor has joined the reaper by now, so the signal that ended the shell is
  // already decided.
  auto ended = child.wait();
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->status.signal, SIGKILL);
  EXPECT_TRUE(wait_until([&] { return pty::testing::threads_named("korvale-pty-rea") == reapers; }));
}

TEST(ProcessTree, OnlyTheFirstKillSignals) {
  TempDir dir;
  const auto log = dir / "hangups";
  // Each SIGHUP the shell handles adds one line to the log. The trap does not exit and the loop
  // has no end, so the group stays until the SIGKILL.
  auto child = start_group("trap 'echo hup >> " + log.string() + "' HUP; touch " + (dir / "ready").string() +
                           "; while :; do sleep 0.05; done");
  ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(dir / "ready"); }));
  {
    ProcessTree tree = ProcessTree::contain_std(child.pid());
    tree.kill();
    // The first kill emptied pgid_, so this one and the destructor's return before any signal.
    tree.kill();
  }  // and destroyed
  ASSERT_TRUE(wait_until([&] { return !group_alive(child.pid()); }, 5s));
  EXPECT_EQ(read_text(log), "hup\n");
}

TEST(ProcessTree, AReleasedTreeSendsNothing) {
  TempDir dir;
  // exec puts sleep in the shell's place with the default SIGHUP action, so a stray signal would
  // end it.
  auto child = start_group("touch " + (dir / "ready").string() + "; exec sleep 100");
  ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(dir / "ready"); }));
  {
    ProcessTree tree = ProcessTree::contain_std(child.pid());
    // release() can only be called on an rvalue, hence the move; it just resets pgid_, so the tree
    // can still be read.
    std::move(tree).release();
    EXPECT_FALSE(tree.pgid());
  }
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(group_alive(child.pid()));
}

TEST(ProcessTree, AGoneGroupIsNoError) {
  auto child = start_group("exit 0");
  // Waiting reaps the leader, so killpg finds no group and kill() returns without starting a
  // reaper.
  ASSERT_TRUE(child.wait());
  ProcessTree tree = ProcessTree::contain_std(child.pid());
  tree.kill();
  EXPECT_FALSE(tree.pgid());
}

}  // namespace
}  // namespace pty::tree
