#include "pty/session.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "pty/testing/test_support.h"

namespace pty {
namespace {

using namespace std::chrono_literals;
using testing::RecordingSink;
using testing::ScopedEnv;
using testing::shell_launch;

// The threads go last: they are joined once the session is gone.
struct Running {
  std::unique_ptr<SessionThreads> threads;
  std::shared_ptr<RecordingSink> sink;
  std::unique_ptr<PtySession> session;
};

Running start(TerminalLaunch launch, bool throw_on_output = false, const Faults& faults = {}) {
  auto threads = std::make_unique<SessionThreads>();
  auto sink = std::make_shared<RecordingSink>(throw_on_output);
  auto session = PtySession::spawn(std::move(launch), sink, *threads, scope::process_scopes(), faults);
  if (!session) ADD_FAILURE() << session.error().text();
  return {std::move(threads), sink, session ? std::move(*session) : nullptr};
}

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

TEST(PtySession, ReportsOutputThenExitCodes) {
  struct Case {
    const char* script;
    std::string output;
    std::uint32_t code;
    bool success;
  };
  const Case cases[] = {
      {"printf hello", "hello", 0, true},
      {"printf failing; exit 3", "failing", 3, false},
      {"printf killed; kill -9 $$", "killed", 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    auto run = start(shell_launch(c.script));
    const auto exit = run.sink->wait_exit();
    ASSERT_TRUE(exit.has_value());
    EXPECT_EQ(exit->code, c.code);
    EXPECT_EQ(exit->success, c.success);
    EXPECT_EQ(run.sink->text(), c.output);
    EXPECT_EQ(run.sink->exit_calls(), 1);
  }
}

TEST(PtySession, AllOutputArrivesBeforeTheExit) {
  auto run = start(shell_launch("head -c 300000 /dev/zero | tr '\\0' a; exit 0"));
  const auto exit = run.sink->wait_exit();
  ASSERT_TRUE(exit.has_value());
  EXPECT_EQ(exit->output_before, 300000u);
  EXPECT_EQ(run.sink->text(), std::string(300000, 'a'));
}

TEST(PtySession, ChildEnvironmentHasTerminalDefaults) {
  ScopedEnv no_color("NO_COLOR", "1");
  ScopedEnv term("TERM", "dumb");
  auto run = start(shell_launch("printenv TERM COLORTERM FORCE_COLOR FORCE_HYPERLINK; echo ${NO_COLOR-unset}"));
  ASSERT_TRUE(run.sink->wait_exit());
  EXPECT_EQ(run.sink->text(), "xterm-256color\r\ntruecolor\r\n1\r\n1\r\nunset\r\n");
}

TEST(PtySession, RequestEnvironmentComesLastAndRemovalsApply) {
  ScopedEnv extra("KORVALE_TEST_DROP_ME", "present");
  TerminalLaunch launch = shell_launch("echo $TERM ${KORVALE_TEST_DROP_ME-gone} $NO_COLOR $TWICE");
  launch.env = {{"TERM", "vt100"}, {"NO_COLOR", "yes"}, {"TWICE", "first"}, {"TWICE", "second"}};
  launch.env_remove = {"KORVALE_TEST_DROP_ME"};
  auto run = start(std::move(launch));
  ASSERT_TRUE(run.sink->wait_exit());
  EXPECT_EQ(run.sink->text(), "vt100 gone yes second\r\n");
}

TEST(PtySession, TheOwnEnvironmentReplacesTheBaseEnvironment) {
  ScopedEnv shell("SHELL", "/custom/shell");
  const std::string login_shell = native::account(testing::process_environment()).shell;
  struct Case {
    bool own_only;
    std::string shell;
  };
  const Case cases[] = {{true, "/custom/shell"}, {false, login_shell}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.own_only);
    TerminalLaunch launch = shell_launch("echo $SHELL");
    launch.own_environment_only = c.own_only;
    auto run = start(std::move(launch));
    ASSERT_TRUE(run.sink->wait_exit());
    EXPECT_EQ(run.sink->text(), c.shell + "\r\n");
  }
}

TEST(PtySession, SizeDefaultsAndResize) {
  auto run = start(shell_launch("stty size; read go; stty size", 0, 30));
  ASSERT_TRUE(run.sink->wait_for_text("12 72\r\n"));
  ASSERT_TRUE(run.session->resize(120, 40));
  ASSERT_TRUE(run.session->enqueue(bytes_of("go\n"), false));
  ASSERT_TRUE(run.sink->wait_for_text("40 120\r\n"));
}

TEST(PtySession, AJobTheShellStartedHoldsTheForegroundUntilItEnds) {
  TerminalLaunch launch = testing::launch_here();
  launch.program = "/bin/sh";
  launch.args = {"-i"};
  launch.env = {{"PS1", "ready> "}};
  auto run = start(std::move(launch));
  ASSERT_TRUE(run.sink->wait_for_text("ready> "));
  EXPECT_EQ(run.session->foreground_job(), false);  // at its prompt

  ASSERT_TRUE(run.session->enqueue(bytes_of("sleep 1000\n"), false));
  EXPECT_TRUE(testing::wait_until([&] { return run.session->foreground_job() == true; }));
  ASSERT_TRUE(run.session->enqueue(bytes_of("\x03"), false));  // Ctrl-C ends the job
  EXPECT_TRUE(testing::wait_until([&] { return run.session->foreground_job() == false; }));

  ASSERT_TRUE(run.session->enqueue(bytes_of("exit\n"), false));
  ASSERT_TRUE(run.sink->wait_exit());
  EXPECT_EQ(run.session->foreground_job(), false);
}

TEST(PtySession, WorkingFolderOrHome) {
  testing::TempDir dir;
  const std::string home = native::account(testing::process_environment()).home;
  struct Case {
    std::optional<std::string> cwd;
    std::string expected;
  };
  const Case cases[] = {
      {dir.path().string(), dir.path().string()}, {(dir / "missing").string(), home}, {std::nullopt, home}};
  for (const auto& c : cases) {
    TerminalLaunch launch = shell_launch("pwd -P");
    launch.cwd = c.cwd;
    auto run = start(std::move(launch));
    ASSERT_TRUE(run.sink->wait_exit());
    EXPECT_EQ(run.sink->text(), std::filesystem::canonical(c.expected).string() + "\r\n");
  }
}

TEST(PtySession, DefaultShellComesFromTheLaunchOrTheLoginShell) {
  const std::string login = native::account(testing::process_environment()).shell;
  const std::string login_name = "-" + login.substr(login.rfind('/') + 1);
  struct Case {
    const char* value;
    std::string zero;
  };
  const Case cases[] = {{"  /bin/sh  ", "/bin/sh"}, {"   ", login_name}, {"", login_name}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    TerminalLaunch launch = testing::launch_here();
    launch.default_shell = shell::shell_from(c.value);
    launch.args = {"-c", "echo ignored"};
    launch.cols = 80;
    launch.rows = 24;
    auto run = start(std::move(launch));
    ASSERT_TRUE(run.session->enqueue(bytes_of("echo \"zero=$0\"; exit 0\n"), false));
    ASSERT_TRUE(run.sink->wait_exit());
    EXPECT_NE(run.sink->text().find("zero=" + c.zero + "\r\n"), std::string::npos) << run.sink->text();
  }
}

TEST(PtySession, SpawnFailuresNameTheCommand) {
  TerminalLaunch missing = shell_launch("");
  missing.program = "/nonexistent/program";
  SessionThreads threads;
  auto sink = std::make_shared<RecordingSink>();
  auto failed = PtySession::spawn(std::move(missing), sink, threads);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, PtyError::Kind::Spawn);
  EXPECT_TRUE(failed.error().text().starts_with("failed to spawn command /nonexistent/program: "))
      << failed.error().text();
  // The system's own error travels with it, for a caller to act on.
  EXPECT_EQ(failed.error().cause.code(), ENOENT) << failed.error().text();
  EXPECT_EQ(failed.error().cause.call(), "exec /nonexistent/program");

  TerminalLaunch default_shell = testing::launch_here();
  default_shell.default_shell = shell::Program{"/nonexistent/shell", {}};
  auto default_failed = PtySession::spawn(std::move(default_shell), sink, threads);
  ASSERT_FALSE(default_failed);
  EXPECT_TRUE(default_failed.error().text().starts_with("failed to spawn command <default shell>: "));
}

TEST(PtySession, InputIsEchoedOnceAndSubmitFollowsAfterThePause) {
  auto run = start(shell_launch("stty -echo; echo ready; cat"));
  ASSERT_TRUE(run.sink->wait_for_text("ready\r\n"));
  ASSERT_TRUE(run.session->enqueue(bytes_of("first"), true));
  // Queued during the pause: it waits for the carriage return.
  ASSERT_TRUE(run.session->enqueue(bytes_of("second\n"), false));
  ASSERT_TRUE(run.sink->wait_for_text("second\r\n"));
  EXPECT_EQ(run.sink->text(), "ready\r\nfirst\r\nsecond\r\n");
}

TEST(PtySession, InputAfterTheExitIsRefused) {
  auto run = start(shell_launch("exit 0"));
  ASSERT_TRUE(run.sink->wait_exit());
  auto refused = run.session->enqueue(bytes_of("late"), false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "PTY session is not running");
  EXPECT_TRUE(run.session->kill()) << "kill of an exited child succeeds";
}

TEST(PtySession, QueueLimitsCountItemsAndBytes) {
  auto run = start(shell_launch("stty raw -echo; echo ready; exec sleep 100"));
  ASSERT_TRUE(run.sink->wait_for_text("ready"));
  // The child never reads: this item holds the input thread for good.
  ASSERT_TRUE(run.session->enqueue(std::vector<std::uint8_t>(1 << 20, 'x'), false));
  const std::vector<std::uint8_t> full(kMaxQueuedBytes, 'y');
  ASSERT_TRUE(testing::wait_until([&] { return run.session->enqueue(full, false).has_value(); }));
  auto over = run.session->enqueue(bytes_of("z"), false);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().text(), "PTY input queue is full");
  for (size_t i = 1; i < kMaxQueuedItems; ++i) ASSERT_TRUE(run.session->enqueue({}, false)) << i;
  auto too_many = run.session->enqueue({}, false);
  ASSERT_FALSE(too_many);
  EXPECT_EQ(too_many.error().kind, PtyError::Kind::QueueFull);
}

TEST(PtySession, InputWaitingForRoomArrivesWholeAndInOrder) {
  testing::TempDir dir;
  const auto gate = dir / "gate";
  const auto out = dir / "out";
  // The child reads nothing until the gate opens, then keeps what it reads.
  auto run = start(shell_launch("stty raw -echo -iexten; echo ready; while [ ! -e '" + gate.string() +
                                "' ]; do sleep 0.05; done; exec cat > '" + out.string() + "'"));
  ASSERT_TRUE(run.sink->wait_for_text("ready"));

  constexpr size_t kPiece = 256 * 1024;
  constexpr size_t kPieces = 48;  // three times what the queue holds
  std::vector<std::uint8_t> sent(kPiece * kPieces);
  for (size_t k = 0; k < sent.size(); ++k) sent[k] = static_cast<std::uint8_t>((k * 7919) >> 8);
  std::atomic<size_t> queued{0};
  std::vector<std::expected<void, PtyError>> results;
  std::thread sender([&] {
    for (size_t p = 0; p < kPieces; ++p) {
      const auto from = sent.begin() + static_cast<std::ptrdiff_t>(p * kPiece);
      results.push_back(
          run.session->enqueue_within({from, from + kPiece}, false, std::chrono::steady_clock::now() + 60s));
      queued.fetch_add(1);
    }
  });
  // One piece is being written, sixteen fill the queue: the rest wait.
  ASSERT_TRUE(testing::wait_until([&] { return queued.load() >= 17; }));
  auto refused = run.session->enqueue(bytes_of("z"), false);
  ASSERT_FALSE(refused) << "without waiting, input finds the queue full";
  EXPECT_EQ(refused.error().kind, PtyError::Kind::QueueFull);

  { std::ofstream(gate.string()) << ""; }
  sender.join();
  for (const auto& result : results) EXPECT_TRUE(result) << result.error().text();
  auto size = [&] {
    std::error_code ec;
    const auto bytes = std::filesystem::file_size(out, ec);
    return ec ? 0 : bytes;
  };
  ASSERT_TRUE(testing::wait_until([&] { return size() >= sent.size(); })) << size();
  std::ifstream in(out, std::ios::binary);
  const std::vector<std::uint8_t> got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(got == sent) << "every piece, in order";
}

TEST(PtySession, AFailedWriteClosesTheInputForGood) {
  auto failing = std::make_shared<std::atomic<bool>>(false);
  auto run = start(shell_launch("stty -echo; echo ready; cat"), false, Faults{.failing_writes = failing});
  ASSERT_TRUE(run.sink->wait_for_text("ready\r\n"));
  failing->store(true);
  ASSERT_TRUE(run.session->enqueue(bytes_of("lost\n"), false)) << "queued before the write fails";
  std::expected<void, PtyError> later;
  EXPECT_TRUE(testing::wait_until([&] {
    later = run.session->enqueue(bytes_of("later\n"), false);
    return !later.has_value();
  }));
  failing->store(false);
  EXPECT_EQ(later.error().text(), "PTY i/o failed: write to the terminal: Input/output error (os error 5)");
  EXPECT_FALSE(run.session->enqueue(bytes_of("again\n"), false)) << "the input thread is gone";
  EXPECT_EQ(run.sink->text(), "ready\r\n");
}

TEST(PtySession, KillDuringTheSubmitPauseStillSubmitsToARunningChild) {
  auto run = start(shell_launch("trap '' HUP; stty -echo; echo ready; read line; echo \"got:$line\"; sleep 1"));
  ASSERT_TRUE(run.sink->wait_for_text("ready\r\n"));
  ASSERT_TRUE(run.session->enqueue(bytes_of("x"), true));
  ASSERT_TRUE(run.session->kill());
  EXPECT_TRUE(run.sink->wait_for_text("got:x\r\n"));
  EXPECT_TRUE(run.sink->wait_exit());
}

TEST(PtySession, OutputLeftInTheTerminalArrivesBeforeTheExitWhenTheReaderIsLate) {
  // The child fills part of the terminal's buffer and ends at once; its
  // reader only comes to it well after the exit's quiet period.
  auto run = start(shell_launch("head -c 8000 /dev/zero | tr '\\0' b; exit 0"), false,
                   Faults{.reader_pause = kDrainQuiet * 3});
  const auto exit = run.sink->wait_exit();
  ASSERT_TRUE(exit.has_value());
  EXPECT_EQ(exit->output_before, 8000u);
  EXPECT_TRUE(run.sink->text() == std::string(8000, 'b')) << run.sink->text().size() << " bytes";
}

TEST(PtySession, ExitIsReportedWhileADescendantKeepsWriting) {
  auto run = start(shell_launch("trap '' HUP; (sleep 1.5; echo late) & exit 0"));
  const auto exit = run.sink->wait_exit();
  ASSERT_TRUE(exit.has_value());
  EXPECT_TRUE(exit->success);
  EXPECT_EQ(exit->output_before, 0u);
  EXPECT_TRUE(run.sink->wait_for_text("late\r\n"));
}

TEST(PtySession, ASinkThatThrowsLosesTheRestButHearsTheExit) {
  auto run = start(shell_launch("echo one; sleep 0.2; echo two; sleep 0.2; echo three"), true);
  ASSERT_TRUE(run.sink->wait_exit());
  EXPECT_EQ(run.sink->output_calls(), 1);
}

TEST(PtySession, ThreadStartFailureLeavesNoChildAndNoThread) {
  for (const char* name : {"korvale-pty-reader", "korvale-pty-input", "korvale-pty-process-watcher"}) {
    SCOPED_TRACE(name);
    testing::TempDir dir;
    const auto pid_file = dir / "pid";
    SessionThreads threads;
    auto sink = std::make_shared<RecordingSink>();
    auto failed = PtySession::spawn(shell_launch("echo $$ > " + pid_file.string() + "; exec sleep 100"), sink, threads,
                                    scope::process_scopes(), Faults{.failing_thread = name});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, PtyError::Kind::Io);
    // The child was reaped before spawn returned: no process, not even a zombie.
    const std::string pid_text = testing::read_text(pid_file);
    const std::string pid = pid_text.substr(0, pid_text.find('\n'));
    if (!pid.empty()) {
      EXPECT_FALSE(std::filesystem::exists("/proc/" + pid));
    }
    EXPECT_TRUE(testing::wait_until([] { return testing::threads_named("korvale-pty-") == 0; }));
  }
}

TEST(PtySession, TheChildIsOfferedAScopeOfItsOwn) {
  testing::TempDir dir;
  const auto log = dir / "calls";
  const auto fake = dir / "busctl";
  {
    std::ofstream script(fake);
    script << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << log.string() << "'\nexit 0\n";
  }
  std::filesystem::permissions(fake, std::filesystem::perms::owner_all);
  scope::Scopes scopes(fake.string());
  SessionThreads threads;
  auto sink = std::make_shared<RecordingSink>();
  auto session = PtySession::spawn(shell_launch("read x"), sink, threads, scopes);
  ASSERT_TRUE(session) << session.error().text();
  const std::string calls = testing::read_text(log);
  const std::string pid = std::to_string(*(*session)->pid());
  EXPECT_NE(calls.find("\nkorvale-terminal-" + pid + "-"), std::string::npos) << calls;
  EXPECT_NE(calls.find("\nau\n1\n" + pid + "\nCollectMode\n"), std::string::npos) << calls;
  EXPECT_NE(calls.find("\nKorvale terminal\n0\n"), std::string::npos) << calls;
}

// ---- the owner's end of its sessions

// Runs `step` on a thread of its own; true when it returned within the
// limit (a step that hangs fails the test instead of the test program).
bool returns(std::function<void()> step) {
  auto done = std::async(std::launch::async, std::move(step));
  return done.wait_for(20s) == std::future_status::ready;
}

// A process that left the child's group keeps the terminal open: the reader
// never sees the end of the output. The owner's stop ends it, and joining
// every thread of the session returns.
TEST(SessionThreads, StopEndsAReaderWhoseTerminalAnEscapedProcessHolds) {
  testing::TempDir dir;
  const auto escaped = dir / "escaped";
  // The pid is written once the holder has a session of its own.
  auto run = start(shell_launch("setsid sh -c 'echo $$ > " + escaped.string() + "; exec sleep 100' & exec sleep 100"));
  ASSERT_TRUE(run.session);
  ASSERT_TRUE(testing::wait_until([&] { return testing::read_text(escaped).ends_with("\n"); }));
  const pid_t holder = std::stoi(testing::read_text(escaped));
  struct Reap {
    pid_t pid;
    ~Reap() { ::kill(pid, SIGKILL); }
  } reap{holder};

  ASSERT_TRUE(run.session->kill());
  ASSERT_TRUE(run.sink->wait_exit());
  EXPECT_TRUE(run.threads->wait_ended_until(std::chrono::steady_clock::now() + 20s));
  // Names are cut to 15 bytes: the reader's and the reaper's look alike,
  // and the reapers have ended by now.
  EXPECT_EQ(testing::threads_named("korvale-pty-rea"), 1) << "the holder keeps the reader waiting";

  ASSERT_TRUE(returns([&] {
    run.threads->stop();
    run.threads->join();
  }));
  // A joined thread can stay listed for a moment while the kernel ends it.
  EXPECT_TRUE(testing::wait_until([] { return testing::threads_named("korvale-pty-") == 0; }));
  EXPECT_EQ(::kill(holder, 0), 0) << "the holder is not the session's to end";
}

// A child that ignores SIGHUP would have the whole grace; the owner's stop
// sends the SIGKILL at once, and a kill after the stop needs no thread.
TEST(SessionThreads, StopEndsTheGraceOfAKillWithItsSigkill) {
  testing::TempDir dir;
  const auto ready = dir / "ready";
  auto run = start(shell_launch("trap '' HUP; touch " + ready.string() + "; while :; do sleep 0.05; done"));
  ASSERT_TRUE(run.session);
  ASSERT_TRUE(testing::wait_until([&] { return std::filesystem::exists(ready); }));
  const int group = static_cast<int>(*run.session->pid());
  ASSERT_TRUE(run.session->kill());
  ASSERT_TRUE(returns([&] {
    run.threads->stop();
    run.threads->join();
  }));
  EXPECT_TRUE(testing::wait_until([&] { return !testing::group_alive(group); }));
  // A joined thread can stay listed for a moment while the kernel ends it.
  EXPECT_TRUE(testing::wait_until([] { return testing::threads_named("korvale-pty-") == 0; }));

  // Spawning into stopped threads starts nothing.
  auto refused = PtySession::spawn(shell_launch("exit 0"), run.sink, *run.threads);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, PtyError::Kind::Io);
}

// The owner may end its threads before its sessions: input threads and
// watchers stop waiting, and the session can still be killed afterwards.
TEST(SessionThreads, StopWithTheChildStillRunningJoinsEveryThread) {
  auto run = start(shell_launch("exec sleep 100"));
  ASSERT_TRUE(run.session);
  ASSERT_TRUE(returns([&] {
    run.threads->stop();
    run.threads->join();
  }));
  // A joined thread can stay listed for a moment while the kernel ends it.
  EXPECT_TRUE(testing::wait_until([] { return testing::threads_named("korvale-pty-") == 0; }));
  EXPECT_EQ(run.sink->exit_calls(), 0) << "an end that was not seen is not reported";
  const int group = static_cast<int>(*run.session->pid());
  run.session.reset();
  EXPECT_TRUE(testing::wait_until([&] { return !testing::group_alive(group); }));
}

}  // namespace
}  // namespace pty
