// The launcher against the real korvaled of this build, started from an
// empty data folder, and against what a broken service looks like.
#include "host_client/launcher.h"

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <regex>

#include "host_client/testing/fake_host.h"
#include "host_client/testing/local_service.h"
#include "test_support/test_support.h"

namespace host_client::launcher {
namespace {

using namespace std::chrono_literals;
namespace hw = host_wire;

// Given by the build, as there is no korvaled beside the test program for default_daemon_path to
// find.
const std::filesystem::path kProgram = KORVALED_PROGRAM;

// Each test gets a folder of its own. `temp` is declared before `service`, whose data lies inside
// it, so it is destroyed after it.
struct Launcher : ::testing::Test {
  test_support::TempDir temp;
  testing::LocalServiceFixture service{temp / "data"};
  std::filesystem::path data() const { return service.data_dir(); }
  std::filesystem::path run() const { return service.run_dir(); }

  // Writes both files, since try_connect gives up before connecting when either cannot be read.
  // The default address lies in a folder that does not exist, so connecting to it fails without a
  // wait.
  void write_stale_endpoint(const std::string& address = "unix:/nonexistent/korvaled.sock") {
    endpoint::EndpointInfo stale;
    stale.address = address;
    // Looked for again in the Busy errors, which shows that their pid comes from this file.
    stale.pid = 999999;
    stale.host_epoch = 1;
    stale.version = "0.0.1";
    test_support::write_file(run() / "korvaled.json", endpoint::encode(stale));
    test_support::write_file(run() / "korvaled.token", "token");
  }
};

TEST_F(Launcher, EmptyFolderStartsTheServiceThenAttachesWithoutStarting) {
  auto first = ensure_with(data(), kProgram, "desk-a", false, kLimits);
  ASSERT_TRUE(first) << first.error().text();
  EXPECT_TRUE(first->started);
  EXPECT_TRUE(first->client->writable());
  const auto pid = static_cast<pid_t>(first->endpoint.pid);
  EXPECT_EQ(testing::command_line(pid), (std::vector<std::string>{kProgram.string(), "--state-dir", data().string()}));
  for (int fd = 0; fd <= 2; ++fd) EXPECT_EQ(testing::fd_target(pid, fd), "/dev/null") << "descriptor " << fd;

  // `first` is still attached here, so this also shows that a second writable client is let in.
  auto second = ensure_with(data(), kProgram, "desk-a", false, kLimits);
  ASSERT_TRUE(second) << second.error().text();
  EXPECT_FALSE(second->started);
  EXPECT_EQ(second->endpoint.pid, first->endpoint.pid);
  EXPECT_TRUE(daemon_runs(run()));
}

// The service is a child of the process that started it: when it ends, by
// a kill or otherwise, that process reaps it, so no dead service stays in
// the process table for as long as the desktop runs.
TEST_F(Launcher, AServiceItStartedIsReapedWhenItIsKilled) {
  auto connected = ensure_with(data(), kProgram, "desk-a", false, kLimits);
  ASSERT_TRUE(connected) << connected.error().text();
  // The reaping below is only ours to check if this process is the service's parent.
  ASSERT_TRUE(connected->started);
  const auto pid = static_cast<pid_t>(connected->endpoint.pid);
  connected->client.reset();
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  // A dead process that nobody has reaped keeps its /proc entry, so the entry going away shows the
  // reaping and not just the death.
  EXPECT_TRUE(test_support::wait_until(
      [&] { return !std::filesystem::exists("/proc/" + std::to_string(pid)); }, 20s))
      << "the killed service is still in the process table";
  EXPECT_TRUE(test_support::zombie_children(::getpid()).empty());
}

// The same stale file is met twice, first with the lock free and then with it held; only the lock
// decides whether the file goes.
TEST_F(Launcher, StaleEndpointGoesBeforeAStartButNeverWhileTheLockIsHeld) {
  // A "service" that exits at once: the launcher starts it again while the
  // lock stays free, and gives up at its limit.
  write_stale_endpoint();
  // /bin/true never takes the lock, so it is free at the end and the result is Timeout, not Busy.
  // The text names the overall limit of 1 s, not the 200 ms of one attempt.
  auto ended = ensure_with(data(), "/bin/true", "desk-a", false, {200ms, 1s});
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error().text(), "korvaled did not become ready within 1s");
  ASSERT_TRUE(ended.error().spawned());
  EXPECT_FALSE(std::filesystem::exists(run() / "korvaled.json")) << "the stale endpoint was removed";

  // Needed again, as the call above removed the first one.
  write_stale_endpoint();
  testing::LockHolder holder(run() / "korvaled.lock");
  auto busy = ensure_with(data(), "/bin/true", "desk-a", false, {200ms, 500ms});
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error().kind(), LaunchError::Kind::Busy);
  // remove_stale_endpoint could not take the lock, so nothing was started.
  EXPECT_FALSE(busy.error().spawned());
  // The time is measured and not the limit of 500 ms, so the pattern leaves its digits open.
  EXPECT_TRUE(std::regex_match(busy.error().text(),
                               std::regex("Korvale's terminal service \\(process 999999\\) is running but didn't "
                                          "answer within [0-9]+ ms")))
      << busy.error().text();
  EXPECT_TRUE(std::filesystem::exists(run() / "korvaled.json")) << "kept while the lock is held";
}

// Covers the early way out of ensure_with, which needs both a handshake that hung for a whole
// attempt and a held lock.
TEST_F(Launcher, ServiceThatNeverAnswersIsBusyAtOnceLater) {
  testing::SilentListener silent;
  write_stale_endpoint(silent.address());
  testing::LockHolder holder(run() / "korvaled.lock");
  // The first attempt hangs for its 300 ms, which reaches the limit per attempt, so the call ends
  // long before its 5 s.
  auto first = ensure_with(data(), "/bin/true", "desk-a", false, {300ms, 5s});
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().kind(), LaunchError::Kind::Busy) << first.error().text();
  EXPECT_GE(first.error().duration(), 300ms);

  // Waited for, as the listener may count the connection a moment after the client gave up.
  ASSERT_TRUE(test_support::wait_until([&] { return silent.accepted() == 1; }));
  const size_t connections = silent.accepted();
  // The handshake given up above still hangs on the same address, so try_connect reports its full
  // time, already past 300 ms, and the loop ends in its first pass.
  auto later = ensure_with(data(), "/bin/true", "desk-a", false, {300ms, 5s});
  ASSERT_FALSE(later);
  EXPECT_EQ(later.error().kind(), LaunchError::Kind::Busy);
  EXPECT_EQ(later.error().pid(), 999999u);
  EXPECT_EQ(silent.accepted(), connections) << "given up at its first attempt, without connecting";
  silent.hang_up();
}

// A lock file that cannot be opened is no service at work: said at once,
// nothing started, no wait for the limit.
TEST_F(Launcher, ALockFileThatCannotBeOpenedEndsTheCallAtOnce) {
  // With a plain file in place of the run folder, the lock file inside it can be neither made nor
  // opened.
  std::filesystem::remove_all(run());
  test_support::write_file(run(), "a file where the run folder goes");
  auto refused = ensure_with(data(), "/bin/true", "desk-a", false, {200ms, 30s});
  ASSERT_FALSE(refused);
  // This kind comes only from the check before the loop, so the 30 s limit never comes into play.
  EXPECT_EQ(refused.error().kind(), LaunchError::Kind::Unusable) << refused.error().text();
  EXPECT_TRUE(refused.error().text().starts_with("the data folder cannot be used: could not create lock file "))
      << refused.error().text();
  EXPECT_FALSE(refused.error().spawned());
}

TEST_F(Launcher, FindingTheExecutable) {
  // Returned as it stands, though nothing exists at that path.
  EXPECT_EQ(default_daemon_path(std::filesystem::path("/no/such/korvaled")), "/no/such/korvaled");
  auto beside = default_daemon_path(std::nullopt);
  ASSERT_FALSE(beside) << "no korvaled beside the test program";
  EXPECT_EQ(beside.error().text(), "could not find the korvaled executable next to " +
                                       std::filesystem::read_symlink("/proc/self/exe").string());

  // The lock is free, so the call gets as far as the spawn, whose failure ends it without waiting
  // for the 25 s of kLimits.
  auto missing = ensure_with(data(), "/no/such/korvaled", "desk-a", false, kLimits);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "could not start korvaled: No such file or directory (os error 2)");
}

TEST_F(Launcher, RestartRefusedWhileTerminalsRunThenStopped) {
  // Equal to false only when the call succeeded with false; an error would not compare equal.
  EXPECT_EQ(stop_with(data(), "desk-a", kLimits), false) << "nothing ran";
  EXPECT_FALSE(std::filesystem::exists(run() / "korvaled.json")) << "nothing was started";

  auto connected = ensure_with(data(), kProgram, "desk-a", false, kLimits);
  ASSERT_TRUE(connected) << connected.error().text();
  hw::terminal::op::Create create;
  create.peer_id = "w:c:1";
  create.program = hw::terminal::program::LoginShell{};
  create.columns = 80;
  create.rows = 24;
  // One running terminal is enough to make the service refuse a shutdown that is only for the idle
  // case.
  ASSERT_TRUE(connected->client->terminal(create));

  // The refusal leaves the service and this client in working order, and the forced restart below
  // uses both again.
  auto refused = restart_daemon(data(), kProgram, "desk-a", *connected->client, false);
  ASSERT_TRUE(std::holds_alternative<RestartRefused>(refused));
  EXPECT_EQ(std::get<RestartRefused>(refused).running_terminals, 1u);

  const auto old_pid = connected->endpoint.pid;
  auto restarted = restart_daemon(data(), kProgram, "desk-a", *connected->client, true);
  ASSERT_TRUE(std::holds_alternative<Restarted>(restarted));
  // Another pid shows that a new process answers and that the old one was not simply attached to
  // again.
  EXPECT_NE(std::get<Restarted>(restarted).connected.endpoint.pid, old_pid);

  // Attaches a client of its own to end the service, while the one inside `restarted` still
  // exists.
  auto stopped = stop_with(data(), "desk-a", kLimits);
  ASSERT_TRUE(stopped) << stopped.error().text();
  EXPECT_TRUE(*stopped);
  EXPECT_FALSE(daemon_runs(run()));
}

}  // namespace
}  // namespace host_client::launcher
